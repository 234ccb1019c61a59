// The line client over Winsock. A socket handle fits the int the header
// keeps: Windows handles carry 32 significant bits.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "platform/tcp_client.h"

namespace spr {
namespace {

// fd_ keeps the SOCKET as an int; this widens it back for each Winsock call.
SOCKET Sock(int fd) { return static_cast<SOCKET>(fd); }

// A function-local static is initialised once even across threads, so WSAStartup runs only on the
// first call and a failed start stays failed for every later call.
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Waits up to `timeout_ms` for `s` to have something to read.
bool WaitReadable(SOCKET s, int64_t timeout_ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us.
  timeval limit{static_cast<long>(timeout_ms / 1000),
                static_cast<long>(timeout_ms % 1000) * 1000};
  // Only s is in the set, so 1 means it is readable; 0 (timeout) and SOCKET_ERROR both give false.
  return select(0, &readable, nullptr, nullptr, &limit) == 1;
}

// Turns a Winsock or getaddrinfo code into its system message with the code appended, as "text
// (42)", or "error (42)" when the system has no text for it.
std::string ErrorText(int code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                     FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(code), 0,
                                 reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n > 0 && text != nullptr ? std::string(text, n) : "error";
  // A buffer allocated by FormatMessage with FORMAT_MESSAGE_ALLOCATE_BUFFER must be released with
  // LocalFree.
  if (text != nullptr) LocalFree(text);
  // System messages end with CR LF, which would break the one-line error text.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out + " (" + std::to_string(code) + ")";
}

}  // namespace

std::unique_ptr<TcpClient> TcpClient::Connect(const std::string& host, int port,
                                              std::string* err) {
  // Winsock must be started before getaddrinfo or socket can be used.
  if (!StartWinsock()) {
    if (err) *err = "cannot start Winsock";
    return nullptr;
  }
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc =
      getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    if (err) *err = host + ": " + ErrorText(rc);
    return nullptr;
  }
  SOCKET s = INVALID_SOCKET;
  std::string why = "no address";
  // Same order as on POSIX: a failed socket is closed, why keeps the last error text, and the
  // first connected socket ends the loop.
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) break;
    why = ErrorText(WSAGetLastError());
    closesocket(s);
    s = INVALID_SOCKET;
  }
  freeaddrinfo(found);
  if (s == INVALID_SOCKET) {
    if (err) *err = host + ":" + std::to_string(port) + ": " + why;
    return nullptr;
  }
  const int one = 1;
  // Disables Nagle's algorithm; Winsock takes the option value as a char pointer.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
             sizeof one);
  // Narrowed to the int the class stores; Sock reverses this.
  return std::unique_ptr<TcpClient>(new TcpClient(static_cast<int>(s)));
}

TcpClient::~TcpClient() { closesocket(Sock(fd_)); }

bool TcpClient::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const int n = send(Sock(fd_), bytes.data() + done,
                       static_cast<int>(bytes.size() - done), 0);
    // There is no retry here: any n <= 0 ends with false, while a partial send loops on with the
    // remaining bytes.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool TcpClient::Fill(int64_t timeout_ms) {
  if (!WaitReadable(Sock(fd_), timeout_ms)) return false;
  char buf[4096];
  const int n = recv(Sock(fd_), buf, sizeof buf, 0);
  if (n <= 0) return false;
  buffer_.append(buf, static_cast<size_t>(n));
  return true;
}

bool TcpClient::ReadLine(std::string* line, int64_t timeout_ms) {
  for (;;) {
    const size_t lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      const size_t end = lf > 0 && buffer_[lf - 1] == '\r' ? lf - 1 : lf;
      line->assign(buffer_, 0, end);
      buffer_.erase(0, lf + 1);
      return true;
    }
    if (!Fill(timeout_ms)) return false;
  }
}

bool TcpClient::WaitForClose(int64_t timeout_ms) {
  if (!WaitReadable(Sock(fd_), timeout_ms)) return false;
  char buf[256];
  // recv gives 0 when the peer closed and SOCKET_ERROR on failure; both count as closed.
  return recv(Sock(fd_), buf, sizeof buf, 0) <= 0;
}

}  // namespace spr
