/*
 * Tests UUID generation against fixed values and bit patterns, and parsing against accepted and
 * refused spellings. Results are mostly compared as text, so to_string is exercised along with the
 * method under test.
 */
#include "utils/uuid.hpp"

#include <gtest/gtest.h>

#include <set>

namespace korvel {
namespace {

TEST(UuidTest, NameBasedMatchesIndependentValues) {
  // Values computed with another implementation of RFC 4122 version 3.
  struct Case {
    const Uuid& ns;
    std::string_view name;
    std::string_view expected;
  };
  // "abc" and " abc" differ only by a leading blank and must give different UUIDs: names are
  // hashed as they are, untrimmed.
  const Case cases[] = {
      {Uuid::kNamespaceDns, "abc", "5bd670ce-29c8-3369-a8a1-10ce44c7259e"},
      {Uuid::kNamespaceDns, " abc", "b1684110-d2af-35f6-9a19-6c7578e875bf"},
      {Uuid::kNamespaceDns, "Player", "39cda99e-2e3e-37ac-a3c8-32171388b3e5"},
      {Uuid::kNamespaceUrl, "korvel-launcher:offline-provider",
       "522c5e02-fdd9-3935-b5df-7ce039f0c827"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Uuid::new_v3(c.ns, c.name).to_string(), c.expected) << c.name;
  }
}

TEST(UuidTest, RandomIsVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    Uuid u = Uuid::new_v4();
    EXPECT_EQ(u.version(), 4);
    // The mask keeps the top two bits, which must read 10; the six below them are random.
    EXPECT_EQ(u.bytes()[8] & 0xC0, 0x80);
    seen.insert(u.to_string());
  }
  // With 122 random bits in each, a repeat among a hundred would point to a broken generator, not
  // to chance.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(UuidTest, ParsesTheUsualForms) {
  const std::string_view forms[] = {
      "5bd670ce-29c8-3369-a8a1-10ce44c7259e", "5BD670CE-29C8-3369-A8A1-10CE44C7259E",
      "5bd670ce29c83369a8a110ce44c7259e", "{5bd670ce-29c8-3369-a8a1-10ce44c7259e}",
      "urn:uuid:5bd670ce-29c8-3369-a8a1-10ce44c7259e"};
  for (auto f : forms) {
    auto u = Uuid::parse(f);
    // An assertion, because the next line dereferences the result.
    ASSERT_TRUE(u) << f;
    EXPECT_EQ(u->to_string(), "5bd670ce-29c8-3369-a8a1-10ce44c7259e");
  }
}

TEST(UuidTest, RejectsMalformedText) {
  // In order: empty, too short, one digit missing, a wrong separator, a non-hex digit, and an
  // opening brace without its partner, which stays on and makes 33 characters.
  const std::string_view bad[] = {"",
                                  "abc",
                                  "5bd670ce-29c8-3369-a8a1-10ce44c7259",
                                  "5bd670ce_29c8-3369-a8a1-10ce44c7259e",
                                  "zbd670ce-29c8-3369-a8a1-10ce44c7259e",
                                  "{5bd670ce29c83369a8a110ce44c7259e"};
  for (auto b : bad) EXPECT_FALSE(Uuid::parse(b)) << b;
}

}  // namespace
}  // namespace korvel
