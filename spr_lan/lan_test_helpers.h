// Test helpers for the checker network library: callbacks that record what
// the library hands to the service, and a small TCP client standing in for
// a checker. Header-only, for the test binaries.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "checkerlib/checker_library.h"
#include "platform/socket.h"
#include "spr_lan/config.h"
#include "spr_lan/testing_hooks.h"
#include "testing/environment.h"
#include "testing/temp_dir.h"

// The library's entry points, linked into the test binary from its objects.
extern "C" int32_t UruchomionoObslugeSprawdzarek(int32_t* startResult,
                                                 char* libraryBuffer,
                                                 QueryCallback onQuery,
                                                 int32_t status,
                                                 LogCallback onLog);
extern "C" void ZatrzymanieObslugiSprawdzarek();

namespace spr_lan::testing {

// Generous bound for waits on the library's threads; tests never sleep it
// out unless they fail.
inline constexpr int kWaitMs = 10000;

struct Call {
  std::string ip;
  std::string text;  // the code of a query, the message of a log line
};

// What the callbacks saw. The callbacks are plain C functions, so the
// record is process-wide.
class Recorder {
 public:
  static Recorder& Get() {
    static Recorder recorder;
    return recorder;
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mu_);
    queries_.clear();
    logs_.clear();
    answer_ = nullptr;
  }
  // Makes queries answer with answer(code) instead of "ANS:" + code; it
  // may block to hold a callback in progress.
  void SetAnswer(std::function<std::string(const std::string&)> answer) {
    std::lock_guard<std::mutex> lock(mu_);
    answer_ = std::move(answer);
  }
  std::vector<Call> Queries() {
    std::lock_guard<std::mutex> lock(mu_);
    return queries_;
  }
  std::vector<Call> Logs() {
    std::lock_guard<std::mutex> lock(mu_);
    return logs_;
  }
  // The log lines whose message contains `part`.
  std::vector<Call> LogsWith(const std::string& part) {
    std::vector<Call> found;
    for (const Call& call : Logs())
      if (call.text.find(part) != std::string::npos) found.push_back(call);
    return found;
  }
  // Waits until a query for `code` came.
  bool WaitForQuery(const std::string& code) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
      for (const Call& call : queries_)
        if (call.text == code) return true;
      return false;
    });
  }
  // Waits until a log message contains `part`; returns that line.
  bool WaitForLog(const std::string& part, Call* found = nullptr,
                  int wait_ms = kWaitMs) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] {
      for (const Call& call : logs_) {
        if (call.text.find(part) == std::string::npos) continue;
        if (found != nullptr) *found = call;
        return true;
      }
      return false;
    });
  }

  static int32_t OnQuery(const char* ip, const char* code, char* answer,
                         int32_t* number1, int32_t* number2, char* text2) {
    std::function<std::string(const std::string&)> answer_of;
    {
      std::lock_guard<std::mutex> lock(Get().mu_);
      Get().queries_.push_back({ip, code});
      answer_of = Get().answer_;
    }
    Get().cv_.notify_all();
    const std::string text =
        answer_of ? answer_of(code) : "ANS:" + std::string(code);
    std::memcpy(answer, text.c_str(), text.size() + 1);
    *number1 = 0;
    *number2 = 3;
    text2[0] = '\0';
    return 0;
  }

  static int32_t OnLog(const char* ip, int32_t, int32_t, const char* message) {
    {
      std::lock_guard<std::mutex> lock(Get().mu_);
      Get().logs_.push_back({ip, message});
    }
    Get().cv_.notify_all();
    return 0;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> queries_;
  std::vector<Call> logs_;
  std::function<std::string(const std::string&)> answer_;
};

// A checker's end of one TCP connection.
class TestClient {
 public:
  // Set before Connect: a small receive buffer, so that answers not read
  // soon fill the connection.
  int receive_buffer_bytes = 0;

  // Connects from `source` (an IPv4 address of this machine) when given.
  bool Connect(uint16_t port, const char* host = "127.0.0.1",
               const char* source = nullptr) {
    spr::Endpoint to;
    if (!spr::ParseIpAddress(host, &to.ip)) return false;
    to.port = port;
    spr::SocketOptions options;
    options.receive_buffer_bytes = receive_buffer_bytes;
    if (source != nullptr) {
      spr::Endpoint from;
      if (!spr::ParseIpAddress(source, &from.ip)) return false;
      options.source = from;
    }
    std::string error;
    return spr::ConnectTcp(to, options, kWaitMs, &socket_, &error);
  }

  // Takes over a connection accepted by the test.
  void Adopt(spr::Socket socket) { socket_ = std::move(socket); }

  bool Send(const std::string& bytes) {
    return spr::SendAll(socket_.handle(), bytes.data(), bytes.size(), kWaitMs);
  }

  // Closes the connection with a reset instead of an orderly end.
  void Abort() { spr::AbortSocket(&socket_); }

  // The next answer line without its CR LF; "<timeout>" or "<closed>"
  // when none comes.
  std::string ReadLine() {
    for (;;) {
      const size_t end = pending_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        return line;
      }
      const int got = ReadSome();
      if (got == 0) return "<closed>";
      if (got < 0) return "<timeout>";
    }
  }

  // The next `count` bytes as they came; fewer when the connection ends
  // or nothing comes in time.
  std::string ReadBytes(size_t count) {
    while (pending_.size() < count && ReadSome() > 0) {
    }
    std::string bytes = pending_.substr(0, count);
    pending_.erase(0, bytes.size());
    return bytes;
  }

  // Whether the library closes the connection (bytes sent before that
  // are skipped).
  bool WaitClosed() {
    for (;;) {
      const int got = ReadSome();
      if (got == 0) return true;
      if (got < 0) return false;
    }
  }

 private:
  // Bytes read into pending_; 0 at the end of the stream, -1 on timeout.
  int ReadSome() {
    char buffer[1024];
    const int64_t got =
        spr::ReceiveWithin(socket_.handle(), buffer, sizeof buffer, kWaitMs);
    if (got < 0) return got == spr::kWouldBlock ? -1 : 0;
    pending_.append(buffer, static_cast<size_t>(got));
    return static_cast<int>(got);
  }

  spr::Socket socket_;
  std::string pending_;
};

// A socket listening on 127.0.0.1, so that the library cannot bind there.
class PortTaker {
 public:
  PortTaker() {
    std::string error;
    spr::Endpoint at{spr::IpAddress::LoopbackV4(), 0};
    if (spr::ListenTcp(at, &socket_, &error) == spr::OpenStatus::kOpen &&
        spr::LocalEndpoint(socket_.handle(), &at))
      port_ = at.port;
  }
  uint16_t port() const { return port_; }

 private:
  spr::Socket socket_;
  uint16_t port_ = 0;
};

// Holds the query for "HOLD" in its callback until the test lets it go,
// while the library's stop runs on a thread of its own.
class StopDuringACallback {
 public:
  StopDuringACallback() {
    Recorder::Get().SetAnswer([this](const std::string& code) {
      if (code == "HOLD") {
        released_.wait();
        returned_before_answer_ = stop_returned_.load();
      }
      return "ANS:" + code;
    });
  }
  ~StopDuringACallback() {
    if (stopper_.joinable()) ReleaseAndFinishStop();
  }

  void BeginStop() {
    stopper_ = std::thread([this] {
      ZatrzymanieObslugiSprawdzarek();
      stop_returned_ = true;
    });
  }
  bool stop_returned() const { return stop_returned_; }
  // Lets the callback end and waits for the stop; whether the stop waited
  // for the callback.
  bool ReleaseAndFinishStop() {
    release_.set_value();
    stopper_.join();
    return !returned_before_answer_;
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> stop_returned_{false};
  std::atomic<bool> returned_before_answer_{false};
  std::thread stopper_;
};

// Resident memory of this process in kB.
inline int64_t ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return 0;
}

// Calls `done` until it holds or the hang guard passes.
inline bool WaitUntil(const std::function<bool()>& done) {
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The library started in this process with the recording callbacks and an
// spr_lan.ini of the test's own; stopped at the end of the test.
class LanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Recorder::Get().Reset();
    spr::UnsetEnv(kListenEnvVar);
    SetIniPathForTesting(dir_.File(kIniFileName));
  }
  void TearDown() override {
    ZatrzymanieObslugiSprawdzarek();
    SetClockForTesting(nullptr);
  }

  // Starts the library with `ini` as its spr_lan.ini (listening on a free
  // port of 127.0.0.1 unless `ini` says where); its StartResult.
  int32_t Start(const std::string& ini = "") {
    const bool has_listen = ini.rfind("listen", 0) == 0 ||
                            ini.find("\nlisten") != std::string::npos;
    spr::WriteWholeFile(dir_.File(kIniFileName),
                        (has_listen ? "" : "listen=127.0.0.1:0\n") + ini);
    int32_t result = -99;
    char buffer[kLibraryBufferBytes] = {};
    UruchomionoObslugeSprawdzarek(&result, buffer, &Recorder::OnQuery,
                                  kStatusStartPending, &Recorder::OnLog);
    port_ = BoundPortForTesting();
    if (result != kStartListening)
      for (const Call& call : Recorder::Get().LogsWith("spr_lan not started"))
        std::printf("%s\n", call.text.c_str());  // why, for a failing test
    return result;
  }

  // A checker that is connected and has had one answer, so the library
  // counts its connection.
  std::unique_ptr<TestClient> Served(const char* source = nullptr,
                                     const char* host = "127.0.0.1") {
    auto client = std::make_unique<TestClient>();
    const std::string code = "HELLO" + std::to_string(++hellos_);
    EXPECT_TRUE(client->Connect(port_, host, source));
    EXPECT_TRUE(client->Send(code + "\r\n"));
    EXPECT_EQ("ANS:" + code, client->ReadLine());
    return client;
  }

  spr::TempDir dir_;
  uint16_t port_ = 0;
  int hellos_ = 0;
};

}  // namespace spr_lan::testing
