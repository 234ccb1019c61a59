/*
 * Appends timestamped lines to a per-day file under dir/LOG named after the date, with a mutex
 * serialising the writes. OpenLogFile must run before WriteLog stores anything, because lines are
 * dropped while file_ is null; calling it again closes the previous file first. A failure prints
 * one console message, and no more until a write and flush succeed again.
 */
#include "support/daily_log.h"

#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/files.h"

namespace spr {
namespace {

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%02d", v);
  return buf;
}

}  // namespace

std::string FormatDate(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

std::string FormatTime(const LocalTime& t) {
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" +
         TwoDigits(t.second);
}

DailyLog::DailyLog(Clock& clock, std::string dir)
    : clock_(clock), dir_(std::move(dir)) {}

DailyLog::~DailyLog() { Close(); }

std::string DailyLog::PathFor(const LocalTime& day) const {
  std::string date = FormatDate(day);
  std::string name;
  for (char c : date)
    if (c != '-') name += c;
  return JoinPath(JoinPath(dir_, "LOG"), name + ".log");
}

void DailyLog::OpenLogFile() {
  const std::string folder = JoinPath(dir_, "LOG");
  if (!DirectoryExists(folder)) CreateDirectory(folder, nullptr);
  const std::string path = PathFor(clock_.Now());
  MutexLock lock(&mu_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = OpenFile(path, "a");
  // path_ is kept even when opening fails, so later error messages can name it.
  path_ = path;
  if (file_ == nullptr) Trouble("cannot open " + path + ": " + LastOsError());
}

void DailyLog::Trouble(const std::string& what) {
  // failing_ holds back repeated console messages while the log keeps failing.
  if (failing_) return;
  failing_ = true;
  ConsolePrint(ConsoleStream::kError,
               "sprawdzarka: the log is lost: " + what + "\n");
}

void DailyLog::WriteLog(std::string_view message, std::string_view ip) {
  // Everything but the time is laid out before the lock, which every
  // checker's lookup takes: inside it only the time, the write and the
  // flush remain. A checker's line fits the buffer on the stack.
  constexpr std::string_view kIp = ", IP = ", kSeparator = ", ";
  char on_stack[256];
  std::string on_heap;
  const size_t length =
      kIp.size() + ip.size() + kSeparator.size() + message.size() + 1;
  char* tail = on_stack;
  if (length > sizeof on_stack) {
    on_heap.resize(length);
    tail = on_heap.data();
  }
  char* end = tail;
  for (std::string_view piece : {kIp, ip, kSeparator, message}) {
    if (!piece.empty()) std::memcpy(end, piece.data(), piece.size());
    end += piece.size();
  }
  *end = '\n';
  MutexLock lock(&mu_);
  if (file_ == nullptr) return;
  const LocalTime now = clock_.Now();
  // The stamp is formatted only when the local time differs from the cached one, so lines within
  // one second reuse it. stamp_length_ 0 forces the first format.
  if (stamp_length_ == 0 || !(now == stamp_time_)) {
    const int stamp = std::snprintf(
        stamp_, sizeof stamp_, "%04d-%02d-%02d, %02d:%02d:%02d", now.year,
        now.month, now.day, now.hour, now.minute, now.second);
    stamp_length_ = stamp > 0 ? static_cast<size_t>(stamp) : 0;
    stamp_time_ = now;
  }
  const bool written =
      std::fwrite(stamp_, 1, stamp_length_, file_) == stamp_length_ &&
      std::fwrite(tail, 1, length, file_) == length;
  if (std::fflush(file_) == 0 && written) {
    failing_ = false;
  } else {
    Trouble("cannot write " + path_ + ": " + LastOsError());
    // Clearing the stream's error flag lets later writes try again.
    std::clearerr(file_);
  }
}

void DailyLog::Close() {
  MutexLock lock(&mu_);
  // Close may run more than once, since the destructor calls it too.
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace spr
