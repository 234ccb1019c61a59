// Test helpers for the checker network library: callbacks that record what
// the library hands to the service, and a small TCP client standing in for
// a checker. Header-only, for the test binaries.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "checkerlib/checker_library.h"
#include "spr_lan/config.h"
#include "spr_lan/testing_hooks.h"
#include "testing/environment.h"
#include "testing/temp_dir.h"

// The library's entry points, linked into the test binary from its objects.
// The start is __stdcall on 32-bit Windows (SPR_STDCALL): declared without
// it, the caller there removes the arguments the callee already removed,
// and the test's stack is corrupt (a fault of 32-bit Windows only).
extern "C" int32_t SPR_STDCALL UruchomionoObslugeSprawdzarek(
    int32_t* startResult, char* libraryBuffer, QueryCallback onQuery,
    int32_t status, LogCallback onLog);
extern "C" void ZatrzymanieObslugiSprawdzarek();

namespace spr_lan::testing {

// Generous bound for waits on the library's threads; tests never sleep it
// out unless they fail.
inline constexpr int kWaitMs = 10000;

struct Call {
  std::string ip;
  std::string text;  // the code of a query, the message of a log line
};

// What the callbacks saw. The callbacks are plain C functions, so the
// record is process-wide.
class Recorder {
 public:
  static Recorder& Get() {
    static Recorder recorder;
    return recorder;
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mu_);
    queries_.clear();
    logs_.clear();
    answer_ = nullptr;
  }
  // Makes queries answer with answer(code) instead of "ANS:" + code; it
  // may block to hold a callback in progress.
  void SetAnswer(std::function<std::string(const std::string&)> answer) {
    std::lock_guard<std::mutex> lock(mu_);
    answer_ = std::move(answer);
  }
  std::vector<Call> Queries() {
    std::lock_guard<std::mutex> lock(mu_);
    return queries_;
  }
  std::vector<Call> Logs() {
    std::lock_guard<std::mutex> lock(mu_);
    return logs_;
  }
  // The log lines whose message contains `part`.
  std::vector<Call> LogsWith(const std::string& part) {
    std::vector<Call> found;
    for (const Call& call : Logs())
      if (call.text.find(part) != std::string::npos) found.push_back(call);
    return found;
  }
  // Waits until a query for `code` came.
  bool WaitForQuery(const std::string& code) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
      for (const Call& call : queries_)
        if (call.text == code) return true;
      return false;
    });
  }
  // Waits until a log message contains `part`; returns that line.
  bool WaitForLog(const std::string& part, Call* found = nullptr,
                  int wait_ms = kWaitMs) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] {
      for (const Call& call : logs_) {
        if (call.text.find(part) == std::string::npos) continue;
        if (found != nullptr) *found = call;
        return true;
      }
      return false;
    });
  }

  static int32_t OnQuery(const char* ip, const char* code, char* answer,
                         int32_t* number1, int32_t* number2, char* text2) {
    std::function<std::string(const std::string&)> answer_of;
    {
      std::lock_guard<std::mutex> lock(Get().mu_);
      Get().queries_.push_back({ip, code});
      answer_of = Get().answer_;
    }
    Get().cv_.notify_all();
    const std::string text =
        answer_of ? answer_of(code) : "ANS:" + std::string(code);
    std::memcpy(answer, text.c_str(), text.size() + 1);
    *number1 = 0;
    *number2 = 3;
    text2[0] = '\0';
    return 0;
  }

  static int32_t OnLog(const char* ip, int32_t, int32_t, const char* message) {
    {
      std::lock_guard<std::mutex> lock(Get().mu_);
      Get().logs_.push_back({ip, message});
    }
    Get().cv_.notify_all();
    return 0;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> queries_;
  std::vector<Call> logs_;
  std::function<std::string(const std::string&)> answer_;
};

// The few socket calls the helpers make, on either OS.
namespace net {
#if defined(_WIN32)
using Socket = SOCKET;
inline constexpr Socket kNone = INVALID_SOCKET;
inline void Close(Socket s) { closesocket(s); }
inline Socket Open(int family) {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started ? socket(family, SOCK_STREAM, IPPROTO_TCP) : kNone;
}
inline int Poll(Socket s, int timeout_ms) {
  WSAPOLLFD p{s, POLLRDNORM, 0};
  return WSAPoll(&p, 1, timeout_ms);
}
inline bool WasReset() { return WSAGetLastError() == WSAECONNRESET; }
inline constexpr int kSendFlags = 0;
#else
using Socket = int;
inline constexpr Socket kNone = -1;
inline void Close(Socket s) { close(s); }
inline Socket Open(int family) {
  return socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
inline int Poll(Socket s, int timeout_ms) {
  pollfd p{s, POLLIN, 0};
  return poll(&p, 1, timeout_ms);
}
inline bool WasReset() { return errno == ECONNRESET; }
inline constexpr int kSendFlags = MSG_NOSIGNAL;
#endif
}  // namespace net

// A checker's end of one TCP connection.
class TestClient {
 public:
  TestClient() = default;
  ~TestClient() {
    if (fd_ != net::kNone) net::Close(fd_);
  }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // Set before Connect: a small receive buffer, so that answers not read
  // soon fill the connection.
  int receive_buffer_bytes = 0;

  // Connects from `source` (an IPv4 address of this machine) when given.
  bool Connect(uint16_t port, const char* host = "127.0.0.1",
               const char* source = nullptr) {
    sockaddr_storage sa{};
    socklen_t size = 0;
    if (std::strchr(host, ':') != nullptr) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa);
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
      if (inet_pton(AF_INET6, host, &v6->sin6_addr) != 1) return false;
      size = sizeof *v6;
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&sa);
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
      if (inet_pton(AF_INET, host, &v4->sin_addr) != 1) return false;
      size = sizeof *v4;
    }
    fd_ = net::Open(sa.ss_family);
    if (fd_ == net::kNone) return false;
    if (source != nullptr) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      if (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
          bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
        return false;
    }
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY,
               reinterpret_cast<const char*>(&one), sizeof one);
    if (receive_buffer_bytes > 0)
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF,
                 reinterpret_cast<const char*>(&receive_buffer_bytes),
                 sizeof receive_buffer_bytes);
    return connect(fd_, reinterpret_cast<sockaddr*>(&sa), size) == 0;
  }

  bool Send(const std::string& bytes) {
    return send(fd_, bytes.data(), static_cast<int>(bytes.size()),
                net::kSendFlags) == static_cast<long long>(bytes.size());
  }

  // Closes the connection with a reset instead of an orderly end.
  void Abort() {
    const linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
               sizeof hard);
    net::Close(fd_);
    fd_ = net::kNone;
  }

  // The next answer line without its CR LF; "<timeout>" or "<closed>"
  // when none comes.
  std::string ReadLine() {
    for (;;) {
      const size_t end = pending_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        return line;
      }
      const int got = ReadSome();
      if (got == 0) return "<closed>";
      if (got < 0) return "<timeout>";
    }
  }

  // Whether the library closes the connection (bytes sent before that
  // are skipped).
  bool WaitClosed() {
    for (;;) {
      const int got = ReadSome();
      if (got == 0) return true;
      if (got < 0) return false;
    }
  }

 private:
  // Bytes read into pending_; 0 at the end of the stream, -1 on timeout.
  int ReadSome() {
    if (net::Poll(fd_, kWaitMs) != 1) return -1;
    char buffer[1024];
    const long long got = recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0) return net::WasReset() ? 0 : -1;
    pending_.append(buffer, static_cast<size_t>(got));
    return static_cast<int>(got);
  }

  net::Socket fd_ = net::kNone;
  std::string pending_;
};

// A socket listening on 127.0.0.1, so that the library cannot bind there.
class PortTaker {
 public:
  PortTaker() {
    fd_ = net::Open(AF_INET);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof sa;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), size) == 0 &&
        listen(fd_, 1) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &size) == 0)
      port_ = ntohs(sa.sin_port);
  }
  ~PortTaker() { net::Close(fd_); }
  uint16_t port() const { return port_; }

 private:
  net::Socket fd_ = net::kNone;
  uint16_t port_ = 0;
};

// Resident memory of this process in kB.
inline int64_t ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return 0;
}

// Calls `done` until it holds or the hang guard passes.
inline bool WaitUntil(const std::function<bool()>& done) {
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The library started in this process with the recording callbacks and an
// spr_lan.ini of the test's own; stopped at the end of the test.
class LanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Recorder::Get().Reset();
    spr::UnsetEnv(kListenEnvVar);
    SetIniPathForTesting(dir_.File(kIniFileName));
  }
  void TearDown() override { ZatrzymanieObslugiSprawdzarek(); }

  // Starts the library with `ini` as its spr_lan.ini (listening on a free
  // port of 127.0.0.1 unless `ini` says where); its StartResult.
  int32_t Start(const std::string& ini = "") {
    const bool has_listen = ini.find("listen") != std::string::npos;
    spr::WriteWholeFile(dir_.File(kIniFileName),
                        (has_listen ? "" : "listen=127.0.0.1:0\n") + ini);
    int32_t result = -99;
    char buffer[kLibraryBufferBytes] = {};
    UruchomionoObslugeSprawdzarek(&result, buffer, &Recorder::OnQuery,
                                  kStatusStartPending, &Recorder::OnLog);
    port_ = BoundPortForTesting();
    return result;
  }

  // A checker that is connected and has had one answer, so the library
  // counts its connection.
  std::unique_ptr<TestClient> Served(const char* source = nullptr,
                                     const char* host = "127.0.0.1") {
    auto client = std::make_unique<TestClient>();
    const std::string code = "HELLO" + std::to_string(++hellos_);
    EXPECT_TRUE(client->Connect(port_, host, source));
    EXPECT_TRUE(client->Send(code + "\r\n"));
    EXPECT_EQ("ANS:" + code, client->ReadLine());
    return client;
  }

  spr::TempDir dir_;
  uint16_t port_ = 0;
  int hellos_ = 0;
};

}  // namespace spr_lan::testing
