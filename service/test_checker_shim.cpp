// A checker library for the service's tests that wraps the real one
// (SPR_TEST_REAL_LIBRARY): it hands the real library its own callbacks,
// which count the calls running, and writes to SPR_TEST_TRACE how many
// still ran when the real stop entry point returned, and any callback that
// came after it. The service must see no difference.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "checkerlib/checker_library.h"
#include "platform/library.h"

namespace {

QueryCallback g_on_query = nullptr;
LogCallback g_on_log = nullptr;
StopEntryPoint g_real_stop = nullptr;
std::atomic<int> g_running{0};
std::atomic<bool> g_stopped{false};

void Trace(const std::string& text) {
  const char* path = std::getenv("SPR_TEST_TRACE");
  if (path == nullptr) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", text.c_str());
    std::fclose(f);
  }
}

// Counts a callback from its entry to its return.
struct Running {
  Running() {
    ++g_running;
    if (g_stopped) Trace("callback after stop");
  }
  ~Running() { --g_running; }
};

int32_t SPR_CDECL OnQuery(const char* ip, const char* code, char* answer,
                          int32_t* number1, int32_t* number2, char* text2) {
  Running running;
  return g_on_query(ip, code, answer, number1, number2, text2);
}

int32_t SPR_CDECL OnLog(const char* ip, int32_t a, int32_t b,
                        const char* message) {
  Running running;
  return g_on_log(ip, a, b, message);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t
UruchomionoObslugeSprawdzarek(int32_t* startResult, char* buffer,
                              QueryCallback onQuery, int32_t status,
                              LogCallback onLog) {
  std::string err;
  const char* path = std::getenv("SPR_TEST_REAL_LIBRARY");
  static std::unique_ptr<spr::DynamicLibrary> real;
  real.reset(path ? spr::DynamicLibrary::Load(path, &err) : nullptr);
  auto start =
      real ? reinterpret_cast<StartEntryPoint>(real->Symbol(kStartEntryName))
           : nullptr;
  g_real_stop =
      real ? reinterpret_cast<StopEntryPoint>(real->Symbol(kStopEntryName))
           : nullptr;
  if (start == nullptr || g_real_stop == nullptr) {
    *startResult = 3;
    return 3;
  }
  g_on_query = onQuery;
  g_on_log = onLog;
  return start(startResult, buffer, OnQuery, status, OnLog);
}

extern "C" __attribute__((visibility("default"))) void
ZatrzymanieObslugiSprawdzarek(void) {
  g_real_stop();
  g_stopped = true;
  Trace("stopped with " + std::to_string(g_running.load()) +
        " callbacks running");
}
