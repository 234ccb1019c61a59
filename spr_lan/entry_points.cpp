// The library's two exported entry points. Start and stop are serialized
// by one lock; the running server is the only process-wide state.
#include <cstdlib>
#include <memory>
#include <string>

#include "checkerlib/checker_library.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "spr_lan/config.h"
#include "spr_lan/library_log.h"
#include "spr_lan/module_path.h"
#include "spr_lan/server.h"
#include "spr_lan/testing_hooks.h"

#if defined(_WIN32)
#define SPR_LAN_EXPORT __declspec(dllexport)
#else
#define SPR_LAN_EXPORT __attribute__((visibility("default")))
#endif

namespace spr_lan {
namespace {

spr::Mutex lifecycle_mu;
Server* running_server GUARDED_BY(lifecycle_mu) = nullptr;
std::string ini_path_for_testing GUARDED_BY(lifecycle_mu);
spr::Clock* clock_for_testing GUARDED_BY(lifecycle_mu) = nullptr;

spr::Clock& LibraryClock() REQUIRES(lifecycle_mu) {
  return clock_for_testing != nullptr ? *clock_for_testing
                                      : spr::Clock::System();
}

std::string IniPath() REQUIRES(lifecycle_mu) {
  if (!ini_path_for_testing.empty()) return ini_path_for_testing;
  return ModuleFolder() + "/" + kIniFileName;
}

int32_t Start(QueryCallback on_query, LogCallback on_log) {
  if (on_query == nullptr || on_log == nullptr) return kStartBadArguments;
  spr::MutexLock lock(&lifecycle_mu);
  if (running_server != nullptr) return kStartBadArguments;  // started twice
  LibraryLog log(on_log, LibraryClock());
  Config config;
  std::string error;
  if (!LoadConfig(IniPath(), std::getenv(kListenEnvVar), &config, &error)) {
    log.Own("spr_lan not started, bad configuration: " + error);
    return kStartBadConfig;
  }
  auto server =
      std::make_unique<Server>(config, on_query, on_log, LibraryClock());
  const int32_t result = server->Start(&error);
  if (result != kStartListening) {
    log.Own("spr_lan not started: " + error);
    return result;
  }
  running_server = server.release();
  return kStartListening;
}

void Stop() {
  spr::MutexLock lock(&lifecycle_mu);
  if (running_server == nullptr) return;
  running_server->Stop();
  delete running_server;
  running_server = nullptr;
}

}  // namespace

uint16_t BoundPortForTesting() {
  spr::MutexLock lock(&lifecycle_mu);
  return running_server != nullptr ? running_server->port() : 0;
}

uint16_t BoundUdpPortForTesting() {
  spr::MutexLock lock(&lifecycle_mu);
  return running_server != nullptr ? running_server->udp_port() : 0;
}

uint16_t BoundHttpPortForTesting() {
  spr::MutexLock lock(&lifecycle_mu);
  return running_server != nullptr ? running_server->http_port() : 0;
}

void SetClockForTesting(spr::Clock* clock) {
  spr::MutexLock lock(&lifecycle_mu);
  clock_for_testing = clock;
}

void SetIniPathForTesting(const std::string& path) {
  spr::MutexLock lock(&lifecycle_mu);
  ini_path_for_testing = path;
}

}  // namespace spr_lan

// Starts checker handling. `libraryBuffer` and `status` are not used.
// REQUIRES: not called from one of the callbacks.
extern "C" SPR_LAN_EXPORT int32_t SPR_STDCALL UruchomionoObslugeSprawdzarek(
    int32_t* startResult, char* /*libraryBuffer*/, QueryCallback onQuery,
    int32_t /*status*/, LogCallback onLog) {
  if (startResult == nullptr) return kStartBadArguments;
  int32_t result = kStartNetworkError;
  try {
    result = spr_lan::Start(onQuery, onLog);
  } catch (...) {
  }
  *startResult = result;
  return result;
}

// Stops checker handling and waits until no callback runs any more.
// REQUIRES: not called from one of the callbacks.
extern "C" SPR_LAN_EXPORT void ZatrzymanieObslugiSprawdzarek() {
  try {
    spr_lan::Stop();
  } catch (...) {
  }
}
