#include "spr_lan/server.h"

#include <algorithm>

namespace spr_lan {
namespace {

// How often the accept thread reports refusals held back by the log.
constexpr int kHousekeepingMs = 1000;
// Pause after a failed accept (e.g. out of file descriptors).
constexpr int kAcceptBackOffMs = 100;

}  // namespace

Server::Server(const Config& config, QueryCallback on_query, LogCallback on_log)
    : config_(config),
      on_query_(on_query),
      log_(on_log),
      context_{on_query_, &log_, &stopping_, config_.line_timeout_ms} {}

Server::~Server() {
  if (listener_ != kNoSocket) CloseSocket(listener_);
}

int32_t Server::Start(std::string* error) {
  if (!waker_.Open(error)) return kStartNetworkError;
  const int32_t result = OpenListener(config_.listen, &listener_, error);
  if (result != kStartListening) return result;
  port_ = LocalPort(listener_);
  if (!StartNetworkThreads(error)) {
    Stop();
    return kStartNetworkError;
  }
  try {
    accept_thread_ = std::thread(&Server::AcceptLoop, this);
  } catch (...) {
    *error = "cannot start the accept thread";
    Stop();
    return kStartNetworkError;
  }
  return kStartListening;
}

bool Server::StartNetworkThreads(std::string* error) {
  try {
    for (int i = 0; i < config_.network_threads; ++i) {
      // Kept before it starts, so that Stop joins whatever started.
      network_threads_.push_back(std::make_unique<NetworkThread>(
          context_, [this](SocketHandle socket, const std::string& ip,
                           const std::string& why) {
            ConnectionEnded(socket, ip, why);
          }));
      if (!network_threads_.back()->Start(error)) return false;
    }
  } catch (...) {
    *error = "cannot start the network threads";
    return false;
  }
  return true;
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
  // Every checker sees its connection end now, even one whose network
  // thread is still in a callback.
  {
    spr::MutexLock lock(&mu_);
    for (SocketHandle socket : open_sockets_) ShutdownSocket(socket);
  }
  for (const auto& thread : network_threads_) thread->Join();
  try {
    log_.FlushAllHeldBack();  // the counts the log still owes
  } catch (...) {
  }
}

std::string Server::Describe() const {
  std::string allow;
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) of
  // "text" + std::string here.
  for (const Network& network : config_.allow) {
    if (!allow.empty()) allow += ' ';
    allow += FormatNetwork(network);
  }
  return "spr_lan listening on " + LocalAddressText(listener_) +
         " (allow: " + (allow.empty() ? "any" : allow) + "; max_connections " +
         std::to_string(config_.max_connections) + "; line_timeout_ms " +
         std::to_string(config_.line_timeout_ms) + "; network_threads " +
         std::to_string(config_.network_threads) + ")";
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
  const std::string ip = FormatIpAddress(Unmapped(peer));
  if (!IsAllowed(config_.allow, peer)) {
    CloseSocket(client);
    log_.Refused(Refusal::kNotAllowed, ip,
                 "connection refused: address not in the allow list");
    return;
  }
  size_t already_open = 0;
  bool taken = false;
  {
    spr::MutexLock lock(&mu_);
    already_open = open_sockets_.size();
    if (already_open < static_cast<size_t>(config_.max_connections)) {
      open_sockets_.push_back(client);
      taken = true;
    }
  }
  if (!taken) {
    CloseSocket(client);
    log_.Refused(Refusal::kTooManyConnections, ip,
                 "connection refused: already " + std::to_string(already_open) +
                     " connections (max_connections)");
    return;
  }
  log_.Connection(ConnectionEvent::kConnected, ip, "checker connected");
  if (!LeastBusyThread().Add(client, ip)) {
    ForgetSocket(client);
    log_.Connection(ConnectionEvent::kDisconnected, ip,
                    "checker disconnected: no memory for its connection");
  }
}

void Server::ForgetSocket(SocketHandle socket) {
  spr::MutexLock lock(&mu_);
  const auto it = std::find(open_sockets_.begin(), open_sockets_.end(), socket);
  if (it != open_sockets_.end()) open_sockets_.erase(it);
  CloseSocket(socket);
}

NetworkThread& Server::LeastBusyThread() {
  return **std::min_element(network_threads_.begin(), network_threads_.end(),
                            [](const auto& a, const auto& b) {
                              return a->connections() < b->connections();
                            });
}

void Server::ConnectionEnded(SocketHandle socket, const std::string& ip,
                             const std::string& why) {
  ForgetSocket(socket);
  log_.Connection(
      ConnectionEvent::kDisconnected, ip,
      why.empty() ? "checker disconnected" : "checker disconnected: " + why);
}

}  // namespace spr_lan
