#include "platform/firewall.h"

#include <gtest/gtest.h>

namespace spr {
namespace {

// The rules as netsh gets them: wine has no firewall to ask, so the text
// is what is checked.
TEST(FirewallTest, RulesAllowTheProgramInOnItsPortsUnderTheServicesName) {
  static const struct {
    const char* protocol;
    uint16_t port;
    const char* program;
    const char* expected;
  } kCases[] = {
      {"TCP", 9101, "C:\\Program Files (x86)\\Sprawdzarka\\sprawdzarka.exe",
       "advfirewall firewall add rule name=\"Service1\" dir=in action=allow "
       "protocol=TCP localport=9101 program=\"C:\\Program Files "
       "(x86)\\Sprawdzarka\\sprawdzarka.exe\" profile=any enable=yes "
       "description=\"TALOXSprawdzarka\""},
      // UTF-8 as the platform layer holds paths: "Sklep Łódź"
      {"UDP", 9102,
       "C:\\Sklep \xC5\x81\xC3\xB3"
       "d\xC5\xBA\\sprawdzarka.exe",
       "advfirewall firewall add rule name=\"Service1\" dir=in action=allow "
       "protocol=UDP localport=9102 program=\"C:\\Sklep \xC5\x81\xC3\xB3"
       "d\xC5\xBA\\sprawdzarka.exe\" profile=any enable=yes "
       "description=\"TALOXSprawdzarka\""},
      // A double quote cannot end a value early.
      {"TCP", 1, "C:\\a\"b.exe",
       "advfirewall firewall add rule name=\"Service1\" dir=in action=allow "
       "protocol=TCP localport=1 program=\"C:\\ab.exe\" profile=any "
       "enable=yes description=\"TALOXSprawdzarka\""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.expected,
              FirewallAddRuleArguments("Service1", "TALOXSprawdzarka",
                                       c.program, {c.protocol, c.port}));
  EXPECT_EQ("advfirewall firewall delete rule name=\"Service1\"",
            FirewallDeleteRulesArguments("Service1"));
}

}  // namespace
}  // namespace spr
