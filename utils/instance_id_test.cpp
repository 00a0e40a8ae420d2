/*
 * Exercises the id helpers from both ends: what display names turn into, and which ids pass
 * validation. The table-driven tests attach the input to each failure, so a broken row names
 * itself. Derivation and validation are tested apart because a derived id need not be valid:
 * "1-20-pack" is an expected slug, yet an id beginning with a digit is rejected.
 */
#include "utils/instance_id.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(InstanceIdTest, DerivesSlugFromDisplayName) {
  // Separators and dropped characters differ: in "a!b" the "!" vanishes and its neighbours join,
  // while in "a - _ . b" the whole run shrinks to one "-".
  const std::pair<const char*, const char*> cases[] = {
      {"My Pack 2", "my-pack-2"},
      {"  Hello, World!  ", "hello-world"},
      {"a - _ . b", "a-b"},
      {"...abc...", "abc"},
      {"a!b", "ab"},
      {"a!-!b", "a-b"},
      {"___", "instance"},
      {"!!!", "instance"},
      {"", "instance"},
      {"1.20 Pack", "1-20-pack"},
      {"Мой сервер", "moi-server"},
      {"Жёлтая заря", "zhioltaia-zaria"},
      {"Straße Café", "strasse-cafe"},
      {"中文", "zhong-wen"},
      {"a\u2014b", "a-b"},
      {"a\u00a0b", "a-b"},
      {"\ufeffpack\ufffd\ufffe", "pack"},
      {"rocket \U0001F680 pack", "rocket-pack"},
      {"\u3000wide\u2003", "wide"},
      {"bad\xff\xfe"
       "bytes",
       "badbytes"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(instance_id_from_name(name, std::set<std::string>{}), expected) << name;
  }
}

// Case, punctuation and spaces survive this stage. The trailing space of "Zhong " is what parts
// the words in the slug "zhong-wen".
TEST(InstanceIdTest, TransliteratesToAscii) {
  const std::pair<const char*, const char*> cases[] = {
      {"é É", "e E"},
      {"ß", "ss"},
      {"Ж я ё", "Zh ia io"},
      {"中", "Zhong "},
      {"a\u2014b", "a--b"},
      {"\u00a0", " "},
      {"\ufeff\ufffd\ufffe", ""},
      {"x\U0001F600y", "xy"},
      {"plain ASCII!", "plain ASCII!"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(transliterate_to_ascii(text), expected) << text;
  }
}

TEST(InstanceIdTest, DerivedIdsAreMadeUnique) {
  std::set<std::string> taken = {"instance"};
  EXPECT_EQ(instance_id_from_name("!!!", taken), "instance-2");
  taken.insert("instance-2");
  EXPECT_EQ(instance_id_from_name("!!!", taken), "instance-3");
  EXPECT_EQ(unique_name("free", taken), "free");
  // The "instance" fallback belongs to the slug step; a free empty candidate comes back unchanged.
  EXPECT_EQ(unique_name("", taken), "");
  std::unordered_set<std::string> more = {"x", "x-2", "x-3"};
  EXPECT_EQ(unique_name("x", more), "x-4");
}

TEST(InstanceIdTest, DerivedIdsAreNotLengthLimited) {
  std::string name(100, 'a');
  EXPECT_EQ(instance_id_from_name(name, std::set<std::string>{}), name);
}

TEST(InstanceIdTest, Validates) {
  // "ж" takes two bytes in UTF-8, so 32 of them are exactly 64 bytes and fail only on the pattern,
  // while 33 make 66 and are too long. The limit counts bytes, not characters.
  std::string cyr32, cyr33;
  for (int i = 0; i < 32; ++i) cyr32 += "ж";
  cyr33 = cyr32 + "ж";
  using Kind = const char*;
  // A null kind marks a valid id. Seventy "A"s break both the length and the pattern rule, which
  // pins the length check as the earlier one.
  const std::pair<std::string, Kind> cases[] = {
      {"survival", nullptr},
      {"survival_2-b", nullptr},
      {"  survival  ", nullptr},
      {std::string(64, 'a'), nullptr},
      {"", "Empty"},
      {" \t\u3000", "Empty"},
      {std::string(65, 'a'), "TooLong"},
      {std::string(70, 'A'), "TooLong"},
      {cyr33, "TooLong"},
      {cyr32, "Invalid"},
      {"2fast", "Invalid"},
      {"Survival", "Invalid"},
      {"my pack", "Invalid"},
  };
  for (const auto& [id, kind] : cases) {
    auto r = validate_instance_id(id);
    if (kind == nullptr) {
      EXPECT_TRUE(r) << id;
    } else {
      // ASSERT leaves the test here, so error() is not read from a successful result.
      ASSERT_FALSE(r) << id;
      EXPECT_EQ(r.error().debug(false), kind) << id;
    }
  }
}

TEST(InstanceIdTest, ErrorTexts) {
  EXPECT_EQ(InstanceIdError(InstanceIdError::Empty{}).display(), "instance id is empty");
  EXPECT_EQ(InstanceIdError(InstanceIdError::TooLong{}).display(),
            "instance id is too long (max 64 characters)");
  EXPECT_EQ(fmt::format("invalid instance id '{}' in catalog {}: {}", "My Pack", "b",
                        validate_instance_id("My Pack").error()),
            "invalid instance id 'My Pack' in catalog b: instance id must start with a lowercase "
            "letter and contain only lowercase letters, digits, hyphens, and underscores");
}

TEST(InstanceIdTest, TrimsCharacter) {
  EXPECT_EQ(trim_char_both_ends("--a-b--", '-'), "a-b");
  EXPECT_EQ(trim_char_both_ends("----", '-'), "");
  EXPECT_EQ(trim_char_both_ends("x", '-'), "x");
}

}  // namespace
}  // namespace korvel
