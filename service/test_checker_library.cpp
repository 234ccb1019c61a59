// A stand-in checker library for the service's tests. Its start entry
// point writes the start result named by SPR_TEST_START_RESULT (0 when
// unset) and, when SPR_TEST_TRACE names a file, appends "start <status>"
// and "stop" lines to it, so a test sees which entry points ran. While a
// file named spr_test_hold_start is in the working folder (the service's
// own) its start waits, at most two minutes: a start that takes as long
// as a test wants, for the Windows service's tests, which cannot hand the
// service environment variables.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "checkerlib/checker_library.h"

namespace {

void Trace(const char* text) {
  const char* path = std::getenv("SPR_TEST_TRACE");
  if (path == nullptr) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", text);
    std::fclose(f);
  }
}

}  // namespace

#if defined(_WIN32)
#define TEST_EXPORT __declspec(dllexport)
#else
#define TEST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" TEST_EXPORT int32_t SPR_STDCALL
UruchomionoObslugeSprawdzarek(int32_t* startResult, char*, QueryCallback,
                              int32_t status, LogCallback onLog) {
  for (int i = 0; i < 1200; ++i) {
    std::FILE* hold = std::fopen("spr_test_hold_start", "rb");
    if (hold == nullptr) break;
    std::fclose(hold);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const char* wanted = std::getenv("SPR_TEST_START_RESULT");
  *startResult = wanted ? std::atoi(wanted) : 0;
  char line[64];
  std::snprintf(line, sizeof(line), "start %d", status);
  Trace(line);
  onLog("----------", 0, 0, "test library started");
  return *startResult;
}

#ifndef WITHOUT_STOP_ENTRY
extern "C" TEST_EXPORT void ZatrzymanieObslugiSprawdzarek(void) {
  Trace("stop");
}
#endif
