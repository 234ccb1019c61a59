#include "service/checker_callbacks.h"

#include <atomic>
#include <vector>

#include "platform/mutex.h"

namespace spr {
namespace {

// What the callbacks reach; set while a service runs.
std::atomic<const PriceCheckContext*> g_context{nullptr};
std::atomic<DailyLog*> g_library_log{nullptr};

// What the library logs while its start entry point runs: a failed start
// says it on standard error, where the journal has it (the reason, such as
// a bad key in spr_lan.ini or a port in use, is the library's to tell).
class StartLines {
 public:
  void Begin() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    collecting_ = true;
    lines_.clear();
  }
  void Add(const char* message) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    if (collecting_ && lines_.size() < kMaxLines) lines_.push_back(message);
  }
  // The lines since Begin, joined by "; "; collecting stops.
  std::string End() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    collecting_ = false;
    std::string joined;
    for (const std::string& line : lines_)
      joined += (joined.empty() ? "" : "; ") + line;
    lines_.clear();
    return joined;
  }

 private:
  static constexpr size_t kMaxLines = 8;
  Mutex mu_;
  bool collecting_ GUARDED_BY(mu_) = false;
  std::vector<std::string> lines_ GUARDED_BY(mu_);
};

StartLines g_start_lines;

}  // namespace

void SetCallbackTargets(const PriceCheckContext* ctx, DailyLog* log) {
  g_context = ctx;
  g_library_log = log;
}

void BeginStartLines() { g_start_lines.Begin(); }

std::string EndStartLines() { return g_start_lines.End(); }

}  // namespace spr

extern "C" int32_t SPR_CDECL OnPriceQuery(const char* ip, const char* code,
                                          char* answer, int32_t* number1,
                                          int32_t* number2, char* text2) {
  return spr::AnswerPriceQuery(spr::g_context.load(), ip, code, answer, number1,
                               number2, text2);
}

extern "C" int32_t SPR_CDECL OnLibraryLog(const char* ip, int32_t, int32_t,
                                          const char* message) {
  try {
    spr::DailyLog* log = spr::g_library_log.load();
    if (log != nullptr) log->WriteLog(message ? message : "", ip ? ip : "");
    spr::g_start_lines.Add(message ? message : "");
  } catch (...) {
    // Nothing may cross into the library; the line is lost.
  }
  return 0;
}
