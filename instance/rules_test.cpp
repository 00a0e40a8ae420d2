/*
 * Checks rule evaluation, OS lists and the JSON form of rules. The evaluation cases are written as
 * JSON and go through the real codec, so the table also covers how repeated or unknown keys are
 * read. The remaining tests cover the host platform, the exact matching of OS lists, read errors
 * and a write-and-read round trip.
 */
#include "instance/rules.hpp"

#include <gtest/gtest.h>

#include "testing/reader_cases.hpp"

namespace korvel {
namespace {

// The streamed error is evaluated only when the check fails, so error() is not called on a good
// result.
std::vector<Rule> rules_of(std::string_view text) {
  auto rules = json_read<std::vector<Rule>>(text);
  EXPECT_TRUE(rules) << text << ": " << rules.error().display();
  return rules ? *rules : std::vector<Rule>{};
}

// One rule list and the answer expected for each of the two platforms.
struct RuleCase {
  const char* rules;
  bool windows;  // windows, x86_64
  bool linux;    // linux, x86_64
};

TEST(RulesAllowPlatform, TruthTable) {
  // An allow and a disallow for windows give the same answer in both orders, since a matching rule
  // with another action wins wherever it stands. The unread "version" key leaves its rule matching
  // by name alone. In the last row the later "x":false is kept; as "x" is not a known feature, the
  // rule matches, while keeping true would have made both answers false.
  const RuleCase cases[] = {
      {R"([])", false, false},
      {R"([{"action":"allow"}])", true, true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", true, true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"windows"}}])", false, true},
      {R"([{"action":"disallow","os":{"name":"windows"}},{"action":"allow"}])", false, true},
      {R"([{"action":"allow","os":{"name":"windows-arm64"}}])", false, false},
      {R"([{"action":"allow","os":{"name":"windows-x86_64"}}])", true, false},
      {R"([{"action":"allow","os":{"name":"linux-x86_64"}}])", false, true},
      {R"([{"action":"allow","os":{"name":"windows","arch":"x86_64"}}])", true, false},
      {R"([{"action":"allow","os":{"name":"windows","arch":"x86"}}])", false, false},
      {R"([{"action":"allow","os":{"arch":"x86"}}])", false, false},
      {R"([{"action":"allow","os":{}}])", true, true},
      {R"([{"action":"allow","os":{"name":"Windows"}}])", false, false},
      {R"([{"action":"allow","os":{"name":"linux"}}])", false, true},
      {R"([{"action":"allow","os":{"name":"osx"}}])", false, false},
      {R"([{"action":"allow","features":{"has_custom_resolution":true}}])", true, true},
      {R"([{"action":"allow","features":{"has_custom_resolution":false}}])", false, false},
      {R"([{"action":"allow","features":{"is_demo_user":true}}])", false, false},
      {R"([{"action":"allow","features":{"is_demo_user":false}}])", true, true},
      {R"([{"action":"allow","features":{}}])", true, true},
      {R"([{"action":"Allow"}])", false, false},
      {R"([{"action":"allow"},{"action":"Allow"}])", false, false},
      {R"([{"action":""}])", false, false},
      // The rule pair of the per-native libraries for Windows on ARM.
      {R"([{"action":"allow","os":{"name":"windows"}},{"action":"allow","os":{"name":"windows-arm64"}}])",
       true, false},
      {R"([{"action":"allow","os":{"name":"windows","version":"^10\\."}}])", true, false},
      {R"([{"action":"allow","features":{"x":true,"x":false}}])", true, true},
  };
  for (const auto& c : cases) {
    auto rules = rules_of(c.rules);
    EXPECT_EQ(rules_allow_platform(rules, GamePlatform::windows_x86_64()), c.windows) << c.rules;
    EXPECT_EQ(rules_allow_platform(rules, GamePlatform::linux_x86_64()), c.linux) << c.rules;
  }
}

// Holds only when the tests run on x86_64 Linux, as the host platform is compared with that fixed
// value.
TEST(RulesAllowPlatform, HostIsLinuxWithColonClasspath) {
  EXPECT_EQ(host_game_platform(), GamePlatform::linux_x86_64());
  EXPECT_EQ(host_game_platform().classpath_separator(), ":");
  EXPECT_EQ(GamePlatform::windows_x86_64().classpath_separator(), ";");
}

TEST(OsList, IncludesWindowsOrPlatform) {
  using L = std::vector<std::string>;
  // An empty list means no restriction, so it includes every OS.
  EXPECT_TRUE(os_list_includes_windows(L{}));
  EXPECT_TRUE(os_list_includes_windows(L{"linux", "windows"}));
  // Names are compared exactly, so the capital letter is enough to miss.
  EXPECT_FALSE(os_list_includes_windows(L{"Windows"}));
  EXPECT_FALSE(os_list_includes_windows(L{"osx", "linux"}));
  EXPECT_TRUE(os_list_includes_platform(L{"osx", "linux"}, GamePlatform::linux_x86_64()));
  EXPECT_FALSE(os_list_includes_platform(L{"windows"}, GamePlatform::linux_x86_64()));
}

TEST(RuleJson, ReadErrors) {
  // A repeated key is an error for the fields of Rule and Os, unlike in a features object, where
  // the later value wins. The array form must give every element, so ["allow"] fails with one of
  // three even though os and features are optional in the object form.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"os":{"name":"osx"}}])", "missing field `action`"},
      {R"([{"action":"allow","action":"allow"}])", "duplicate field `action`"},
      {R"([{"action":null}])", "invalid type: null, expected a string"},
      {R"([["allow"]])", "invalid length 1, expected struct Rule with 3 elements"},
      {R"([{"action":"allow","os":["windows"]}])",
       "invalid length 1, expected struct Os with 2 elements"},
      {R"([{"action":"allow","os":{"name":"a","name":"b"}}])", "duplicate field `name`"},
      {R"([{"action":"allow","features":{"a":1}}])",
       "invalid type: integer `1`, expected a boolean"},
  };
  testing::expect_reader_errors(cases, json_read<std::vector<Rule>>);
}

TEST(RuleJson, KeepsAbsentAndEmptyOsApart) {
  // The first rule has no os, the second an empty one, and the third uses the array form for both
  // the rule and its os. The unknown "extra" key is skipped, nested values included.
  auto rules = rules_of(
      R"([{"action":"allow","extra":[1,{}]},{"action":"allow","os":{}},["disallow",["osx",null],null]])");
  ASSERT_EQ(rules.size(), 3u);
  // Writing uses the object form whatever was read. An absent os becomes null, while an empty one
  // becomes an object of nulls.
  EXPECT_EQ(json_write(rules),
            R"([{"action":"allow","os":null,"features":null},)"
            R"({"action":"allow","os":{"name":null,"arch":null},"features":null},)"
            R"({"action":"disallow","os":{"name":"osx","arch":null},"features":null}])");
  // Reading the output back must keep that difference, because an empty optional and an Os without
  // fields do not compare equal.
  EXPECT_EQ(rules_of(json_write(rules)), rules);
}

}  // namespace
}  // namespace korvel
