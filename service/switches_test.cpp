/*
 * Checks ParseSwitches against a table of argument lists and the fields each should set. The rows
 * cover prefixes, letter case, user names that are refused and so land in unknown, and help or
 * version words that count only with a prefix.
 */
#include "service/switches.h"

#include <gtest/gtest.h>

namespace spr {
namespace {

TEST(SwitchesTest, AcceptsEachSpellingOfTheSwitches) {
  static const struct {
    std::vector<std::string> args;
    bool install, uninstall, silent;
    const char* unknown;
    // These defaults let a row stop after unknown or user when the remaining fields are empty or
    // false.
    const char* user = "";
    bool help = false, version = false;
  } kCases[] = {
      {{"INSTALL", "USER=sprawdzarka"}, true, false, false, "", "sprawdzarka"},
      {{"/install", "/user:spr_1"}, true, false, false, "", "spr_1"},
      {{"INSTALL", "USER=Root"}, true, false, false, "USER=Root"},
      {{"INSTALL", "USER=a b"}, true, false, false, "USER=a b"},
      {{"INSTALL", "USER=x\nExecStartPre=/bin/sh"},
       true,
       false,
       false,
       "USER=x\nExecStartPre=/bin/sh"},
      {{"INSTALL", "USER="}, true, false, false, "USER="},
      {{}, false, false, false, ""},
      {{"INSTALL"}, true, false, false, ""},
      {{"/install", "-Silent"}, true, false, true, ""},
      {{"--UNINSTALL", "/SILENT"}, false, true, true, ""},
      {{"uninstall"}, false, true, false, ""},
      {{"start"}, false, false, false, "start"},
      {{"///install"}, false, false, false, "///install"},
      {{"--help"}, false, false, false, "", "", true},
      {{"-h"}, false, false, false, "", "", true},
      {{"/?"}, false, false, false, "", "", true},
      {{"--Version"}, false, false, false, "", "", false, true},
      {{"help"}, false, false, false, "help"},  // only as an option
      {{"version"}, false, false, false, "version"},
  };
  for (const auto& c : kCases) {
    const Switches s = ParseSwitches(c.args);
    // Each failure message carries the row's first argument, or "(none)" when the row has no
    // arguments.
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(c.install, s.install) << what;
    EXPECT_EQ(c.uninstall, s.uninstall) << what;
    EXPECT_EQ(c.silent, s.silent) << what;
    // An empty "" here means no argument went unrecognised.
    EXPECT_EQ(c.unknown, s.unknown) << what;
    EXPECT_EQ(c.user, s.user) << what;
    EXPECT_EQ(c.help, s.help) << what;
    EXPECT_EQ(c.version, s.version) << what;
  }
}

}  // namespace
}  // namespace spr
