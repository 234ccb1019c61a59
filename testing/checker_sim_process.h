// checker-sim as a process in tests: started with its arguments, with what
// it writes to standard output and error in a file of the test's folder.
// Header-only: SPR_BIN_DIR comes from the test's build.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "testing/temp_dir.h"

namespace spr {

class CheckerSimProcess {
 public:
  // Starts checker-sim with `args`; its output goes to `dir`/`name`.
  CheckerSimProcess(const TempDir& dir, const std::string& name,
                    const std::vector<std::string>& args)
      : output_path_(dir.File(name)) {
#if defined(_WIN32)
    std::vector<std::string> argv = {std::string(SPR_BIN_DIR) +
                                     "/checker-sim.exe"};
#else
    std::vector<std::string> argv = {std::string(SPR_BIN_DIR) + "/checker-sim"};
#endif
    argv.insert(argv.end(), args.begin(), args.end());
    std::string err;
    process_ =
        ChildProcess::Start(argv, {}, {"SPR_LAN_LISTEN"}, output_path_, &err);
    EXPECT_TRUE(process_) << err;
  }

  bool started() const { return process_ != nullptr; }

  // Waits up to 10 s until it has written `text`.
  bool AwaitOutput(const std::string& text) {
    for (int waited = 0; waited < 10000; waited += 10) {
      if (ReadTextFile(output_path_).find(text) != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Waits up to `timeout_ms` for its end: its exit code (-1 when it did not
  // end), *output all it wrote.
  int Finish(std::string* output, int64_t timeout_ms = 30000) {
    int code = -1;
    if (process_) {
      EXPECT_TRUE(process_->Wait(timeout_ms, &code)) << "checker-sim runs on";
    }
    *output = ReadTextFile(output_path_);
    return code;
  }

 private:
  const std::string output_path_;
  std::unique_ptr<ChildProcess> process_;  // killed if it still runs
};

}  // namespace spr
