/*
 * Loads the checker library, finds its start entry and starts it. It passes one of two query
 * callbacks and a log callback that drops every line, then sleeps while the library serves.
 * Without answers the query callback copies the echo reply. With answers it looks the code up in a
 * table built here from the query mix, and any other code gets a not-found answer.
 */
#include "bench/library_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_map>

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
  // memcpy copies the terminating NUL as well and one more NUL follows, so the answer buffer needs
  // room for 40 bytes plus two.
  std::memcpy(answer, text.c_str(), text.size() + 1);
  answer[text.size() + 1] = '\0';
  *number1 = 0;
  *number2 = 3;
  text2[0] = '\0';
  return 0;
}

// The service's answers by code, when the library answers as the service
// would; set before the library starts and only read after.
const std::unordered_map<std::string, std::string>* service_answers = nullptr;

int32_t SPR_CDECL AnswerAsTheService(const char* /*ip*/, const char* code,
                                     char* answer, int32_t* number1,
                                     int32_t* number2, char* text2) {
  // service_answers is set whenever answers are given, and only then is this callback passed to
  // the library, so it is not null here.
  const auto found = service_answers->find(code);
  const std::string text =
      found != service_answers->end() ? found->second : ExpectedNotFound(code);
  // Answers are cut to kMaxAnswerBytes - 2 bytes, leaving room for the two NULs written after
  // them.
  const size_t size = std::min<size_t>(text.size(), kMaxAnswerBytes - 2);
  std::memcpy(answer, text.data(), size);
  answer[size] = '\0';
  answer[size + 1] = '\0';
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

int RunLibraryServer(const std::string& library_path,
                     const std::vector<Query>* answers) {
  std::unordered_map<std::string, std::string> by_code;
  if (answers != nullptr) {
    // emplace keeps the first answer when a code appears more than once in the mix.
    for (const Query& q : *answers) by_code.emplace(q.code, q.answer);
    // by_code lives in this frame, which after a successful start never returns because of the
    // endless sleep, so the pointer stays valid while the library calls back.
    service_answers = &by_code;
  }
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
  // result starts as kStartBadArguments, so unless start sets it to kStartListening the run is
  // reported as failed.
  int32_t result = kStartBadArguments;
  char buffer[kLibraryBufferBytes] = {};
  start(&result, buffer,
        answers != nullptr ? &AnswerAsTheService : &AnswerAsTheEcho,
        kStatusStartPending, &DropLogLine);
  if (result != kStartListening) {
    std::fprintf(stderr, "library server: start result %d\n", result);
    return 1;
  }
  // Keeps this frame, and with it by_code, alive while the library's threads serve.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace spr::bench
