#include "service/form_srv.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/os_text.h"
#include "service/checker_callbacks.h"
#include "service/messages.h"

namespace spr {
namespace {

// What the operator must know goes to standard error: the journal under
// systemd. `text` is a single-byte text, as the log has it.
void TellOperator(const std::string& text) {
  ConsolePrint(ConsoleStream::kError,
               "sprawdzarka: " + OsTextFromSingleByte(text) + "\n");
}

bool IsAbsolute(const std::string& path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
         (path.size() > 1 && path[1] == ':');
}

// The folder till.ok is looked for in, as the log shows it.
std::string PriceFolder(const Settings& settings) {
  const std::string work_dir = SingleByteFromOsText(ExecutableDirectory());
  const std::string& dir = settings.TillDir;
  if (dir.empty() || dir == "0") return work_dir;
  return IsAbsolute(dir) ? dir : JoinPath(work_dir, dir);
}

// The settings as understood, in the log; a pomo.ini that is there but
// cannot be read, on standard error too: every setting is then empty.
void ReportSettings(const Settings& settings, const SettingsSource& source,
                    DailyLog& log) {
  log.WriteLog(DescribeSettings(settings, source, PriceFolder(settings)),
               kServiceIp);
  if (source.state == SettingsSource::State::kUnreadable)
    TellOperator(std::string(kSettingsFile) + " cannot be read (" +
                 source.error +
                 "): every setting is empty, till.ok is looked for in " +
                 PriceFolder(settings));
}

// A TillDir the service cannot read is said once, at start, on standard
// error: the import itself stays silent about a missing price file, so
// without this a folder that is missing, or hidden from the service (a
// private /tmp), would go unnoticed. It is looked at every minute all the
// same.
void SayIfTillDirUnreadable(const Settings& settings,
                            const SettingsSource& source) {
  const std::string& dir = settings.TillDir;
  if (dir.empty() || dir == "0") return;
  std::string err;
  if (CanReadDirectory(OsTextFromSingleByte(dir), &err)) return;
  TellOperator("TillDir " + dir + " (line " +
               std::to_string(source.line_of[0]) + " of " + kSettingsFile +
               ") cannot be read: " + SingleByteFromOsText(err) +
               "; till.ok is applied from it once it can be read");
}

}  // namespace

TService1::TService1(Clock& clock, StopRequest& stop_request)
    : Timer1(clock, kTimerIntervalMs, [this] { Timer1Timer(); }),
      clock_(clock),
      stop_request_(stop_request),
      log_(clock),
      articles_(kStoreFile),
      price_check_{articles_, settings_, log_},
      watcher_(
          clock, log_, settings_,
          [this](const FileLook& settled,
                 const std::function<void()>& committed) {
            return articles_.ApplyPriceFile(settings_, log_, clock_, "",
                                            &stop_request_.flag(), &settled,
                                            committed);
          },
          "",
          [this](int64_t ms) { return stop_request_.WaitFor(clock_, ms); }) {}

TService1::~TService1() {
  JoinFirstLoad();
  SetCallbackTargets(nullptr, nullptr);
}

void TService1::ServiceStart(bool* Started) {
  std::string err;
  if (!SetWorkingDirectory(ExecutableDirectory(), &err))
    ConsolePrint(ConsoleStream::kError, "sprawdzarka: " + err + "\n");
  log_.OpenLogFile();
  const SettingsSource source = ReadSettings(kSettingsFile, &settings_);
  ReportSettings(settings_, source, log_);
  SayIfTillDirUnreadable(settings_, source);
  first_load_ = std::thread([this] { articles_.Load(); });
  // The first check for a price file is the timer's first tick, due at
  // once when the request loop begins: the start is reported as soon as
  // checkers are answered, however long a waiting price file takes.
  StartCheckerLibrary(Started);
}

void TService1::StartCheckerLibrary(bool* started) {
  SetCallbackTargets(&price_check_, &log_);
  std::string detail;
  BeginStartLines();
  const CheckerBinding::Outcome outcome =
      library_.Start(CheckerLibraryPath(), OnPriceQuery, OnLibraryLog,
                     kStatusStartPending, &detail);
  const std::string said = EndStartLines();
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
  // The journal gets the detail the fixed log texts leave out, and why
  // the library says it did not start.
  TellOperator("checker library: " + SingleByteFromOsText(detail) +
               (said.empty() ? "" : " (" + said + ")"));
  *started = false;
}

void TService1::ServiceExecute() {
  Timer1.EnableTickingNow();
  stop_request_.Wait();
  Timer1.SetEnabled(false);
}

void TService1::ServiceStop(bool* Stopped) {
  (void)Stopped;  // a stop request always succeeds
  // A tick's import sees the stop request and ends, saying so in the log;
  // no tick starts after it.
  Timer1.ShutdownAndWait();
  log_.WriteLog(kMsgEndJob, kServiceIp);
  // The library logs as it stops (the refusals it held back): the log is
  // closed after it.
  library_.Stop();
  JoinFirstLoad();
  log_.Close();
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
