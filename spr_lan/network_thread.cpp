#include "spr_lan/network_thread.h"

#include <algorithm>

namespace spr_lan {
namespace {

// Pause after a failed wait (e.g. out of memory) before the next one.
constexpr int kWaitBackOffMs = 100;

// Room for `needed` elements, growing as push_back would.
template <typename T>
void Reserve(std::vector<T>* list, size_t needed) {
  if (needed > list->capacity())
    list->reserve(std::max(needed, 2 * list->capacity()));
}

}  // namespace

NetworkThread::NetworkThread(const SessionContext& context, EndedFn on_ended)
    : context_(context), on_ended_(std::move(on_ended)) {}

bool NetworkThread::Start(std::string* error) {
  if (!waker_.Open(error)) return false;
  try {
    thread_ = std::thread(&NetworkThread::Run, this);
  } catch (...) {
    *error = "cannot start a network thread";
    return false;
  }
  return true;
}

bool NetworkThread::Add(SocketHandle socket, std::string ip) {
  try {
    spr::MutexLock lock(&mu_);
    incoming_.push_back({socket, std::move(ip)});
  } catch (...) {
    return false;
  }
  ++connections_;
  waker_.Wake();
  return true;
}

void NetworkThread::Join() {
  waker_.Wake();
  if (thread_.joinable()) thread_.join();
}

void NetworkThread::Run() {
  try {
    Loop();
  } catch (...) {
    // Out of memory for the thread's own lists: end what it serves.
  }
  try {
    TakeIncoming();
  } catch (...) {
  }
  EndAll();
}

void NetworkThread::Loop() {
  while (!context_.stopping->load()) {
    const spr::WaitStatus status =
        spr::Poll(&items_, &waker_, WaitMs(Session::Clock::now()));
    if (status == spr::WaitStatus::kFailed) {
      spr::WaitReadable(spr::kNoSocket, &waker_, kWaitBackOffMs);
      continue;
    }
    if (context_.stopping->load()) return;
    if (status == spr::WaitStatus::kWoken) {
      waker_.Reset();
      TakeIncoming();
    }
    ServeDue(Session::Clock::now());
  }
}

void NetworkThread::TakeIncoming() {
  std::vector<Incoming> incoming;
  {
    spr::MutexLock lock(&mu_);
    incoming.swap(incoming_);
  }
  // Room first, so that adding a session to both lists cannot fail half
  // way; a checker there is no memory for is closed.
  bool room = true;
  try {
    const size_t needed = sessions_.size() + incoming.size();
    Reserve(&sessions_, needed);
    Reserve(&items_, needed);
  } catch (...) {
    room = false;
  }
  for (Incoming& checker : incoming) {
    std::unique_ptr<Session> session;
    try {
      if (room)
        session =
            std::make_unique<Session>(checker.socket, checker.ip, context_);
    } catch (...) {
    }
    if (!session) {
      --connections_;
      try {
        on_ended_(checker.socket, checker.ip, "no memory for its connection");
      } catch (...) {
      }
      continue;
    }
    sessions_.push_back(std::move(session));
    // Its first codes may be there already.
    items_.push_back({checker.socket, spr::kPollRead, spr::kPollRead});
  }
}

// First every due checker's codes are answered, then the answers go out:
// the checkers that the answers wake find the thread done with its round
// instead of taking the processor from it between one answer and the next.
void NetworkThread::ServeDue(Session::Clock::time_point now) {
  for (size_t i = sessions_.size(); i-- > 0;) {
    const auto deadline = sessions_[i]->Deadline();
    const bool due = deadline.has_value() && *deadline <= now;
    if (items_[i].found == 0 && !due) continue;
    Step(i, Phase::kAnswer, now);
  }
  for (size_t i = sessions_.size(); i-- > 0;) {
    if (!sessions_[i]->has_answers()) continue;
    Step(i, Phase::kSend, now);
  }
}

void NetworkThread::Step(size_t index, Phase phase,
                         Session::Clock::time_point now) {
  Session& session = *sessions_[index];
  Session::Next next = Session::Next::kEnd;
  bool failed = false;
  try {
    next = phase == Phase::kAnswer
               ? session.Answer(now, items_[index].found != 0)
               : session.Send(now);
  } catch (...) {
    failed = true;  // out of memory for a log line: the connection ends
  }
  if (next == Session::Next::kEnd) {
    End(index, failed ? std::string("connection failed") : session.ended());
    return;
  }
  items_[index].want =
      next == Session::Next::kWrite ? spr::kPollWrite : spr::kPollRead;
  items_[index].found = 0;
}

int NetworkThread::WaitMs(Session::Clock::time_point now) const {
  std::optional<Session::Clock::time_point> nearest;
  for (const auto& session : sessions_) {
    const auto deadline = session->Deadline();
    if (deadline && (!nearest || *deadline < *nearest)) nearest = deadline;
  }
  if (!nearest) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*nearest - now).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, kSendTimeoutMs));
}

// The session that ended makes room for the last one.
void NetworkThread::End(size_t index, const std::string& why) {
  std::unique_ptr<Session> session = std::move(sessions_[index]);
  sessions_[index] = std::move(sessions_.back());
  sessions_.pop_back();
  items_[index] = items_.back();
  items_.pop_back();
  --connections_;
  try {
    on_ended_(session->socket(), session->ip(), why);
  } catch (...) {
  }
}

void NetworkThread::EndAll() {
  static const std::string kStopping = "library stopping";
  while (!sessions_.empty()) End(sessions_.size() - 1, kStopping);
}

}  // namespace spr_lan
