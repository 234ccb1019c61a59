#include "spr_lan/server.h"

#include <vector>

#include "spr_lan/session.h"

namespace spr_lan {
namespace {

// How often the accept thread reports refusals held back by the log.
constexpr int kHousekeepingMs = 1000;
// Pause after a failed accept (e.g. out of file descriptors).
constexpr int kAcceptBackOffMs = 100;

}  // namespace

Server::Server(const Config& config, QueryCallback on_query, LogCallback on_log)
    : config_(config), on_query_(on_query), log_(on_log) {}

Server::~Server() {
  if (listener_ != kNoSocket) CloseSocket(listener_);
}

int32_t Server::Start(std::string* error) {
  if (!waker_.Open(error)) return kStartNetworkError;
  const int32_t result = OpenListener(config_.listen, &listener_, error);
  if (result != kStartListening) return result;
  port_ = LocalPort(listener_);
  try {
    accept_thread_ = std::thread(&Server::AcceptLoop, this);
  } catch (...) {
    *error = "cannot start the accept thread";
    return kStartNetworkError;
  }
  return kStartListening;
}

void Server::Stop() {
  stopping_ = true;
  waker_.Wake();
  if (accept_thread_.joinable()) accept_thread_.join();
  // Checkers that try now are refused by the system at once instead of
  // waiting in the backlog of a listener nobody accepts from.
  if (listener_ != kNoSocket) {
    CloseSocket(listener_);
    listener_ = kNoSocket;
  }
  std::list<std::unique_ptr<Connection>> all;
  {
    spr::MutexLock lock(&mu_);
    for (const auto& connection : connections_)
      if (connection->socket != kNoSocket) ShutdownSocket(connection->socket);
    all.swap(connections_);
  }
  for (const auto& connection : all)
    if (connection->thread.joinable()) connection->thread.join();
  try {
    log_.FlushAllHeldBack();  // the counts the log still owes
  } catch (...) {
  }
}

std::string Server::Describe() const {
  std::string allow;
  for (const Network& network : config_.allow)
    allow += (allow.empty() ? "" : " ") + FormatNetwork(network);
  return "spr_lan listening on " + LocalAddressText(listener_) +
         " (allow: " + (allow.empty() ? "any" : allow) + "; max_connections " +
         std::to_string(config_.max_connections) + "; line_timeout_ms " +
         std::to_string(config_.line_timeout_ms) + ")";
}

void Server::AcceptLoop() {
  try {
    log_.Own(Describe());
  } catch (...) {
  }
  while (!stopping_) {
    try {
      switch (WaitReadable(listener_, &waker_, kHousekeepingMs)) {
        case WaitStatus::kReadable:
          AcceptOne();
          break;
        case WaitStatus::kFailed:
          WaitReadable(kNoSocket, &waker_, kAcceptBackOffMs);
          break;
        case WaitStatus::kTimeout:
        case WaitStatus::kWoken:
          break;
      }
      ReapFinished();
      log_.FlushHeldBack();
    } catch (...) {
      // Out of memory for a message or a list entry: try again.
    }
  }
}

void Server::AcceptOne() {
  SocketHandle client = kNoSocket;
  IpAddress peer;
  std::string error;
  switch (AcceptClient(listener_, &client, &peer, &error)) {
    case AcceptStatus::kAccepted:
      TakeClient(client, peer);
      break;
    case AcceptStatus::kFailed:
      log_.Refused(Refusal::kAcceptFailed, kOwnAddress, error);
      WaitReadable(kNoSocket, &waker_, kAcceptBackOffMs);
      break;
    case AcceptStatus::kNothing:
      break;
  }
}

void Server::TakeClient(SocketHandle client, const IpAddress& peer) {
  auto connection = std::make_unique<Connection>();
  connection->socket = client;
  connection->ip = FormatIpAddress(Unmapped(peer));
  if (!IsAllowed(config_.allow, peer)) {
    CloseSocket(client);
    log_.Refused(Refusal::kNotAllowed, connection->ip,
                 "connection refused: address not in the allow list");
    return;
  }
  Connection* raw = connection.get();
  int already_open = 0;
  bool taken = false;
  {
    spr::MutexLock lock(&mu_);
    already_open = open_connections_;
    if (already_open < config_.max_connections) {
      ++open_connections_;
      connections_.push_back(std::move(connection));
      taken = true;
    }
  }
  if (!taken) {
    CloseSocket(client);
    log_.Refused(Refusal::kTooManyConnections, raw->ip,
                 "connection refused: already " + std::to_string(already_open) +
                     " connections (max_connections)");
    return;
  }
  try {
    raw->thread = std::thread(&Server::RunConnection, this, raw);
  } catch (...) {
    log_.Peer(raw->ip, "connection closed: cannot start its thread");
    FinishConnection(raw);
  }
}

void Server::RunConnection(Connection* connection) {
  std::string ended = "connection thread failed";
  try {
    log_.Connection(ConnectionEvent::kConnected, connection->ip,
                    "checker connected");
    const SessionContext context{on_query_, &log_, &stopping_,
                                 config_.line_timeout_ms};
    ended = Session(connection->socket, connection->ip, context).Run();
  } catch (...) {
    // Nothing may leave the thread; the connection just ends.
  }
  // Its place is free before the log says so, so that a checker that
  // reconnects at once is taken. `connection` lives until this thread is
  // joined.
  FinishConnection(connection);
  try {
    log_.Connection(ConnectionEvent::kDisconnected, connection->ip,
                    ended.empty() ? "checker disconnected"
                                  : "checker disconnected: " + ended);
  } catch (...) {
  }
}

void Server::FinishConnection(Connection* connection) {
  spr::MutexLock lock(&mu_);
  CloseSocket(connection->socket);
  connection->socket = kNoSocket;
  connection->done = true;
  --open_connections_;
}

void Server::ReapFinished() {
  std::vector<std::unique_ptr<Connection>> finished;
  {
    spr::MutexLock lock(&mu_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->done) {
        finished.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& connection : finished)
    if (connection->thread.joinable()) connection->thread.join();
}

}  // namespace spr_lan
