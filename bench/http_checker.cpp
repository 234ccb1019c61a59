/*
 * Plays one kept-alive HTTP/1.1 connection. Ask sends a GET and reads into buffer_ until a blank
 * line ends the head. It takes the status and Content-Length from the head, then waits until the
 * body is whole. Bytes past the current answer stay in buffer_ for the next Ask, so calls must
 * come one after another. AnswerPageMark derives, from an answer's first 20 bytes, the line a
 * correct page must contain.
 */
#include "bench/http_checker.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "tools/cp852.h"

namespace spr::bench {
namespace {

constexpr size_t kUpperLineBytes = 20;
constexpr size_t kMostHeadBytes = 16 * 1024;

// The value of header `name` (lower case) in `head`, or "".
std::string HeaderValue(const std::string& head, const char* name) {
  // The name is matched on a lower-cased copy, but the value is cut from the original head at the
  // same offsets; this works because tolower keeps every byte in place.
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  // The key starts with CR LF, so the status line never matches and a name is only found at the
  // start of a header line.
  const std::string key = std::string("\r\n") + name + ":";
  const size_t at = lower.find(key);
  if (at == std::string::npos) return "";
  const size_t from = head.find_first_not_of(' ', at + key.size());
  const size_t end = head.find("\r\n", at + key.size());
  if (from == std::string::npos || end == std::string::npos || from > end)
    return "";
  return head.substr(from, end - from);
}

}  // namespace

std::unique_ptr<HttpChecker> HttpChecker::Connect(int port, std::string* err) {
  std::unique_ptr<TcpClient> client =
      TcpClient::Connect("127.0.0.1", port, err);
  if (!client) return nullptr;
  return std::unique_ptr<HttpChecker>(new HttpChecker(std::move(client)));
}

bool HttpChecker::FillTo(size_t size, int timeout_ms) {
  char chunk[16 * 1024];
  // Returns false as soon as a receive yields zero or fewer bytes; whatever did arrive stays in
  // buffer_.
  while (buffer_.size() < size) {
    const int64_t n =
        ReceiveWithin(client_->handle(), chunk, sizeof chunk, timeout_ms);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

bool HttpChecker::Ask(const std::string& code, int* status, std::string* body,
                      int timeout_ms, std::string* err) {
  request_.assign("GET /price?code=")
      .append(code)
      .append(" HTTP/1.1\r\nHost: bench\r\n\r\n");
  if (!SendAll(client_->handle(), request_.data(), request_.size(),
               timeout_ms)) {
    *err = "cannot send";
    return false;
  }
  size_t head_end = std::string::npos;
  // Each FillTo asks for one byte more but a receive takes up to 16 KiB at once; a head growing
  // past 16 KiB without a blank line is refused.
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (buffer_.size() > kMostHeadBytes ||
        !FillTo(buffer_.size() + 1, timeout_ms)) {
      *err = "no answer head";
      return false;
    }
  }
  // head keeps the last header's CR LF so HeaderValue can find where its value ends, while erase
  // also drops the blank line before the body.
  const std::string head = buffer_.substr(0, head_end + 2);
  buffer_.erase(0, head_end + 4);
  if (head.compare(0, 9, "HTTP/1.1 ") != 0) {
    *err = "not an HTTP/1.1 answer: " + head.substr(0, head.find('\r'));
    return false;
  }
  *status = std::atoi(head.c_str() + 9);
  const std::string length = HeaderValue(head, "content-length");
  // Only plain digits pass, so an empty, signed or otherwise odd length is refused before strtoul
  // reads it.
  if (length.empty() ||
      length.find_first_not_of("0123456789") != std::string::npos) {
    *err = "no Content-Length";
    return false;
  }
  const size_t size = std::strtoul(length.c_str(), nullptr, 10);
  if (!FillTo(size, timeout_ms)) {
    *err = "the body ended early";
    return false;
  }
  body->assign(buffer_, 0, size);
  buffer_.erase(0, size);
  std::string connection = HeaderValue(head, "connection");
  std::transform(
      connection.begin(), connection.end(), connection.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      });
  // An answer that announces close ends the kept-alive connection, so it counts as a failure even
  // though its body was read.
  if (connection == "close") {
    *err = "the server closes the connection";
    return false;
  }
  return true;
}

std::string AnswerPageMark(const std::string& answer_cp852) {
  // The first 20 bytes are the upper line, trimmed of blanks on both sides: "  MLEKO" followed by
  // blanks up to 20 bytes gives "MLEKO", and an all-blank line gives "".
  std::string upper = answer_cp852.substr(0, kUpperLineBytes);
  const size_t begin = upper.find_first_not_of(' ');
  upper = begin == std::string::npos
              ? ""
              : upper.substr(begin, upper.find_last_not_of(' ') + 1 - begin);
  return "<p id=\"line1\">" + spr_tools::Cp852ToUtf8(upper) + "</p>";
}

}  // namespace spr::bench
