/*
 * Tests ImpliedPrefix on digit counts of 7, 8, 11, 12, 13 and 14 and on codes that are not all
 * digits. Tests ScanMessage with each mix of tag, given prefix and no prefix.
 */
#include "tools/scan_message.h"

#include <gtest/gtest.h>

namespace spr_tools {
namespace {

TEST(ScanMessageTest, ThePrefixFollowsTheCodesForm) {
  const struct {
    const char* code;
    const char* prefix;
  } kCases[] = {
      {"5901234123457", "F"},  {"59012341", "FF"},
      {"012345678905", "A"},   {"590123412345", "A"},
      {"590123412345A", "#"},  {"59012341234", "#"},  // 11 digits
      {"59012341234578", "#"}, {"5901234", "#"},      // 14 and 7
      {"ABC-123", "#"},        {"", "#"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.prefix, ImpliedPrefix(c.code)) << c.code;
}

TEST(ScanMessageTest, TagPrefixCodeAndLineFeed) {
  const struct {
    ScanForm form;
    const char* code;
    const char* message;
  } kCases[] = {
      {{}, "5901234123457", "F5901234123457\n"},
      {{}, "59012341", "FF59012341\n"},
      {{true, "P", ""}, "5901234123457", "P5901234123457\n"},
      {{false, "", ""}, "5901234123457", "5901234123457\n"},
      {{true, "", "EI0123456RW:"}, "59012341", "EI0123456RW:FF59012341\n"},
      {{false, "", "T1:"}, "42", "T1:42\n"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.message, ScanMessage(c.form, c.code)) << c.message;
}

}  // namespace
}  // namespace spr_tools
