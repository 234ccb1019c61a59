#include "spr_lan/http_front.h"

#include <microhttpd.h>

#include <algorithm>
#include <cstring>

#include "spr_lan/line_framer.h"
#include "spr_lan/network.h"
#include "spr_lan/responder.h"

namespace spr_lan {
namespace {

constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr char kJson[] = "application/json; charset=utf-8";
constexpr char kMetricsType[] = "text/plain; version=0.0.4; charset=utf-8";
// Nothing from anywhere else, no script at all; the pages' own style.
constexpr char kContentPolicy[] =
    "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
    "base-uri 'none'; frame-ancestors 'none'";

// Memory for one connection: its request head and the head of its answer
// (bodies are outside it). Heads larger than kMaxRequestHeadBytes that
// still fit are refused by Serve; larger ones by the library itself.
constexpr size_t kConnectionMemoryBytes = 32 * 1024;
// Connections over max_connections the library still takes, to refuse
// them at once (the counts say which); beyond, they wait in the backlog.
constexpr unsigned kRefusedAtOnce = 16;
// Client addresses whose pace is kept before the idle ones are forgotten.
constexpr size_t kMostPaces = 4096;

// The code a scanner typed, without the blanks around it.
std::string Trimmed(std::string code) {
  const size_t begin = code.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  const size_t end = code.find_last_not_of(" \t");
  return code.substr(begin, end - begin + 1);
}

// Holds a code to the rules of a checker's line; at most one line, as a
// code with a line end in it is none.
class CodeCheck final : private LineSink {
 public:
  explicit CodeCheck(const std::string& code) {
    if (code.find_first_of("\r\n") != std::string::npos) {
      reason_ = DropReason::kBadByte;
      byte_ = static_cast<unsigned char>(code[code.find_first_of("\r\n")]);
      return;
    }
    LineFramer framer;
    framer.Feed(code.data(), code.size(), this);
    framer.Feed("\n", 1, this);
  }
  bool ok() const { return ok_; }
  DropReason reason() const { return reason_; }
  unsigned char byte() const { return byte_; }

 private:
  void OnCode(const char* /*code*/, size_t /*size*/) override { ok_ = true; }
  void OnDropped(DropReason reason, unsigned char byte) override {
    reason_ = reason;
    byte_ = byte;
  }

  bool ok_ = false;
  DropReason reason_ = DropReason::kNoCode;
  unsigned char byte_ = 0;
};

// Adds the bytes of one header line ("Key: value\r\n").
MHD_Result AddHeaderBytes(void* total, MHD_ValueKind /*kind*/, const char* key,
                          const char* value) {
  *static_cast<size_t*>(total) +=
      std::strlen(key) + (value != nullptr ? std::strlen(value) : 0) + 4;
  return MHD_YES;
}

// The request line and headers as they came, near enough: the path is
// already decoded, the query string counted from its parts.
size_t RequestHeadBytes(MHD_Connection* connection, const char* url,
                        const char* method, const char* version) {
  size_t total = std::strlen(method) + std::strlen(url) +
                 std::strlen(version) + 4 /* 2 blanks, CR LF */ + 2;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &AddHeaderBytes,
                            &total);
  MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND,
                            &AddHeaderBytes, &total);
  return total;
}

}  // namespace

// One HTTP connection, from its start to its end; the HTTP thread makes
// and deletes it, the loop's watch reads its socket and deadline under
// HttpFront::mu_.
struct HttpFront::Client {
  enum Phase {
    kNew,      // no request yet
    kRequest,  // its request line came; the rest is awaited
    kKept,     // kept alive after an answer
  };
  MHD_socket socket = MHD_INVALID_SOCKET;
  IpAddress address;  // unmapped
  std::string ip;     // as the service and the log see it
  bool counted = false;  // in the connection counts
  // Guarded by HttpFront::mu_.
  Phase phase = kNew;
  int64_t deadline_ms = kNever;
  bool cut = false;
  // The HTTP thread's own, for the current request: its head came (the
  // answer waits for the whole request, or the connection would not be
  // kept), and it was answered.
  bool head_came = false;
  bool answered = false;
};

struct HttpFront::Reply {
  unsigned status = MHD_HTTP_OK;
  std::string body;
  const char* type = kHtml;
  bool close = false;  // end the connection after it
};

class HttpFront::Watch final : public Waitable {
 public:
  explicit Watch(HttpFront* front) : front_(*front) {}
  spr::PollItem Wanted(int64_t /*now_ms*/) const override {
    return {spr::kNoSocket, 0, 0};
  }
  int64_t Deadline() const override { return front_.NextCutMs(); }
  bool Step(int64_t now_ms, unsigned /*found*/) override {
    front_.CutSlow(now_ms);
    return true;
  }

 private:
  HttpFront& front_;
};

// libmicrohttpd calls these on the HTTP thread.
struct HttpCallbacks {
  static MHD_Result Accept(void* self, const sockaddr* addr,
                           socklen_t /*addr_len*/) {
    try {
      return static_cast<HttpFront*>(self)->Allowed(addr) ? MHD_YES : MHD_NO;
    } catch (...) {
      return MHD_NO;
    }
  }

  static void Connection(void* self, MHD_Connection* connection,
                         void** socket_context,
                         MHD_ConnectionNotificationCode event) {
    auto& front = *static_cast<HttpFront*>(self);
    try {
      if (event == MHD_CONNECTION_NOTIFY_STARTED)
        front.Opened(connection, socket_context);
      else
        front.Closed(static_cast<HttpFront::Client*>(*socket_context));
    } catch (...) {
    }
  }

  static void* RequestLine(void* self, const char* /*uri*/,
                           MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info == nullptr) return nullptr;
    auto* client = static_cast<HttpFront::Client*>(info->socket_context);
    if (client != nullptr)
      static_cast<HttpFront*>(self)->RequestLineCame(client);
    return client;
  }

  static MHD_Result Request(void* self, MHD_Connection* connection,
                            const char* url, const char* method,
                            const char* version,
                            const char* /*upload_data*/,
                            size_t* upload_data_size, void** request_context) {
    auto* client = static_cast<HttpFront::Client*>(*request_context);
    if (client == nullptr) return MHD_NO;
    auto& front = *static_cast<HttpFront*>(self);
    try {
      if (!client->head_came) {
        client->head_came = true;
        // A request refused for its head is answered at once, and the
        // connection closed without reading its body.
        return front.CheckHead(connection, *client, url, method, version)
                   ? MHD_YES
                   : MHD_NO;
      }
      if (*upload_data_size != 0) {
        *upload_data_size = 0;  // a body is never used
        return MHD_YES;
      }
      if (client->answered) return MHD_YES;
      client->answered = true;
      return front.Serve(connection, *client, url) ? MHD_YES : MHD_NO;
    } catch (...) {
      return MHD_NO;
    }
  }

  static void Completed(void* self, MHD_Connection* /*connection*/,
                        void** request_context,
                        MHD_RequestTerminationCode /*why*/) {
    auto* client = static_cast<HttpFront::Client*>(*request_context);
    if (client != nullptr) static_cast<HttpFront*>(self)->Answered(client);
  }
};

HttpFront::HttpFront(const HttpParts& parts)
    : parts_(parts),
      config_(*parts.config),
      log_(*parts.log),
      clock_(*parts.clock) {}

HttpFront::~HttpFront() { Stop(); }

bool HttpFront::Start(spr::Socket listener, std::string* error) {
  // The daemon closes the listener when it stops, and on some of its
  // failures to start: it is the daemon's from here on.
  const auto socket = static_cast<MHD_socket>(listener.Release());
  const unsigned idle_s = static_cast<unsigned>(config_.idle_timeout_s);
  daemon_ = MHD_start_daemon(
      MHD_USE_AUTO_INTERNAL_THREAD, 0, &HttpCallbacks::Accept, this,
      &HttpCallbacks::Request, this, MHD_OPTION_LISTEN_SOCKET, socket,
      MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(config_.max_connections) + kRefusedAtOnce,
      MHD_OPTION_CONNECTION_TIMEOUT, idle_s, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      kConnectionMemoryBytes, MHD_OPTION_NOTIFY_CONNECTION,
      &HttpCallbacks::Connection, this, MHD_OPTION_URI_LOG_CALLBACK,
      &HttpCallbacks::RequestLine, this, MHD_OPTION_NOTIFY_COMPLETED,
      &HttpCallbacks::Completed, this,
      // The library's default: the quirks of older terminals' browsers
      // pass, nothing unsafe does.
      MHD_OPTION_STRICT_FOR_CLIENT, 0, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    *error = "cannot start serving HTTP";
    return false;
  }
  return true;
}

void HttpFront::Stop() {
  if (daemon_ == nullptr) return;
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

std::unique_ptr<Waitable> HttpFront::MakeWatch() {
  return std::make_unique<Watch>(this);
}

bool HttpFront::Allowed(const void* sockaddr) {
  Endpoint peer;
  if (!spr::EndpointOfSockaddr(sockaddr, &peer)) return false;
  if (IsAllowed(config_.allow, peer.ip)) return true;
  log_.Refused(Transport::kHttp, Refusal::kNotAllowed,
               FormatIpAddress(Unmapped(peer.ip)),
               "HTTP connection refused: address not in the allow list");
  return false;
}

void HttpFront::Opened(MHD_Connection* connection, void** socket_context) {
  auto client = std::make_unique<Client>();
  const MHD_ConnectionInfo* fd =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  const MHD_ConnectionInfo* address =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  Endpoint peer;
  if (fd != nullptr) client->socket = fd->connect_fd;
  if (address != nullptr &&
      spr::EndpointOfSockaddr(address->client_addr, &peer)) {
    client->address = Unmapped(peer.ip);
    client->ip = FormatIpAddress(client->address);
  }
  {
    spr::MutexLock lock(&mu_);
    client->deadline_ms = clock_.MonotonicMs() + config_.line_timeout_ms;
    clients_.insert(client.get());
  }
  // From here on, Closed deletes it, and uncounts it once counted.
  Client& opened = *client.release();
  *socket_context = &opened;
  Refusal kind = Refusal::kTooManyConnections;
  std::string why;
  opened.counted = parts_.counts->TryAdd(opened.ip, &kind, &why);
  if (opened.counted) return;
  {
    // Ended at once: the library sees the socket closed and lets go.
    spr::MutexLock lock(&mu_);
    opened.cut = true;
    spr::ShutdownSocket(static_cast<SocketHandle>(opened.socket));
  }
  log_.Refused(Transport::kHttp, kind, opened.ip, why);
}

void HttpFront::Closed(Client* client) {
  if (client == nullptr) return;
  {
    spr::MutexLock lock(&mu_);
    clients_.erase(client);
  }
  if (client->counted) parts_.counts->Remove(client->ip);
  delete client;
}

void HttpFront::RequestLineCame(Client* client) {
  spr::MutexLock lock(&mu_);
  client->phase = Client::kRequest;
  client->deadline_ms = clock_.MonotonicMs() + config_.line_timeout_ms;
}

void HttpFront::Answered(Client* client) {
  client->head_came = false;
  client->answered = false;
  spr::MutexLock lock(&mu_);
  client->phase = Client::kKept;
  client->deadline_ms = clock_.MonotonicMs() + config_.line_timeout_ms;
}

int64_t HttpFront::NextCutMs() const {
  spr::MutexLock lock(&mu_);
  int64_t next = kNever;
  for (const Client* client : clients_) {
    if (!client->cut) next = std::min(next, client->deadline_ms);
  }
  return next;
}

void HttpFront::CutSlow(int64_t now_ms) {
  std::vector<std::string> slow;
  {
    spr::MutexLock lock(&mu_);
    for (Client* client : clients_) {
      if (client->cut || client->deadline_ms > now_ms) continue;
      client->cut = true;
      spr::ShutdownSocket(static_cast<SocketHandle>(client->socket));
      // Browsers open connections ahead and keep them after an answer:
      // only one whose request has begun is slow.
      if (client->phase == Client::kRequest) slow.push_back(client->ip);
    }
  }
  for (const std::string& ip : slow)
    log_.Refused(Transport::kHttp, Refusal::kLineStalled, ip,
                 "HTTP connection cut: no whole request within " +
                     std::to_string(config_.line_timeout_ms) +
                     " ms (line_timeout_ms)");
}

bool HttpFront::CheckHead(MHD_Connection* connection, const Client& client,
                          const char* url, const char* method,
                          const char* version) {
  const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0;
  const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
  if (!get && !head) {
    log_.Refused(Transport::kHttp, Refusal::kHttpMethod, client.ip,
                 "HTTP request refused: method not GET or HEAD");
    return Send(connection,
                {MHD_HTTP_METHOD_NOT_ALLOWED,
                 ErrorPage(MHD_HTTP_METHOD_NOT_ALLOWED, "Method Not Allowed"),
                 kHtml, true});
  }
  if (RequestHeadBytes(connection, url, method, version) >
      kMaxRequestHeadBytes) {
    log_.Refused(Transport::kHttp, Refusal::kHttpTooLarge, client.ip,
                 "HTTP request refused: request line and headers over " +
                     std::to_string(kMaxRequestHeadBytes) + " bytes");
    return Send(connection, {MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                             ErrorPage(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                                       "Request Header Fields Too Large"),
                             kHtml, true});
  }
  return true;
}

bool HttpFront::Serve(MHD_Connection* connection, const Client& client,
                      const std::string& url) {
  return Send(connection, Route(connection, client, url));
}

bool HttpFront::Send(MHD_Connection* connection, const Reply& reply) {
  MHD_Response* response = MHD_create_response_from_buffer(
      reply.body.size(), const_cast<char*>(reply.body.data()),
      MHD_RESPMEM_MUST_COPY);  // copied, never written
  if (response == nullptr) return false;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.type);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Content-Security-Policy", kContentPolicy);
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  if (reply.status == MHD_HTTP_METHOD_NOT_ALLOWED)
    MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  if (reply.close)
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  const MHD_Result queued =
      MHD_queue_response(connection, reply.status, response);
  MHD_destroy_response(response);
  return queued == MHD_YES;
}

HttpFront::Reply HttpFront::Route(MHD_Connection* connection,
                                  const Client& client,
                                  const std::string& url) {
  static constexpr char kPricePath[] = "/price/";
  if (url == "/") return {MHD_HTTP_OK, WelcomePage()};
  if (url == "/price" || url == "/price.json") {
    const char* value = nullptr;
    size_t size = 0;
    std::string code;
    if (MHD_lookup_connection_value_n(connection, MHD_GET_ARGUMENT_KIND,
                                      "code", 4, &value, &size) == MHD_YES &&
        value != nullptr)
      code.assign(value, size);
    return Price(client, code, url == "/price.json");
  }
  if (url.compare(0, sizeof kPricePath - 1, kPricePath) == 0)
    return Price(client, url.substr(sizeof kPricePath - 1), false);
  if (url == "/status" || url == "/status.json" || url == "/metrics")
    return Status(client, url);
  return {MHD_HTTP_NOT_FOUND, ErrorPage(MHD_HTTP_NOT_FOUND, "Not Found")};
}

HttpFront::Reply HttpFront::Price(const Client& client, const std::string& code,
                                  bool json) {
  const std::string trimmed = Trimmed(code);
  if (trimmed.empty() && !json) return {MHD_HTTP_OK, WelcomePage()};
  const CodeCheck check(trimmed);
  if (!check.ok()) {
    LogDroppedLine(log_, Transport::kHttp, client.ip, check.reason(),
                   check.byte());
    if (json)
      return {MHD_HTTP_BAD_REQUEST,
              "{\"code\": " + JsonString(ShownCode(trimmed)) +
                  ", \"error\": \"not a code\"}\n",
              kJson};
    return {MHD_HTTP_BAD_REQUEST,
            UnreadableCodePage(trimmed, config_.http_answer_seconds)};
  }
  if (parts_.stopping->load())
    return {MHD_HTTP_SERVICE_UNAVAILABLE,
            ErrorPage(MHD_HTTP_SERVICE_UNAVAILABLE, "Service Unavailable"),
            kHtml, true};
  if (!WithinPace(client.ip))
    return {MHD_HTTP_TOO_MANY_REQUESTS,
            ErrorPage(MHD_HTTP_TOO_MANY_REQUESTS, "Too Many Requests")};
  Ask(client.ip, trimmed);
  if (json) return {MHD_HTTP_OK, AnswerJson(trimmed, answer_), kJson};
  return {MHD_HTTP_OK,
          AnswerPage(trimmed, answer_, config_.http_answer_seconds)};
}

HttpFront::Reply HttpFront::Status(const Client& client,
                                   const std::string& url) {
  if (client.ip.empty() || !IsAllowed(config_.status_allow, client.address)) {
    log_.Refused(Transport::kHttp, Refusal::kStatusNotAllowed, client.ip,
                 "HTTP request refused: " + url +
                     " from an address not in status_allow");
    return {MHD_HTTP_FORBIDDEN, ErrorPage(MHD_HTTP_FORBIDDEN, "Forbidden")};
  }
  const StatusReport report = parts_.status->Report();
  if (url == "/status.json") return {MHD_HTTP_OK, StatusJson(report), kJson};
  if (url == "/metrics") return {MHD_HTTP_OK, Metrics(report), kMetricsType};
  return {MHD_HTTP_OK, StatusPage(report)};
}

void HttpFront::Ask(const std::string& ip, const std::string& code) {
  std::memset(answer_, 0, sizeof answer_);
  std::memset(text2_, 0, sizeof text2_);
  int32_t number1 = 0;
  int32_t number2 = 0;
  log_.traffic().CountQuery(Transport::kHttp);
  parts_.on_query(ip.c_str(), code.c_str(), answer_, &number1, &number2,
                  text2_);
  answer_[sizeof answer_ - 1] = '\0';
}

bool HttpFront::WithinPace(const std::string& ip) {
  const int64_t now_ms = clock_.MonotonicMs();
  if (paces_.size() >= kMostPaces) {
    for (auto it = paces_.begin(); it != paces_.end();) {
      it = now_ms - it->second.last_ms() > 1000 ? paces_.erase(it) : ++it;
    }
  }
  QueryPace& pace =
      paces_.try_emplace(ip, config_.max_queries_per_second).first->second;
  if (pace.Admit(now_ms)) return true;
  log_.Refused(Transport::kHttp, Refusal::kTooFast, ip,
               "query dropped: more than " + std::to_string(pace.per_second()) +
                   " a second (max_queries_per_second)");
  return false;
}

}  // namespace spr_lan
