// A browser's side of HTTP for the tests: requests written by hand on a
// TestClient, answers read by their Content-Length. Header-only.
#pragma once

#include <map>
#include <string>

#include "spr_lan/lan_test_helpers.h"

namespace spr_lan::testing {

struct HttpReply {
  int status = 0;  // 0: no answer (closed or timed out)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Reads one answer from `client` (the body of a HEAD request is none).
inline HttpReply ReadHttpReply(TestClient& client, bool head = false) {
  HttpReply reply;
  const std::string status_line = client.ReadLine();
  if (status_line.rfind("HTTP/1.", 0) != 0) return reply;
  reply.status = std::stoi(status_line.substr(9, 3));
  for (std::string line = client.ReadLine(); !line.empty();
       line = client.ReadLine()) {
    if (line == "<closed>" || line == "<timeout>") return HttpReply{};
    const size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(c));
    reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  const auto length = reply.headers.find("content-length");
  if (!head && length != reply.headers.end())
    reply.body = client.ReadBytes(std::stoul(length->second));
  return reply;
}

inline std::string GetRequest(const std::string& target,
                              const std::string& method = "GET",
                              const std::string& extra_headers = "") {
  return method + " " + target + " HTTP/1.1\r\nHost: checker\r\n" +
         extra_headers + "\r\n";
}

// One request on a connection of its own.
inline HttpReply Fetch(uint16_t port, const std::string& target,
                       const std::string& method = "GET") {
  TestClient browser;
  if (!browser.Connect(port) || !browser.Send(GetRequest(target, method)))
    return HttpReply{};
  return ReadHttpReply(browser, method == "HEAD");
}

}  // namespace spr_lan::testing
