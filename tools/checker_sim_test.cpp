// checker-sim as a process against the real checker network library,
// started in this process with the recording callbacks of its own tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "checkerlib/checker_library.h"
#include "platform/process.h"
#include "spr_lan/lan_test_helpers.h"
#include "spr_lan/testing_hooks.h"
#include "testing/environment.h"
#include "testing/free_port.h"
#include "testing/temp_dir.h"

namespace spr_tools {
namespace {

using spr_lan::testing::Recorder;

#if defined(_WIN32)
// SPR_BIN_DIR is a build-time macro; Run also passes this path to shell commands as $SIM.
const std::string kSim = std::string(SPR_BIN_DIR) + "/checker-sim.exe";
#else
const std::string kSim = std::string(SPR_BIN_DIR) + "/checker-sim";
#endif

class CheckerSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting the recorder keeps each test to its own queries and answers.
    Recorder::Get().Reset();
    spr::UnsetEnv("SPR_LAN_LISTEN");
    // Port 0 in the ini file makes the library listen on a free loopback port; the ini path is set
    // before the library starts so the library reads it.
    spr::WriteWholeFile(dir_.File("spr_lan.ini"), "listen=127.0.0.1:0\n");
    spr_lan::SetIniPathForTesting(dir_.File("spr_lan.ini"));
    // With -99 preset, a result the library never writes fails the ASSERT below.
    int32_t result = -99;
    char buffer[kLibraryBufferBytes] = {};
    UruchomionoObslugeSprawdzarek(&result, buffer, &Recorder::OnQuery,
                                  kStatusStartPending, &Recorder::OnLog);
    ASSERT_EQ(kStartListening, result);
    // The real port is known only after the library has bound its socket.
    port_ = spr_lan::BoundPortForTesting();
  }
  // Stopping the library here lets the next SetUp start it again.
  void TearDown() override { ZatrzymanieObslugiSprawdzarek(); }

  // Runs checker-sim with `args` (through the shell when `shell` is set:
  // args[0] is then the command line, $SIM the emulator). Its exit code;
  // *output is what it wrote to standard output and error.
  int Run(const std::vector<std::string>& args, std::string* output,
          const std::vector<std::pair<std::string, std::string>>& env = {},
          bool shell = false) {
    std::vector<std::string> argv;
    if (shell) {
      argv = {"/bin/sh", "-c", args.at(0)};
    } else {
      argv = {kSim};
      argv.insert(argv.end(), args.begin(), args.end());
    }
    // SIM is added to every run, so a shell command line can name the emulator as "$SIM".
    auto all_env = env;
    all_env.push_back({"SIM", kSim});
    std::string err;
    // Each run writes to its own file, numbered by runs_, so a second Run in one test never reads
    // an earlier output.
    const std::string out_path = dir_.File("out" + std::to_string(runs_++));
    auto sim = spr::ChildProcess::Start(argv, all_env, {"SPR_LAN_LISTEN"},
                                        out_path, &err);
    EXPECT_TRUE(sim) << err;
    if (!sim) return -1;
    int code = -1;
    // The wait is bounded at 30000 ms; if the process has not ended by then, code stays -1.
    EXPECT_TRUE(sim->Wait(30000, &code)) << "checker-sim did not end";
    *output = spr::ReadTextFile(out_path);  // CR LF on Windows
    return code;
  }

  std::string Port() const { return std::to_string(port_); }

  spr::TempDir dir_;
  uint16_t port_ = 0;
  int runs_ = 0;
};

// The not-found and found layouts, in CP852 (0x88 is ł, 0x9D Ł, 0xBD Ż).
std::string AnswerFor(const std::string& code) {
  if (code == "5901234123457")
    return "\xBD\xE0\x9DW \x9D"
           "ACIATY        CENA:       12,99 z\x88";
  // The not-found layout puts the code right-aligned in 16 columns and adds four spaces, so a
  // 13-digit code such as "2901234012345" gets 3 leading spaces and fills the lower 20-byte line.
  return "BRAK TOWARU O KODZIE" + std::string(16 - code.size(), ' ') + code +
         "    ";
}

TEST_F(CheckerSimTest, ShowsEachAnswerAsTheCheckersTwoLines) {
  Recorder::Get().SetAnswer(AnswerFor);
  std::string output;
  // The port comes from SPR_LAN_LISTEN, as in the demo.
  EXPECT_EQ(0, Run({"5901234123457", "2901234012345"}, &output,
                   {{"SPR_LAN_LISTEN", "127.0.0.1:" + Port()}}));
  // The output shows each answer split after 20 bytes and converted to UTF-8, one code after the
  // other.
  EXPECT_EQ(
      "ŻÓŁW ŁACIATY        \nCENA:       12,99 zł\n"
      "BRAK TOWARU O KODZIE\n   2901234012345    \n",
      output);
  const auto queries = Recorder::Get().Queries();
  ASSERT_EQ(2u, queries.size());
  EXPECT_EQ("127.0.0.1", queries[0].ip);
  EXPECT_EQ("5901234123457", queries[0].text);
}

TEST_F(CheckerSimTest, RawPrintsTheAnswersBytes) {
  Recorder::Get().SetAnswer(AnswerFor);
  std::string output;
  // With --raw the answer's bytes come out unconverted, followed by a newline.
  EXPECT_EQ(0, Run({"--raw", "--port", Port(), "5901234123457"}, &output));
  EXPECT_EQ(AnswerFor("5901234123457") + "\n", output);
}

TEST_F(CheckerSimTest,
       ReadsCodesFromStandardInputAndSkipsWhatTheServiceWouldDrop) {
#if defined(_WIN32)
  GTEST_SKIP() << "feeds standard input through /bin/sh";
#endif
  std::string output;
  // This is 65 bytes, one more than the 64 the emulator sends.
  const std::string too_long(65, '9');
  // The piped input has a CR LF line, an empty line, the long line and "222". The CR is dropped,
  // the empty line is skipped, the long line is reported, and the exit code is 1.
  EXPECT_EQ(1, Run({"printf '111\\r\\n\\n" + too_long +
                    "\\n222\\n' | "
                    "\"$SIM\" --raw --port " +
                    Port()},
                   &output, {}, /*shell=*/true));
  EXPECT_EQ("ANS:111\nchecker-sim: '" + too_long +
                "' not sent: longer than 64 bytes\nANS:222\n",
            output);
  // Only two queries reached the library, so neither the empty line nor the long one was ever
  // sent.
  const auto queries = Recorder::Get().Queries();
  ASSERT_EQ(2u, queries.size());
  EXPECT_EQ("111", queries[0].text);
  EXPECT_EQ("222", queries[1].text);
}

TEST_F(CheckerSimTest, SaysInOneLineWhenItCannotConnect) {
  std::string output;
  // The port is free, so nothing listens there and the connection is refused.
  const std::string port = std::to_string(spr::FindFreeTcpPort());
  EXPECT_NE(0, Run({"--port", port, "1"}, &output));
  // A position of 0 means the message opens the output, and the single newline counted below makes
  // it one line.
  EXPECT_EQ(0, output.find("checker-sim: cannot connect to 127.0.0.1:" + port))
      << output;
  EXPECT_EQ(1, std::count(output.begin(), output.end(), '\n')) << output;
}

TEST_F(CheckerSimTest, SaysInOneLineWhenTheAnswerDoesNotCome) {
  std::promise<void> release;
  // The future is shared because the answer lambda is copied, and a shared_future can be copied.
  // The wait blocks the library's answer until checker-sim has given up.
  std::shared_future<void> released = release.get_future().share();
  Recorder::Get().SetAnswer([released](const std::string&) {
    released.wait();
    return std::string("LATE");
  });
  std::string output;
  // With "--timeout 1", checker-sim waits 1 second for the answer.
  EXPECT_NE(0, Run({"--port", Port(), "--timeout", "1", "1"}, &output));
  // The answer is released only after Run returns, so the blocked callback can finish before
  // TearDown stops the library.
  release.set_value();
  EXPECT_EQ("checker-sim: no answer to '1' from 127.0.0.1:" + Port() +
                " (connection closed, or nothing within 1 s)\n",
            output);
}

}  // namespace
}  // namespace spr_tools
