// The service module Service1: its start, execute and stop handlers, the
// one-minute timer Timer1 with its tick handler, and the articles
// (LiveArticles, which owns the article store CDSArt and ImportInProgress).
// Apart from the checker library's two callbacks (checker_callbacks.h),
// these handlers are the only ways into the service's own logic.
//
// Threads: the service thread runs ServiceStart, ServiceExecute and
// ServiceStop; the main thread runs Timer1's ticks, the first of them at
// once when ServiceExecute begins, i.e. right after the start is reported;
// the checker library's threads run the callbacks; a thread of the
// service's own reads pomo.dat into memory once at start, while the
// service goes on starting (lookups that come before it is done wait for
// it).
#pragma once

#include <string>
#include <thread>

#include "articles/import_watcher.h"
#include "articles/live_articles.h"
#include "checkerlib/checker_binding.h"
#include "platform/clock.h"
#include "pricecheck/price_check.h"
#include "service/stop_request.h"
#include "service/timer.h"
#include "support/daily_log.h"
#include "support/settings.h"

namespace spr {

inline constexpr int64_t kTimerIntervalMs = 60000;

class TService1 {
 public:
  // `stop_request` is what the request loop of ServiceExecute waits for.
  TService1(Clock& clock, StopRequest& stop_request);
  ~TService1();

  // Start handler: leaves *Started true on success, false when the service
  // must stop again at once.
  void ServiceStart(bool* Started);
  // Execute handler: runs until the stop request; the timer's first tick
  // is due at once.
  void ServiceExecute();
  // Stop handler: a stop request always succeeds. It waits for a tick in
  // progress, whose import the stop request ends.
  void ServiceStop(bool* Stopped);
  // Tick handler.
  void Timer1Timer();

  Timer Timer1;

 private:
  void StartCheckerLibrary(bool* started);
  void JoinFirstLoad();

  Clock& clock_;
  StopRequest& stop_request_;
  DailyLog log_;
  // Written by ServiceStart before the library starts; read-only afterwards.
  Settings settings_;
  LiveArticles articles_;
  PriceCheckContext price_check_;
  ImportWatcher watcher_;
  CheckerBinding library_;
  std::thread first_load_;
};

}  // namespace spr
