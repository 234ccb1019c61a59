#include "bench/library_server.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "bench/echo_server.h"
#include "checkerlib/checker_library.h"
#include "platform/library.h"

namespace spr::bench {
namespace {

// The echo server's answer, as the service would leave it: the display
// text, then a second NUL.
int32_t SPR_CDECL AnswerAsTheEcho(const char* /*ip*/, const char* code,
                                  char* answer, int32_t* number1,
                                  int32_t* number2, char* text2) {
  const std::string text = EchoAnswer(code);
  std::memcpy(answer, text.c_str(), text.size() + 1);
  answer[text.size() + 1] = '\0';
  *number1 = 0;
  *number2 = 3;
  text2[0] = '\0';
  return 0;
}

int32_t SPR_CDECL DropLogLine(const char* /*ip*/, int32_t /*unused1*/,
                              int32_t /*unused2*/, const char* /*message*/) {
  return 0;
}

}  // namespace

int RunLibraryServer(const std::string& library_path) {
  std::string err;
  std::unique_ptr<DynamicLibrary> library(
      DynamicLibrary::Load(library_path, &err));
  if (!library) {
    std::fprintf(stderr, "library server: %s\n", err.c_str());
    return 1;
  }
  const auto start =
      reinterpret_cast<StartEntryPoint>(library->Symbol(kStartEntryName));
  if (start == nullptr) {
    std::fprintf(stderr, "library server: %s has no %s\n", library_path.c_str(),
                 kStartEntryName);
    return 1;
  }
  int32_t result = kStartBadArguments;
  char buffer[kLibraryBufferBytes] = {};
  start(&result, buffer, &AnswerAsTheEcho, kStatusStartPending, &DropLogLine);
  if (result != kStartListening) {
    std::fprintf(stderr, "library server: start result %d\n", result);
    return 1;
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace spr::bench
