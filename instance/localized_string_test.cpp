/*
 * Checks which text a LocalizedString gives for a locale and how trim_white_space cuts the ends of
 * a string. The table pins the order of the search: the exact locale, the language before the
 * first separator, "en", then the first key of the map, with blank texts passed over. The last two
 * tests fix that the result points into the stored text and that bytes which are not white space
 * stay untouched.
 */
#include "instance/localized_string.hpp"
#include "utils/text.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using Map = LocalizedString::ByLocale;

struct ResolveCase {
  const char* label;
  LocalizedString value;
  const char* locale;
  // None when the map is empty or when trimming leaves nothing of the texts.
  std::optional<std::string_view> expected;
};

TEST(LocalizedStringResolve, Table) {
  // Keys are compared by byte, so "ru" comes before "uk" and "RU" before "ru". The locale "-x" has
  // an empty language part, and the key "" is not taken for it.
  const ResolveCase cases[] = {
      {"plain", LocalizedString("Name"), "ru", "Name"},
      {"plain trimmed", LocalizedString("  Name \t"), "en", "Name"},
      {"plain blank", LocalizedString(" \n "), "en", std::nullopt},
      {"plain unicode blanks", LocalizedString("\u00a0\u3000Name\u2028"), "en", "Name"},
      {"full locale", LocalizedString(Map{{"ru", "A"}, {"en", "B"}}), "ru", "A"},
      {"falls back to en", LocalizedString(Map{{"ru", "A"}, {"en", "B"}}), "de", "B"},
      {"first key without en", LocalizedString(Map{{"uk", "B"}, {"ru", "A"}}), "de", "A"},
      {"exact region", LocalizedString(Map{{"en", "E"}, {"en_US", "U"}}), "en_US", "U"},
      {"language of dash locale", LocalizedString(Map{{"en", "E"}, {"en_US", "U"}}), "en-GB", "E"},
      {"language of underscore locale", LocalizedString(Map{{"en", "E"}, {"en_US", "U"}}), "en_AU",
       "E"},
      {"language before first separator", LocalizedString(Map{{"pt", "P"}, {"en", "E"}}), "pt-BR_x",
       "P"},
      {"blank en skipped", LocalizedString(Map{{"en", "  "}, {"ru", "A"}}), "de", "A"},
      {"blank exact skipped", LocalizedString(Map{{"ru", " "}, {"en", "B"}}), "ru", "B"},
      {"empty language part", LocalizedString(Map{{"", "Empty"}, {"en", "E"}}), "-x", "E"},
      {"empty map", LocalizedString(Map{}), "en", std::nullopt},
      {"all blank", LocalizedString(Map{{"en", " "}, {"ru", "\t"}}), "ru", std::nullopt},
      {"case-sensitive keys", LocalizedString(Map{{"RU", "Upper"}, {"ru", "lower"}}), "de",
       "Upper"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.resolve(c.locale), c.expected) << c.label;
  }
}

TEST(LocalizedStringResolve, ReturnsViewIntoStoredText) {
  LocalizedString s(Map{{"en", " Hello "}});
  auto got = s.resolve("en");
  ASSERT_TRUE(got);
  const auto& stored = s.as_by_locale()->at("en");
  // The stored text keeps its leading blank, so the view starts one byte in. A trimmed copy would
  // have another address.
  EXPECT_EQ(got->data(), stored.data() + 1);
}

TEST(TrimUnicodeWhitespace, KeepsInnerAndMalformedBytes) {
  EXPECT_EQ(trim_white_space(" a b "), "a b");
  // The byte 0xff is never valid in UTF-8; it stays, which makes the blank after it an inner one.
  EXPECT_EQ(trim_white_space("\xff a"), "\xff a");
  EXPECT_EQ(trim_white_space("\u2009"), "");
  EXPECT_EQ(trim_white_space("\u00e9"), "\u00e9");
}

}  // namespace
}  // namespace korvel
