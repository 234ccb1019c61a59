/*
 * Starts a child with posix_spawn from built argument and environment arrays, then tracks it by
 * pid. Wait polls waitpid without blocking until a deadline; once the child is reaped, exit_code_
 * keeps its status and reaped_ stops further signals. Memory and processor use are read from the
 * child's /proc files, and the destructor kills and reaps a child that no Wait collected.
 */
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/process.h"

extern char** environ;

namespace spr {
namespace {

// Drops every variable named in unset or in set, then appends set's pairs, so a name in set
// replaces the inherited one instead of appearing twice. Example: with PATH=/bin and HOME=/h, set
// {HOME, /t} and unset {PATH}, the result is HOME=/t.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& set,
    const std::vector<std::string>& unset) {
  std::set<std::string> drop(unset.begin(), unset.end());
  for (const auto& kv : set) drop.insert(kv.first);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    if (drop.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
  }
  for (const auto& kv : set) env.push_back(kv.first + "=" + kv.second);
  return env;
}

// The pointers point into texts, which must outlive the result and stay unchanged. The trailing
// null ends the array, as exec requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

void SleepBriefly() {
  struct timespec ts = {0, 2 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

// The clock is monotonic, so a change of the wall clock does not move Wait's deadline.
int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(
    const std::vector<std::string>& argv_in,
    const std::vector<std::pair<std::string, std::string>>& set,
    const std::vector<std::string>& unset, const std::string& output_path,
    std::string* err) {
  // A copy, because Pointers needs strings that are not const.
  std::vector<std::string> argv = argv_in;
  std::vector<std::string> env = ChildEnvironment(set, unset);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Standard error becomes a copy of the descriptor just opened as standard output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // The child starts with no signal blocked, whatever this thread blocks.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // The pointer vectors are temporaries that live until the end of this statement, which is long
  // enough for posix_spawn. rc is an error number, not errno.
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attr,
                       Pointers(argv).data(), Pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (err) *err = argv[0] + ": " + strerror(rc);
    return nullptr;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
}

bool ChildProcess::Signal(StopSignal signal) {
  // After a reap, the pid may already belong to another process.
  if (reaped_) return false;
  int sig = signal == StopSignal::kTerminate   ? SIGTERM
            : signal == StopSignal::kInterrupt ? SIGINT
                                               : SIGKILL;
  return kill(pid_, sig) == 0;
}

bool ChildProcess::Wait(int64_t timeout_ms, int* exit_code) {
  const int64_t deadline = NowMs() + timeout_ms;
  while (!reaped_) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      // Example: a child ended by SIGTERM (15) gets the code 128 + 15 = 143.
      exit_code_ =
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // r is 0 while the child still runs; EINTR just tries again.
    if (r < 0 && errno != EINTR) return false;
    if (NowMs() >= deadline) return false;
    SleepBriefly();
  }
  if (exit_code) *exit_code = exit_code_;
  return true;
}

// Makes one non-blocking check; a reap here keeps the exit code for a later Wait.
bool ChildProcess::running() { return !Wait(0, nullptr); }

int64_t ChildProcess::PeakResidentKb() {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      int64_t kb = 0;
      status >> kb;
      return kb;
    }
  }
  return 0;
}

double ChildProcess::CpuSeconds() {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The program's name, in parentheses, may hold spaces: the fields are
  // counted from the parenthesis that closes it.
  const size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(line.substr(name_end + 1));
  std::string skipped;
  // After the closing parenthesis, the first token is field 3. Skipping fields 3 to 13 leaves
  // utime and stime, fields 14 and 15, in clock ticks. Example: 250 + 50 ticks at 100 ticks per
  // second give 3.0 seconds.
  for (int field = 3; field <= 13; ++field) fields >> skipped;
  unsigned long long user_ticks = 0, system_ticks = 0;
  if (!(fields >> user_ticks >> system_ticks)) return 0;
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return 0;
  return static_cast<double>(user_ticks + system_ticks) /
         static_cast<double>(ticks_per_second);
}

double ThisProcessCpuSeconds() {
  struct timespec t = {};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace spr
