/*
 * Checks ParseSimOptions, CodeProblem and the version text with tables of cases. Each row holds a
 * command line (and, in the first table, a SPR_LAN_LISTEN value) together with either the fields
 * it should produce or a piece of the reason its rejection should give. Each loop parses into a
 * fresh SimOptions and std::string, so no row can see another row's results. A `where` string
 * built from the row's arguments labels every failure message. Valid() is the shared helper for
 * command lines that must parse.
 */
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
    // The environment value is added only when it is not null, because building a std::string from
    // a null char pointer is undefined.
    const std::string where =
        ::testing::PrintToString(c.args) + " " +
        (c.listen_env != nullptr ? c.listen_env : "(unset)");
    SimOptions options;
    std::string error;
    // This is ASSERT rather than EXPECT, so a failed parse ends the whole test, and the field
    // checks never compare a half-parsed result.
    ASSERT_TRUE(ParseSimOptions(c.args, c.listen_env, &options, &error))
        << where << ": " << error;
    EXPECT_EQ(c.host, options.host) << where;
    EXPECT_EQ(c.port, options.port) << where;
    EXPECT_EQ(c.timeout_seconds, options.timeout_seconds) << where;
    EXPECT_EQ(c.raw, options.raw) << where;
    EXPECT_EQ(c.codes, options.codes) << where;
  }
}

// Each reason is matched as a substring of the error, so the words around it may change. The rows
// include 0, 65536 and "9x" for ports, empty values, --udp with --wait-for-server, --prefix with
// --no-prefix, terminal options used with --discover, and an unsupported screen size and code
// page.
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
      {{"--wait-for-server", "0"}, "--wait-for-server must be"},
      {{"--answer-port", "x"}, "--answer-port must be"},
      {{"--discovery-port"}, "--discovery-port needs a value"},
      {{"--udp", "--wait-for-server", "9101"}, "choose one"},
      {{"--prefix", "F", "--no-prefix"}, "contradict"},
      {{"--prefix", ""}, "--prefix needs a value"},
      {{"--prefix", "F\n"}, "printable ASCII"},
      {{"--source", ""}, "--source needs a value"},
      {{"--discoverable", ""}, "--discoverable needs a value"},
      {{"--discover", "10.0.0.1", "10.0.0.2"}, "one ADDRESS at most"},
      {{"--discover", "--udp"}, "--udp is a terminal's option"},
      {{"--tag", "T:", "--discover"}, "--tag is a terminal's option"},
      {{"--screen", "240x64"}, "--screen must be 128x64, 240x128 or 320x240"},
      {{"--codepage", "latin2"}, "--codepage must be cp852, cp1250"},
      {{"--discover", "--screen", "128x64"}, "--screen is a terminal's"},
  };
  for (const auto& c : kCases) {
    SimOptions options;
    std::string error;
    // With a null environment, every rejection here comes from the arguments alone.
    EXPECT_FALSE(ParseSimOptions(c.args, nullptr, &options, &error))
        << ::testing::PrintToString(c.args);
    EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
  }
}

// Parses `args`, which must be a valid command line.
SimOptions Valid(const std::vector<std::string>& args) {
  SimOptions options;
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value. A
  // failure is recorded and the options are still returned, so the caller's checks keep running.
  EXPECT_TRUE(ParseSimOptions(args, nullptr, &options, &error))
      << ::testing::PrintToString(args) << ": " << error;
  return options;
}

// Any terminal option alone switches the mode to kTerminal, not only --terminal. By default the
// transport is a TCP client, answer_port is 9000 and server_port is 0. An empty --tag is accepted
// and leaves the form unchanged, unlike an empty --prefix, which the rejection table refuses.
TEST(SimOptionsTest, TerminalOptionsMakeATerminal) {
  const struct {
    std::vector<std::string> args;
    Transport transport;
    ScanForm form;
    int server_port;
    int answer_port;
  } kCases[] = {
      {{"--terminal"}, Transport::kTcpClient, {}, 0, 9000},
      {{"--wait-for-server", "9101"}, Transport::kTcpServer, {}, 9101, 9000},
      {{"--udp"}, Transport::kUdp, {}, 0, 9000},
      {{"--udp", "--answer-port", "9555"}, Transport::kUdp, {}, 0, 9555},
      {{"--prefix", "P"}, Transport::kTcpClient, {true, "P", ""}, 0, 9000},
      {{"--no-prefix", "--tag", "EI1:"},
       Transport::kTcpClient,
       {false, "", "EI1:"},
       0,
       9000},
      {{"--tag", ""}, Transport::kTcpClient, {}, 0, 9000},
  };
  for (const auto& c : kCases) {
    const std::string where = ::testing::PrintToString(c.args);
    const SimOptions options = Valid(c.args);
    EXPECT_EQ(SimMode::kTerminal, options.mode) << where;
    EXPECT_EQ(c.transport, options.transport) << where;
    EXPECT_EQ(c.form.with_prefix, options.form.with_prefix) << where;
    EXPECT_EQ(c.form.prefix, options.form.prefix) << where;
    EXPECT_EQ(c.form.tag, options.form.tag) << where;
    EXPECT_EQ(c.server_port, options.server_port) << where;
    EXPECT_EQ(c.answer_port, options.answer_port) << where;
  }

  SimOptions options;
  std::string error;
  ASSERT_TRUE(ParseSimOptions({"--discoverable", "127.0.0.7", "--source",
                               "127.0.0.8", "--discovery-port", "19300"},
                              nullptr, &options, &error));
  EXPECT_EQ(SimMode::kTerminal, options.mode);
  EXPECT_EQ("127.0.0.7", options.discoverable);
  EXPECT_EQ("127.0.0.8", options.source);
  EXPECT_EQ(19300, options.discovery_port);

  // The screen and the code page.
  options = Valid({"--screen", "128x64", "--codepage", "utf-8"});
  EXPECT_EQ(SimMode::kTerminal, options.mode);
  EXPECT_EQ(128, options.screen.width);
  EXPECT_TRUE(options.screen.older);
  EXPECT_EQ(TerminalCodePage::kUtf8, options.code_page);
  options = Valid({"--terminal"});
  EXPECT_EQ(240, options.screen.width);
  EXPECT_EQ(128, options.screen.height);
  EXPECT_EQ(TerminalCodePage::kCp852, options.code_page);

  // Without a terminal's option it stays the line protocol's checker.
  ASSERT_TRUE(ParseSimOptions({"--raw", "1"}, nullptr, &options, &error));
  EXPECT_EQ(SimMode::kLine, options.mode);
}

// In discover mode the timeout defaults to 3 rather than 5, and the discovery port defaults to
// 19200. A bare word becomes the discovery address even when it comes before --discover, and it is
// never taken as a code.
TEST(SimOptionsTest, DiscoverTakesAnAddressAndItsOwnTimeout) {
  const struct {
    std::vector<std::string> args;
    std::string address;
    int timeout_seconds;
    int discovery_port;
  } kCases[] = {
      {{"--discover"}, "", 3, 19200},
      {{"--discover", "192.168.1.255"}, "192.168.1.255", 3, 19200},
      {{"10.0.0.7", "--discover", "--timeout", "10"}, "10.0.0.7", 10, 19200},
      {{"--discover", "--discovery-port", "19300"}, "", 3, 19300},
  };
  for (const auto& c : kCases) {
    const std::string where = ::testing::PrintToString(c.args);
    const SimOptions options = Valid(c.args);
    EXPECT_EQ(SimMode::kDiscover, options.mode) << where;
    EXPECT_EQ(c.address, options.discover_address) << where;
    EXPECT_EQ(c.timeout_seconds, options.timeout_seconds) << where;
    EXPECT_EQ(c.discovery_port, options.discovery_port) << where;
    EXPECT_TRUE(options.codes.empty()) << where;
  }
}

TEST(SimOptionsTest, HelpAndVersion) {
  SimOptions options;
  std::string error;
  // Only --version is parsed, and the test checks both the flag and the exact text VersionText
  // builds from ProgramVersion.
  ASSERT_TRUE(ParseSimOptions({"--version"}, nullptr, &options, &error));
  EXPECT_TRUE(options.version);
  EXPECT_EQ("checker-sim " + ProgramVersion() + "\n", VersionText());
  // The version must not begin with a quote mark and must contain a dot, such as "1.0.0".
  EXPECT_NE('"', ProgramVersion().front());
  EXPECT_NE(std::string::npos, ProgramVersion().find('.'));
}

// Accepted codes are 1 to 64 bytes from space to tilde. Rejected ones are the empty code, 65
// bytes, a tab, DEL (0x7F), and the multi-byte UTF-8 of a non-ASCII letter.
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
