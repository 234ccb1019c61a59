// A kiosk's browser as the load generator plays it: one kept-alive HTTP
// connection asking for answer pages, each read whole by its
// Content-Length before the next is asked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/tcp_client.h"

namespace spr::bench {

class HttpChecker {
 public:
  // Connects to 127.0.0.1:port; nullptr, with *err, when it cannot.
  static std::unique_ptr<HttpChecker> Connect(int port, std::string* err);

  // Asks GET /price?code=CODE (the code as it is: the benchmark's codes
  // are digits) and reads the answer's status and body. False, with *err,
  // on a timeout, a closed connection, an answer that cannot be read or
  // one that closes the connection.
  bool Ask(const std::string& code, int* status, std::string* body,
           int timeout_ms, std::string* err);

 private:
  explicit HttpChecker(std::unique_ptr<TcpClient> client)
      : client_(std::move(client)) {}
  // Reads until the buffer holds `size` bytes.
  bool FillTo(size_t size, int timeout_ms);

  std::unique_ptr<TcpClient> client_;  // its socket only
  std::string request_;
  std::string buffer_;
};

// What an answer page must hold for the service's answer `answer_cp852`:
// its upper line, in UTF-8 without the blanks around it, as the page's
// first line ("<p id=\"line1\">...</p>"). Made with checker-sim's own
// CP852 table, independently of the library's page code.
std::string AnswerPageMark(const std::string& answer_cp852);

}  // namespace spr::bench
