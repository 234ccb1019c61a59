// Starting and stopping another program: used by the tests and the
// benchmark to run the real service as a process of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace spr {

enum class StopSignal { kTerminate, kInterrupt, kKill };

class ChildProcess {
 public:
  // Starts argv[0] with the parent's environment, less the variables in
  // `unset`, plus `set`. Standard output and error go to `output_path`
  // when it is not empty. nullptr, with *err, when it cannot start.
  static std::unique_ptr<ChildProcess> Start(
      const std::vector<std::string>& argv,
      const std::vector<std::pair<std::string, std::string>>& set,
      const std::vector<std::string>& unset, const std::string& output_path,
      std::string* err);

  // Kills the process (if it still runs) and reaps it.
  ~ChildProcess();

  bool Signal(StopSignal signal);
  // Waits up to `timeout_ms` for the process to end. True when it ended;
  // *exit_code is its status, or 128 + the signal that ended it.
  bool Wait(int64_t timeout_ms, int* exit_code);
  bool running();
  int pid() const { return pid_; }
  // Peak resident memory of the process in kB while it runs (0 if unknown).
  int64_t PeakResidentKb();
  // Processor time, user and system, the process has used so far, in
  // seconds, while it runs (0 if unknown).
  double CpuSeconds();

 private:
  explicit ChildProcess(int pid) : pid_(pid) {}
  int pid_;
  bool reaped_ = false;
  int exit_code_ = 0;
};

// Processor time, user and system, this process has used so far, in
// seconds.
double ThisProcessCpuSeconds();

}  // namespace spr
