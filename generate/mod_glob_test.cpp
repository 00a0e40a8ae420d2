/*
 * Checks which names a compiled glob accepts and why a malformed glob is refused. Both tests walk
 * a table: the first needs every glob to compile and compares one match result per row, the second
 * needs compilation to fail and compares the whole error text.
 */
#include "generate/mod_glob.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(ModGlobTest, Matches) {
  const struct {
    std::string glob;
    std::string text;
    bool match;
  } cases[] = {
      {"*.jar", "alpha.jar", true},
      {"*.jar", "alpha.JAR", false},  // case-sensitive
      {"*", "", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"?.jar", "a.jar", true},
      {"?.jar", "ab.jar", false},
      {"?", "\xc3\xa9", true},  // one character, two bytes
      {"[ab]x", "bx", true},
      {"[ab]x", "cx", false},
      {"[a-c]x", "cx", true},
      {"[!a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"[]]x", "]x", true},  // a leading "]" is literal
      {"{alpha,beta}-*.jar", "beta-1.0.jar", true},
      {"{alpha,beta}-*.jar", "gamma-1.0.jar", false},
      {"x{,-fabric}.jar", "x.jar", true},
      {"{a,b}{c,d}", "bd", true},
      {"a\\b", "a\\b", true},  // a backslash is an ordinary character
      {"a\\*", "a\\xyz", true},
      {"a\\*", "a*", false},
  };
  for (const auto& c : cases) {
    auto glob = ModGlob::compile(c.glob);
    // The error is read only when the assertion fails, and that failure ends the test before the
    // result is dereferenced below.
    ASSERT_TRUE(glob) << c.glob << ": " << glob.error();
    EXPECT_EQ(glob->matches(c.text), c.match) << c.glob << " vs " << c.text;
  }
}

// "[]" counts as unclosed because a "]" right after the opening is a literal member, which leaves
// nothing to close the class.
TEST(ModGlobTest, Refused) {
  const struct {
    std::string glob;
    std::string message;
  } cases[] = {
      {"[abc", "unclosed character class; missing ']'"},
      {"[]", "unclosed character class; missing ']'"},
      {"{a,b", "unclosed alternate group; missing '}'"},
      {"{a,{b}}", "nested alternate groups are not allowed"},
      {"a}", "unopened alternate group; missing '{'"},
  };
  for (const auto& c : cases) {
    auto glob = ModGlob::compile(c.glob);
    // Ends the test if the glob compiles, since there would be no error to read on the next line.
    ASSERT_FALSE(glob) << c.glob;
    EXPECT_EQ(glob.error(), c.message) << c.glob;
  }
}

}  // namespace
}  // namespace korvel
