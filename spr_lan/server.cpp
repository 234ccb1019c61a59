#include "spr_lan/server.h"

#include <algorithm>

#include "platform/open_files.h"

namespace spr_lan {
namespace {

// How often the held-back log lines are counted out.
constexpr int64_t kHousekeepingMs = 1000;
// Pause after a failed accept (e.g. out of file descriptors) or wait.
constexpr int64_t kBackOffMs = 100;
// Clients taken from the listener in one round.
constexpr int kAcceptsPerRound = 16;

// Where the items of the loop's wait begin.
constexpr size_t kListenerItem = 0;
constexpr size_t kDatagramItem = 1;
constexpr size_t kFirstLinkItem = 2;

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

Server::Server(const Config& config, QueryCallback on_query, LogCallback on_log,
               spr::Clock& clock)
    : config_(config),
      clock_(clock),
      log_(on_log, clock),
      framing_(config_),
      limits_(SessionLimitsOf(config_)),
      responder_(framing_, on_query, &log_, &stopping_, clock) {}

Server::~Server() {
  links_.clear();
  datagrams_.reset();
}

int32_t Server::Start(std::string* error) {
  if (!EnoughFiles(config_, error)) return kStartBadConfig;
  if (!waker_.Open(error)) return kStartNetworkError;
  int32_t result = OpenListener(error);
  if (result == kStartListening && config_.udp_listen)
    result = OpenDatagramPort(error);
  if (result != kStartListening) return result;
  SocketKeeper* const keeper = this;
  try {
    for (const Endpoint& terminal : config_.terminals)
      links_.push_back(std::make_unique<TerminalLink>(terminal, &responder_,
                                                      keeper, limits_));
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
  datagrams_ = std::make_unique<DatagramPort>(
      std::move(socket), config_.udp_answer_port, config_.allow,
      config_.max_queries_per_second, &responder_);
  return kStartListening;
}

void Server::Stop() {
  stopping_ = true;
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
  items_.resize(kFirstLinkItem + links_.size() + sessions_.size());
  {
    spr::MutexLock lock(&mu_);
    const bool accepting = now_ms >= accept_again_ms_;
    items_[kListenerItem] = {accepting ? listener_.handle() : spr::kNoSocket,
                             spr::kPollRead, 0};
  }
  items_[kDatagramItem] = {datagrams_ ? datagrams_->handle() : spr::kNoSocket,
                           spr::kPollRead, 0};
  for (size_t i = 0; i < links_.size(); ++i)
    items_[kFirstLinkItem + i] = links_[i]->Item();
  // The sessions' items stay as their last step left them.
}

int Server::WaitMs(int64_t now_ms) const {
  int64_t nearest = std::max(next_flush_ms_, now_ms);
  if (accept_again_ms_ > now_ms) nearest = std::min(nearest, accept_again_ms_);
  for (const auto& link : links_) nearest = std::min(nearest, link->Deadline());
  for (const auto& session : sessions_) {
    const std::optional<int64_t> deadline = session->Deadline();
    if (deadline) nearest = std::min(nearest, *deadline);
  }
  return static_cast<int>(
      std::clamp<int64_t>(nearest - now_ms, 0, kHousekeepingMs));
}

void Server::ServeRound(int64_t now_ms) {
  ServeSessions(now_ms);
  for (size_t i = 0; i < links_.size(); ++i)
    links_[i]->Step(now_ms, items_[kFirstLinkItem + i].found);
  if (items_[kDatagramItem].found != 0) datagrams_->Serve(now_ms);
  if (items_[kListenerItem].found != 0) AcceptSome(now_ms);
  if (now_ms >= next_flush_ms_) {
    log_.FlushHeldBack();
    next_flush_ms_ = now_ms + kHousekeepingMs;
  }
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
      log_.Refused(Refusal::kAcceptFailed, kOwnAddress, error);
      accept_again_ms_ = now_ms + kBackOffMs;
      return;
    }
    TakeClient(std::move(client), peer.ip, now_ms);
  }
}

std::string Server::Refusing(const std::string& ip, Refusal* kind) const {
  const size_t open = sessions_.size();
  if (open >= static_cast<size_t>(config_.max_connections)) {
    *kind = Refusal::kTooManyConnections;
    return "connection refused: already " + std::to_string(open) +
           " connections (max_connections)";
  }
  const auto from_ip = std::count_if(
      sessions_.begin(), sessions_.end(),
      [&ip](const std::unique_ptr<Session>& s) { return s->ip() == ip; });
  if (from_ip >= config_.max_connections_per_address) {
    *kind = Refusal::kTooManyFromAddress;
    return "connection refused: already " + std::to_string(from_ip) +
           " connections from this address (max_connections_per_address)";
  }
  return "";
}

// A refused client is closed at once; the connections already open go on
// as if it never came.
void Server::TakeClient(spr::Socket client, const IpAddress& peer,
                        int64_t now_ms) {
  const std::string ip = FormatIpAddress(Unmapped(peer));
  if (!IsAllowed(config_.allow, peer)) {
    client.Close();
    log_.Refused(Refusal::kNotAllowed, ip,
                 "connection refused: address not in the allow list");
    return;
  }
  Refusal kind = Refusal::kTooManyConnections;
  const std::string refusal = Refusing(ip, &kind);
  if (!refusal.empty()) {
    client.Close();
    log_.Refused(kind, ip, refusal);
    return;
  }
  // Room first, so that adding the session to both lists cannot fail half
  // way; a checker there is no memory for is closed.
  sessions_.reserve(sessions_.size() + 1);
  items_.reserve(kFirstLinkItem + links_.size() + sessions_.size() + 1);
  auto session = std::make_unique<Session>(client.handle(), ip, &responder_,
                                           limits_, now_ms);
  Keep(client.Release());
  sessions_.push_back(std::move(session));
  // Its first lines may be there already.
  items_.push_back(
      {sessions_.back()->socket(), spr::kPollRead, spr::kPollRead});
  log_.Connection(ConnectionEvent::kConnected, ip, "checker connected");
}

// First every due checker's lines are answered, then the answers go out:
// the checkers that the answers wake find the loop done with its round
// instead of taking the processor from it between one answer and the next.
void Server::ServeSessions(int64_t now_ms) {
  const size_t base = kFirstLinkItem + links_.size();
  for (size_t i = sessions_.size(); i-- > 0;) {
    const std::optional<int64_t> deadline = sessions_[i]->Deadline();
    const bool due = deadline.has_value() && *deadline <= now_ms;
    if (items_[base + i].found == 0 && !due) continue;
    StepSession(i, Phase::kAnswer, now_ms);
  }
  for (size_t i = sessions_.size(); i-- > 0;) {
    if (!sessions_[i]->has_answers()) continue;
    StepSession(i, Phase::kSend, now_ms);
  }
}

void Server::StepSession(size_t index, Phase phase, int64_t now_ms) {
  const size_t item = kFirstLinkItem + links_.size() + index;
  Session& session = *sessions_[index];
  Session::Next next = Session::Next::kEnd;
  bool failed = false;
  try {
    next = phase == Phase::kAnswer
               ? session.Answer(now_ms, items_[item].found != 0)
               : session.Send(now_ms);
  } catch (...) {
    failed = true;  // out of memory for a log line: the connection ends
  }
  if (next == Session::Next::kEnd) {
    EndSession(index,
               failed ? std::string("connection failed") : session.ended());
    return;
  }
  items_[item].want =
      next == Session::Next::kWrite ? spr::kPollWrite : spr::kPollRead;
  items_[item].found = 0;
}

// The session that ended makes room for the last one.
void Server::EndSession(size_t index, const std::string& why) {
  const size_t base = kFirstLinkItem + links_.size();
  std::unique_ptr<Session> session = std::move(sessions_[index]);
  sessions_[index] = std::move(sessions_.back());
  sessions_.pop_back();
  items_[base + index] = items_.back();
  items_.pop_back();
  Close(session->socket());
  try {
    log_.Connection(
        ConnectionEvent::kDisconnected, session->ip(),
        why.empty() ? "checker disconnected" : "checker disconnected: " + why);
  } catch (...) {
  }
}

void Server::EndAll() {
  static const std::string kStopping = "library stopping";
  while (!sessions_.empty()) EndSession(sessions_.size() - 1, kStopping);
  for (const auto& link : links_) {
    if (!link->connected()) continue;
    try {
      log_.Connection(ConnectionEvent::kDisconnected, link->ip(),
                      "terminal disconnected: " + kStopping);
    } catch (...) {
    }
  }
  links_.clear();
  datagrams_.reset();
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
  return text + ")";
}

}  // namespace spr_lan
