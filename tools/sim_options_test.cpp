#include "tools/sim_options.h"

#include <gtest/gtest.h>

namespace spr_tools {
namespace {

TEST(SimOptionsTest, ParsesTheCommandLineAndTheListenAddress) {
  const struct {
    std::vector<std::string> args;
    const char* listen_env;
    std::string host;
    int port;
    int timeout_seconds;
    bool raw;
    std::vector<std::string> codes;
  } kCases[] = {
      {{}, nullptr, "127.0.0.1", 9101, 5, false, {}},
      {{"590", "291"}, nullptr, "127.0.0.1", 9101, 5, false, {"590", "291"}},
      {{"--host", "10.1.2.3", "--port", "9200", "--raw", "1"},
       nullptr,
       "10.1.2.3",
       9200,
       5,
       true,
       {"1"}},
      {{"--timeout", "30", "1"}, nullptr, "127.0.0.1", 9101, 30, false, {"1"}},
      {{"--", "--raw", "-"},
       nullptr,
       "127.0.0.1",
       9101,
       5,
       false,
       {"--raw", "-"}},
      // SPR_LAN_LISTEN gives the defaults; every-interface hosts do not.
      {{}, "127.0.0.1:9555", "127.0.0.1", 9555, 5, false, {}},
      {{}, "0.0.0.0:9556", "127.0.0.1", 9556, 5, false, {}},
      {{}, "[::]:9557", "127.0.0.1", 9557, 5, false, {}},
      {{}, "[::1]:9558", "::1", 9558, 5, false, {}},
      {{}, "192.168.7.1:9559", "192.168.7.1", 9559, 5, false, {}},
      {{"--port", "9300"}, "127.0.0.1:9555", "127.0.0.1", 9300, 5, false, {}},
      // Malformed values are ignored.
      {{}, "", "127.0.0.1", 9101, 5, false, {}},
      {{}, "9555", "127.0.0.1", 9101, 5, false, {}},
      {{}, "127.0.0.1:", "127.0.0.1", 9101, 5, false, {}},
      {{}, "127.0.0.1:99999", "127.0.0.1", 9101, 5, false, {}},
      {{}, "[::1]9555", "127.0.0.1", 9101, 5, false, {}},
  };
  for (const auto& c : kCases) {
    const std::string where =
        ::testing::PrintToString(c.args) + " " +
        (c.listen_env != nullptr ? c.listen_env : "(unset)");
    SimOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimOptions(c.args, c.listen_env, &options, &error))
        << where << ": " << error;
    EXPECT_EQ(c.host, options.host) << where;
    EXPECT_EQ(c.port, options.port) << where;
    EXPECT_EQ(c.timeout_seconds, options.timeout_seconds) << where;
    EXPECT_EQ(c.raw, options.raw) << where;
    EXPECT_EQ(c.codes, options.codes) << where;
  }
}

TEST(SimOptionsTest, RejectsBadOptionsWithTheReason) {
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } kCases[] = {
      {{"--port"}, "--port needs a value"},
      {{"--port", "0"}, "--port must be"},
      {{"--port", "65536"}, "--port must be"},
      {{"--port", "9x"}, "--port must be"},
      {{"--host", ""}, "--host needs a value"},
      {{"--timeout", "0"}, "--timeout must be"},
      {{"--verbose"}, "unknown option '--verbose'"},
  };
  for (const auto& c : kCases) {
    SimOptions options;
    std::string error;
    EXPECT_FALSE(ParseSimOptions(c.args, nullptr, &options, &error))
        << ::testing::PrintToString(c.args);
    EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
  }
}

TEST(SimOptionsTest, TellsWhichCodesTheServiceWouldDrop) {
  EXPECT_EQ("", CodeProblem("5901234123457"));
  EXPECT_EQ("", CodeProblem(std::string(64, '7')));
  EXPECT_EQ("", CodeProblem("A b-~"));
  EXPECT_NE("", CodeProblem(""));
  EXPECT_NE("", CodeProblem(std::string(65, '7')));
  EXPECT_NE("", CodeProblem("12\t3"));
  EXPECT_NE("", CodeProblem("12\x7F"));
  EXPECT_NE("", CodeProblem("ż"));
}

}  // namespace
}  // namespace spr_tools
