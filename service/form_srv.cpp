#include "service/form_srv.h"

#include "articles/price_import.h"
#include "platform/console.h"
#include "platform/files.h"
#include "service/messages.h"

namespace spr {
namespace {

// The log the library's log callback writes to; set while a service runs.
std::atomic<DailyLog*> g_library_log{nullptr};

// A TillDir the service cannot read is said once, at start, on standard
// error (the journal under systemd): the import itself stays silent about
// a missing price file, so without this a folder that is missing, or hidden
// from the service (a private /tmp), would go unnoticed.
void SayIfTillDirUnreadable(const Settings& settings) {
  const std::string& dir = settings.TillDir;
  if (dir.empty() || dir == "0") return;
  std::string err;
  if (CanReadDirectory(dir, &err)) return;
  ConsolePrint(ConsoleStream::kError,
               "sprawdzarka: TillDir " + dir + " (line 1 of " + kSettingsFile +
                   ") cannot be read: " + err +
                   "; no price list is imported from it\n");
}

}  // namespace

// The log callback handed to the checker library.
extern "C" int32_t SPR_CDECL OnLibraryLog(const char* ip, int32_t, int32_t,
                                          const char* message) {
  try {
    DailyLog* log = g_library_log.load();
    if (log != nullptr) log->WriteLog(message ? message : "", ip ? ip : "");
  } catch (...) {
    // Nothing may cross into the library; the line is lost.
  }
  return 0;
}

TService1::TService1(Clock& clock, StopRequest& stop_request)
    : Timer1(clock, kTimerIntervalMs, [this] { Timer1Timer(); }),
      CDSArt(kStoreFile),
      clock_(clock),
      stop_request_(stop_request),
      log_(clock),
      articles_(kStoreFile),
      price_check_{articles_, settings_, log_, ImportInProgress},
      watcher_(
          clock, log_, settings_, ImportInProgress,
          [this](const FileLook& settled,
                 const std::function<void()>& committed) {
            return articles_.Import([&] {
              return ImportPrices(CDSArt, settings_, log_, clock_, "",
                                  &stop_request_.flag(), &settled, committed);
            });
          },
          "",
          [this](int64_t ms) { return stop_request_.WaitFor(clock_, ms); }) {}

TService1::~TService1() {
  JoinFirstLoad();
  SetPriceCheckContext(nullptr);
  g_library_log = nullptr;
}

void TService1::ServiceStart(bool* Started) {
  std::string err;
  if (!SetWorkingDirectory(ExecutableDirectory(), &err))
    ConsolePrint(ConsoleStream::kError, "sprawdzarka: " + err + "\n");
  log_.OpenLogFile();
  ReadSettings(kSettingsFile, &settings_);
  SayIfTillDirUnreadable(settings_);
  first_load_ = std::thread([this] { articles_.Load(); });
  StartCheckerLibrary(Started);
  Timer1Timer();
}

void TService1::StartCheckerLibrary(bool* started) {
  g_library_log = &log_;
  SetPriceCheckContext(&price_check_);
  std::string detail;
  const CheckerBinding::Outcome outcome =
      library_.Start(CheckerLibraryPath(), OnPriceQuery, OnLibraryLog,
                     kStatusStartPending, &detail);
  switch (outcome) {
    case CheckerBinding::Outcome::kStarted:
      log_.WriteLog(kMsgOkStart, kServiceIp);
      return;
    case CheckerBinding::Outcome::kStartFailed:
      log_.WriteLog(kMsgStartError, kServiceIp);
      break;
    case CheckerBinding::Outcome::kStartFailedOther:
      log_.WriteLog(kMsgStartError2, kServiceIp);
      break;
    case CheckerBinding::Outcome::kMissingLibrary:
      log_.WriteLog(kMsgNoLibrary, kServiceIp);
      break;
    case CheckerBinding::Outcome::kMissingEntryPoint:
      log_.WriteLog(std::string(kMsgNoEntryPointBefore) +
                        library_.missing_entry_point() + kMsgNoEntryPointAfter,
                    kServiceIp);
      break;
  }
  // The journal gets the detail the fixed log texts leave out.
  ConsolePrint(ConsoleStream::kError,
               "sprawdzarka: checker library: " + detail + "\n");
  *started = false;
}

void TService1::ServiceExecute() {
  Timer1.SetEnabled(true);
  stop_request_.Wait();
  Timer1.SetEnabled(false);
}

void TService1::ServiceStop(bool* Stopped) {
  (void)Stopped;  // a stop request always succeeds
  log_.WriteLog(kMsgEndJob, kServiceIp);
  log_.Close();
  library_.Stop();
  JoinFirstLoad();
}

void TService1::JoinFirstLoad() {
  if (first_load_.joinable()) first_load_.join();
}

void TService1::Timer1Timer() {
  Timer1.SetEnabled(false);
  log_.OpenLogFile();
  watcher_.CheckImport();
  Timer1.SetEnabled(true);
}

}  // namespace spr
