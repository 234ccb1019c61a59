#include "spr_lan/server.h"

#include <algorithm>
#include <cstddef>

#include "platform/open_files.h"

namespace spr_lan {
namespace {

// How often the held-back log lines are counted out.
constexpr int64_t kHousekeepingMs = 1000;
// Pause after a failed accept (e.g. out of file descriptors) or wait.
constexpr int64_t kBackOffMs = 100;
// Clients taken from the listener in one round.
constexpr int kAcceptsPerRound = 16;

// Files the service keeps open beside the connections: its log, its store,
// the price file, the library's own sockets and what the system needs.
constexpr int64_t kFilesBesideConnections = 64;

SessionLimits SessionLimitsOf(const Config& config) {
  SessionLimits limits;
  limits.line_timeout_ms = config.line_timeout_ms;
  limits.idle_timeout_ms = int64_t{config.idle_timeout_s} * 1000;
  limits.max_queries_per_second = config.max_queries_per_second;
  return limits;
}

// Whether the process may open the files `config` needs: a connection for
// each of max_connections and of the terminals, and the service's own. The
// limit is raised to the most the system allows first.
bool EnoughFiles(const Config& config, std::string* error) {
  std::string why_not_raised;
  const bool raised = spr::RaiseOpenFileLimit(&why_not_raised);
  const int64_t needed = config.max_connections +
                         static_cast<int64_t>(config.terminals.size()) +
                         kFilesBesideConnections;
  const int64_t limit = spr::OpenFileLimit();
  if (limit >= needed) return true;
  *error = "max_connections = " + std::to_string(config.max_connections) +
           " needs " + std::to_string(needed) +
           " open files, and the process may open only " +
           std::to_string(limit) + " (RLIMIT_NOFILE" +
           (raised ? ", its hard limit)" : "; " + why_not_raised + ")");
  return false;
}

int32_t StartResultOf(spr::OpenStatus status) {
  switch (status) {
    case spr::OpenStatus::kOpen:
      return kStartListening;
    case spr::OpenStatus::kCannotBind:
      return kStartCannotBind;
    case spr::OpenStatus::kFailed:
      break;
  }
  return kStartNetworkError;
}

}  // namespace

class Server::Listening final : public Waitable {
 public:
  explicit Listening(Server* server) : server_(*server) {}

  spr::PollItem Wanted(int64_t now_ms) const override {
    return {server_.ListenerToWaitOn(now_ms), spr::kPollRead, 0};
  }
  // The end of a pause after a failed accept.
  int64_t Deadline() const override {
    return server_.accept_again_ms_ != 0 ? server_.accept_again_ms_ : kNever;
  }
  bool Step(int64_t now_ms, unsigned found) override {
    if (server_.accept_again_ms_ != 0 && now_ms >= server_.accept_again_ms_)
      server_.accept_again_ms_ = 0;
    if (found != 0) server_.AcceptSome(now_ms);
    return true;
  }

 private:
  Server& server_;
};

Server::Server(const Config& config, QueryCallback on_query, LogCallback on_log,
               spr::Clock& clock)
    : config_(config),
      clock_(clock),
      log_(on_log, clock),
      framing_(config_),
      limits_(SessionLimitsOf(config_)),
      responder_(framing_, on_query, &log_, &stopping_, clock),
      checkers_(static_cast<size_t>(config_.max_connections),
                config_.max_connections_per_address),
      terminal_board_(config_.terminals) {
  if (config_.http_listen)
    http_ = std::make_unique<HttpFront>(
        HttpParts{&config_, on_query, &log_, &stopping_, &clock_, &checkers_,
                  this});
}

Server::~Server() { waitables_.clear(); }

int32_t Server::Start(std::string* error) {
  if (!EnoughFiles(config_, error)) return kStartBadConfig;
  if (!waker_.Open(error)) return kStartNetworkError;
  int32_t result = OpenListener(error);
  if (result == kStartListening && config_.udp_listen)
    result = OpenDatagramPort(error);
  if (result == kStartListening && http_) result = StartHttp(error);
  if (result != kStartListening) return result;
  started_ms_ = clock_.MonotonicMs();
  SocketKeeper* const keeper = this;
  try {
    waitables_.insert(waitables_.begin(), std::make_unique<Listening>(this));
    for (size_t i = 0; i < config_.terminals.size(); ++i)
      waitables_.push_back(std::make_unique<TerminalLink>(
          config_.terminals[i], &responder_, keeper, limits_, &terminal_board_,
          i));
    if (http_) waitables_.push_back(http_->MakeWatch());
    thread_ = std::thread(&Server::Run, this);
  } catch (...) {
    *error = "cannot start the network thread";
    Stop();
    return kStartNetworkError;
  }
  return kStartListening;
}

int32_t Server::OpenListener(std::string* error) {
  spr::MutexLock lock(&mu_);
  const ListenAddress& at = config_.listen;
  const spr::OpenStatus status =
      at.all_interfaces ? spr::ListenTcpEverywhere(at.port, &listener_, error)
                        : spr::ListenTcp({at.ip, at.port}, &listener_, error);
  Endpoint bound;
  if (status == spr::OpenStatus::kOpen &&
      spr::LocalEndpoint(listener_.handle(), &bound)) {
    port_ = bound.port;
    listen_text_ = FormatEndpoint(bound);
  }
  return StartResultOf(status);
}

int32_t Server::OpenDatagramPort(std::string* error) {
  spr::Socket socket;
  const spr::OpenStatus status =
      spr::BindUdp(*config_.udp_listen, {}, &socket, error);
  if (status != spr::OpenStatus::kOpen) return StartResultOf(status);
  Endpoint bound;
  if (spr::LocalEndpoint(socket.handle(), &bound)) udp_port_ = bound.port;
  waitables_.push_back(std::make_unique<DatagramPort>(
      std::move(socket), config_.udp_answer_port, config_.allow,
      config_.max_queries_per_second, &responder_));
  return kStartListening;
}

int32_t Server::StartHttp(std::string* error) {
  const ListenAddress& at = *config_.http_listen;
  spr::Socket listener;
  const spr::OpenStatus status =
      spr::ListenTcp({at.ip, at.port}, &listener, error);
  if (status != spr::OpenStatus::kOpen) {
    *error = "http_listen: " + *error;
    return StartResultOf(status);
  }
  Endpoint bound;
  if (spr::LocalEndpoint(listener.handle(), &bound)) {
    http_port_ = bound.port;
    http_text_ = FormatEndpoint(bound);
  }
  return http_->Start(std::move(listener), error) ? kStartListening
                                                  : kStartNetworkError;
}

void Server::Stop() {
  stopping_ = true;
  // The pages answered from now on say the service is stopping; the HTTP
  // thread ends first, so that no callback of it runs after the stop.
  if (http_) http_->Stop();
  waker_.Wake();
  {
    spr::MutexLock lock(&mu_);
    // Checkers that try now are refused by the system at once instead of
    // waiting in the backlog of a listener nobody accepts from.
    listener_.Close();
    // Every peer sees its connection end now, even while the loop is
    // still in a callback.
    for (SocketHandle socket : open_sockets_) spr::ShutdownSocket(socket);
  }
  if (thread_.joinable()) thread_.join();
  try {
    log_.FlushAllHeldBack();  // the counts the log still owes
  } catch (...) {
  }
}

void Server::Run() {
  try {
    log_.Own(Describe());
    if (config_.network_threads != kDefaultNetworkThreads)
      log_.Own("network_threads = " + std::to_string(config_.network_threads) +
               " ignored: one thread serves every connection");
  } catch (...) {
  }
  while (!stopping_) {
    try {
      Loop();
    } catch (...) {
      // Out of memory for a list or a message: the round starts again.
    }
  }
  EndAll();
}

void Server::Loop() {
  while (!stopping_) {
    PrepareItems(clock_.MonotonicMs());
    const spr::WaitStatus status =
        spr::Poll(&items_, &waker_, WaitMs(clock_.MonotonicMs()));
    if (stopping_) return;
    if (status == spr::WaitStatus::kFailed) {
      spr::WaitReadable(spr::kNoSocket, &waker_, kBackOffMs);
      continue;
    }
    if (status == spr::WaitStatus::kWoken) waker_.Reset();
    ServeRound(clock_.MonotonicMs());
  }
}

void Server::PrepareItems(int64_t now_ms) {
  items_.resize(waitables_.size());
  for (size_t i = 0; i < waitables_.size(); ++i)
    items_[i] = waitables_[i]->Wanted(now_ms);
}

int Server::WaitMs(int64_t now_ms) const {
  int64_t nearest = std::max(next_flush_ms_, now_ms);
  for (const auto& waitable : waitables_)
    nearest = std::min(nearest, waitable->Deadline());
  return static_cast<int>(
      std::clamp<int64_t>(nearest - now_ms, 0, kHousekeepingMs));
}

// Last to first, so that one that is over leaves the ones still to step
// where they were, and the clients accepted on the way wait for the next
// round.
void Server::ServeRound(int64_t now_ms) {
  for (size_t i = waitables_.size(); i-- > 0;) {
    Waitable& waitable = *waitables_[i];
    if (items_[i].found == 0 && waitable.Deadline() > now_ms) continue;
    if (!waitable.Step(now_ms, items_[i].found))
      waitables_.erase(waitables_.begin() + static_cast<ptrdiff_t>(i));
  }
  for (size_t i = waitables_.size(); i-- > 0;) {
    if (!waitables_[i]->Send(now_ms))
      waitables_.erase(waitables_.begin() + static_cast<ptrdiff_t>(i));
  }
  if (now_ms >= next_flush_ms_) {
    log_.FlushHeldBack();
    next_flush_ms_ = now_ms + kHousekeepingMs;
  }
}

SocketHandle Server::ListenerToWaitOn(int64_t now_ms) {
  spr::MutexLock lock(&mu_);
  const bool accepting = now_ms >= accept_again_ms_;
  return accepting ? listener_.handle() : spr::kNoSocket;
}

void Server::AcceptSome(int64_t now_ms) {
  for (int i = 0; i < kAcceptsPerRound; ++i) {
    spr::Socket client;
    Endpoint peer;
    std::string error;
    spr::AcceptStatus status;
    {
      spr::MutexLock lock(&mu_);
      if (!listener_.valid()) return;
      status = spr::Accept(listener_.handle(), &client, &peer, &error);
    }
    if (status == spr::AcceptStatus::kNothing) return;
    if (status == spr::AcceptStatus::kFailed) {
      log_.Refused(Transport::kTcp, Refusal::kAcceptFailed, kOwnAddress, error);
      accept_again_ms_ = now_ms + kBackOffMs;
      return;
    }
    TakeClient(std::move(client), peer.ip, now_ms);
  }
}

// A refused client is closed at once; the connections already open go on
// as if it never came.
void Server::TakeClient(spr::Socket client, const IpAddress& peer,
                        int64_t now_ms) {
  const std::string ip = FormatIpAddress(Unmapped(peer));
  if (!IsAllowed(config_.allow, peer)) {
    client.Close();
    log_.Refused(Transport::kTcp, Refusal::kNotAllowed, ip,
                 "connection refused: address not in the allow list");
    return;
  }
  // Room first, so that adding the connection to the list cannot fail; a
  // checker there is no memory for is closed.
  waitables_.reserve(waitables_.size() + 1);
  Refusal kind = Refusal::kTooManyConnections;
  std::string refusal;
  if (!checkers_.TryAdd(ip, &kind, &refusal)) {
    client.Close();
    log_.Refused(Transport::kTcp, kind, ip, refusal);
    return;
  }
  std::unique_ptr<AcceptedConnection> connection;
  try {
    SocketKeeper* const keeper = this;
    connection = std::make_unique<AcceptedConnection>(
        client.handle(), ip, &responder_, limits_, now_ms, keeper, &checkers_);
  } catch (...) {
    checkers_.Remove(ip);
    return;
  }
  Keep(client.Release());
  waitables_.push_back(std::move(connection));
  log_.Connection(ConnectionEvent::kConnected, ip, "checker connected");
}

// The connections checkers opened end first, the last first.
void Server::EndAll() {
  for (size_t i = waitables_.size(); i-- > 0;) waitables_[i]->Stop();
  waitables_.clear();
}

void Server::Keep(SocketHandle socket) {
  spr::MutexLock lock(&mu_);
  open_sockets_.push_back(socket);
}

void Server::Close(SocketHandle socket) {
  spr::MutexLock lock(&mu_);
  const auto it = std::find(open_sockets_.begin(), open_sockets_.end(), socket);
  if (it != open_sockets_.end()) open_sockets_.erase(it);
  spr::CloseSocket(socket);
}

std::string Server::Describe() const {
  std::string allow;
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) of
  // "text" + std::string here.
  for (const Network& network : config_.allow) {
    if (!allow.empty()) allow += ' ';
    allow += FormatNetwork(network);
  }
  std::string text =
      "spr_lan listening on " + listen_text_ +
      " (allow: " + (allow.empty() ? "any" : allow) + "; max_connections " +
      std::to_string(config_.max_connections) + "; line_timeout_ms " +
      std::to_string(config_.line_timeout_ms) + "; network_threads 1" +
      "; idle_timeout_s " + std::to_string(config_.idle_timeout_s) +
      "; max_connections_per_address " +
      std::to_string(config_.max_connections_per_address) +
      "; max_queries_per_second " +
      std::to_string(config_.max_queries_per_second);
  if (config_.protocol == Protocol::kTerminal)
    text += std::string("; protocol terminal; terminal_prefixes ") +
            (config_.terminal_rules.prefixes ? "yes" : "no") +
            "; terminal_tag " + (config_.terminal_rules.tag ? "yes" : "no") +
            "; terminal_codepage " + CodePageName(config_.terminal_codepage) +
            (config_.custom_answer_layout ? "; terminal_answer custom" : "");
  for (size_t i = 0; i < config_.terminals.size(); ++i)
    text +=
        (i == 0 ? "; terminals " : ", ") + FormatEndpoint(config_.terminals[i]);
  if (config_.udp_listen)
    text += "; udp_listen " +
            FormatEndpoint({config_.udp_listen->ip, udp_port_}) +
            ", answers to the source port" +
            (config_.udp_answer_port == kAnswerSourcePortOnly
                 ? std::string()
                 : " and port " + std::to_string(config_.udp_answer_port));
  if (config_.http_listen) {
    text += "; http_listen " + http_text_ + ", answers shown " +
            std::to_string(config_.http_answer_seconds) + " s, status_allow";
    for (const Network& network : config_.status_allow) {
      text += ' ';
      text += FormatNetwork(network);  // appended apart, as above
    }
  }
  return text + ")";
}

StatusReport Server::Report() {
  StatusReport report;
  const int64_t now_ms = clock_.MonotonicMs();
  report.version = SPRAWDZARKA_VERSION;
  report.uptime_ms = now_ms - started_ms_;
  report.listening.push_back(
      "tcp " + listen_text_ +
      (config_.protocol == Protocol::kTerminal ? " (terminal)" : " (line)"));
  if (config_.udp_listen)
    report.listening.push_back(
        "udp " + FormatEndpoint({config_.udp_listen->ip, udp_port_}));
  if (config_.http_listen) report.listening.push_back("http " + http_text_);
  report.terminals = terminal_board_.Read(now_ms);
  Traffic& traffic = log_.traffic();
  for (size_t i = 0; i < kTransports; ++i) {
    report.queries[i] = traffic.queries(static_cast<Transport>(i));
    report.refusals[i] = traffic.refusals(static_cast<Transport>(i));
  }
  report.open_connections = checkers_.total();
  report.max_connections = config_.max_connections;
  return report;
}

}  // namespace spr_lan
