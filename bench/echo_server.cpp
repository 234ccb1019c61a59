#include "bench/echo_server.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/tcp_server.h"

namespace spr::bench {
namespace {

constexpr size_t kAnswerBytes = 40;

void Serve(std::unique_ptr<TcpConnection> connection) {
  char input[4096];
  std::string partial, output;
  for (;;) {
    const int64_t got = connection->Receive(input, sizeof input);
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
      partial.resize(kAnswerBytes, ' ');
      output += partial;
      output += "\r\n";
      partial.clear();
      p = lf + 1;
    }
    if (!output.empty() && !connection->SendAll(output.data(), output.size()))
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
  std::unique_ptr<TcpListener> listener =
      TcpListener::Listen("127.0.0.1", port, &err);
  if (!listener) {
    std::fprintf(stderr, "echo server: %s\n", err.c_str());
    return 1;
  }
  for (;;) {
    std::unique_ptr<TcpConnection> connection = listener->Accept();
    if (connection) std::thread(Serve, std::move(connection)).detach();
  }
}

}  // namespace spr::bench
