/*
 * Listens on loopback and hands each accepted connection to a detached thread. That thread splits
 * the incoming bytes into lines, strips a trailing CR, pads or cuts each line to 40 bytes and
 * answers with CR LF. EchoAnswer builds the same reply so callers can predict it.
 */
#include "bench/echo_server.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/socket.h"

namespace spr::bench {
namespace {

constexpr size_t kAnswerBytes = 40;

void Serve(Socket connection) {
  char input[4096];
  // partial carries a line whose LF has not arrived yet across receives, so a line split over two
  // reads is answered once, whole.
  std::string partial, output;
  for (;;) {
    const int64_t got =
        ReceiveWithin(connection.handle(), input, sizeof input, -1);
    // A receive of zero or fewer bytes ends this connection's thread, and the Socket goes out of
    // scope with it.
    if (got <= 0) return;
    output.clear();
    const char* p = input;
    const char* const end = input + got;
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
      if (lf == nullptr) {
        partial.append(p, end);
        break;
      }
      partial.append(p, lf);
      if (!partial.empty() && partial.back() == '\r') partial.pop_back();
      // resize both pads and cuts: "123" becomes "123" followed by 37 blanks, and a 50-byte line
      // keeps only its first 40 bytes.
      partial.resize(kAnswerBytes, ' ');
      output += partial;
      output += "\r\n";
      partial.clear();
      p = lf + 1;
    }
    // The answers to every complete line of one read go out in a single send; a read without any
    // LF sends nothing.
    if (!output.empty() &&
        !SendAll(connection.handle(), output.data(), output.size(), -1))
      return;
  }
}

}  // namespace

std::string EchoAnswer(const std::string& code) {
  std::string answer = code;
  answer.resize(kAnswerBytes, ' ');
  return answer;
}

int RunEchoServer(int port) {
  std::string err;
  Socket listener;
  const Endpoint at{IpAddress::LoopbackV4(), static_cast<uint16_t>(port)};
  if (ListenTcp(at, &listener, &err) != OpenStatus::kOpen) {
    std::fprintf(stderr, "echo server: %s\n", err.c_str());
    return 1;
  }
  for (;;) {
    Socket connection;
    Endpoint peer;
    if (WaitReadable(listener.handle(), nullptr, -1) == WaitStatus::kReady &&
        Accept(listener.handle(), &connection, &peer, &err) ==
            AcceptStatus::kAccepted)
      std::thread(Serve, std::move(connection)).detach();
  }
}

}  // namespace spr::bench
