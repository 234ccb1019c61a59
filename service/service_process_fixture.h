// The service as a process, the way systemd runs it: a copy of build/bin in
// a fresh folder, the real checker library (or a stand-in) beside it, a
// notification socket of the test's own, and queries over TCP.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/notify_socket.h"
#include "platform/process.h"
#include "platform/tcp_client.h"
#include "support/daily_log.h"
#include "testing/free_port.h"
#include "testing/temp_dir.h"

namespace spr {

inline const std::string kBin = SPR_BIN_DIR;
inline const std::string kTestLibs = SPR_TEST_DIR;

class ServiceProcessTest : public ::testing::Test {
 protected:
  // Copies the service (`program`, saved as sprawdzarka) and `library`
  // (saved as spr_lan.so) into the folder.
  void Install(const std::string& library,
               const std::string& program = kBin + "/sprawdzarka") {
    namespace fs = std::filesystem;
    fs::copy_file(program, dir_.File("sprawdzarka"));
    if (!library.empty()) fs::copy_file(library, dir_.File("spr_lan.so"));
  }

  void Start(std::vector<std::pair<std::string, std::string>> env = {}) {
    std::string err;
    notify_ = NotifySocket::Create(run_dir_.File("notify"), &err);
    ASSERT_TRUE(notify_) << err;
    env.push_back({"NOTIFY_SOCKET", notify_->path()});
    env.push_back({"SPR_LAN_LISTEN", "127.0.0.1:" + std::to_string(port_)});
    service_ = ChildProcess::Start({dir_.File("sprawdzarka")}, env, {},
                                   run_dir_.File("output.txt"), &err);
    ASSERT_TRUE(service_) << err;
  }

  // Waits for `wanted`; every notification on the way is kept in seen_.
  bool AwaitNotification(const std::string& wanted, int64_t timeout_ms) {
    std::string message;
    while (notify_->Receive(&message, timeout_ms)) {
      seen_ += message + "\n";
      if (message == wanted) return true;
    }
    return false;
  }

  int AwaitExit(int64_t timeout_ms = 30000) {
    int code = -1;
    EXPECT_TRUE(service_->Wait(timeout_ms, &code)) << "the service did not end";
    return code;
  }

  std::string Log() {
    return ReadWholeFile(
        DailyLog(Clock::System(), dir_.path()).PathFor(Clock::System().Now()));
  }

  // Polls the log until it holds `text`; false after `timeout_ms`.
  bool AwaitLogLine(const std::string& text, int64_t timeout_ms) {
    Clock& clock = Clock::System();
    const int64_t deadline = clock.MonotonicMs() + timeout_ms;
    while (Log().find(text) == std::string::npos) {
      if (clock.MonotonicMs() > deadline || !service_->running()) return false;
      clock.SleepMs(2);
    }
    return true;
  }

  // Polls the file at `path` until it holds exactly `text` (a price file
  // remembered in last_date.txt when the log cannot say so); false after
  // `timeout_ms`.
  bool AwaitFileText(const std::string& path, const std::string& text,
                     int64_t timeout_ms) {
    Clock& clock = Clock::System();
    const int64_t deadline = clock.MonotonicMs() + timeout_ms;
    while (ReadWholeFile(path) != text) {
      if (clock.MonotonicMs() > deadline || !service_->running()) return false;
      clock.SleepMs(2);
    }
    return true;
  }

  std::string Query(const std::string& code) {
    std::string err, answer;
    auto client = TcpClient::Connect("127.0.0.1", port_, &err);
    EXPECT_TRUE(client) << err;
    if (!client) return "";
    EXPECT_TRUE(client->Send(code + "\r\n"));
    EXPECT_TRUE(client->ReadLine(&answer, 10000));
    return answer;
  }

  // The answer to `code` once the import that ran or just ended has
  // cleared its flag: the flag goes down after the import's last line.
  std::string QueryAfterImport(const std::string& code) {
    Clock& clock = Clock::System();
    const int64_t deadline = clock.MonotonicMs() + 10000;
    std::string answer = Query(code);
    while (answer == "   *** IMPORT ***   SPROBUJ POZNIEJ     " &&
           clock.MonotonicMs() < deadline) {
      clock.SleepMs(2);
      answer = Query(code);
    }
    return answer;
  }

  TempDir dir_;      // the service's folder
  TempDir run_dir_;  // the test's own: notification socket, output
  const int port_ = FindFreeTcpPort();
  std::unique_ptr<NotifySocket> notify_;
  std::unique_ptr<ChildProcess> service_;
  std::string seen_;
};

}  // namespace spr
