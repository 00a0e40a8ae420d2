/*
 * Pins down tokenising, ordering, prefix matching and the loader version choices with small
 * literal inputs. Several tests loop over a table and stream the input into the assertion, so a
 * failure names the row it came from. Token lists are compared through their debug text, which
 * makes a wrong kind as visible as a wrong value.
 */
#include "generate/loader/version_tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

// The debug text carries the kind, so Number(5) and Text("5") cannot be mistaken for each other.
std::string render(const VersionTokens& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    if (!out.empty()) out += " ";
    out += t.debug();
  }
  return out;
}

TEST(VersionTokensTest, Tokenising) {
  // Covers separators at the start, at the end and doubled, each of which leaves an empty text
  // token. The two long digit runs sit on either side of the largest 64-bit value: the first is
  // still a number, the second falls back to text. The underscore is no separator, so "SNAPSHOT_x"
  // stays one text token.
  const struct {
    std::string_view text;
    std::string_view tokens;
  } cases[] = {
      {"1.2.3", "Number(1) Number(2) Number(3)"},
      {"1.20.1", "Number(1) Number(20) Number(1)"},
      {"21.0.0-beta", "Number(21) Number(0) Number(0) Beta"},
      {"1.20.1-rc1", "Number(1) Number(20) Number(1) Text(\"rc1\")"},
      {"25w14craftmine", "Text(\"25w14craftmine\")"},
      {".5", "Text(\"\") Number(5)"},
      {"1-", "Number(1) Text(\"\")"},
      {"1..2", "Number(1) Text(\"\") Number(2)"},
      {"1.20.", "Number(1) Number(20) Text(\"\")"},
      {"", "Text(\"\")"},
      {"1+build.7", "Number(1) Text(\"build\") Number(7)"},
      {"007", "Number(7)"},
      {"18446744073709551615", "Number(18446744073709551615)"},
      {"18446744073709551616", "Text(\"18446744073709551616\")"},
      {"ALPHA.alpha.Alpha1", "Alpha Alpha Text(\"Alpha1\")"},
      {"Beta-BETA-bEtA-beta1", "Beta Beta Beta Text(\"beta1\")"},
      {"SNAPSHOT_x.snapshot", "Text(\"SNAPSHOT_x\") Snapshot"},
      {"pre", "Text(\"pre\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(version_tokens(c.text)), c.tokens) << c.text;
}

TEST(VersionTokensTest, Ordering) {
  // Each text sorts strictly below the next.
  const std::vector<std::string> ascending = {
      "1.alpha", "1.beta", "1.snapshot", "1.B", "1.a", "1.rc1", "1.rc10", "1.rc2", "1.0",
  };
  // Checking neighbours is enough, as the order is transitive. "B" is below "a" because upper-case
  // bytes come first, and "rc10" is below "rc2" because texts compare by byte and not by the
  // number inside them.
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_TRUE(
        compare_version_tokens(version_tokens(ascending[i]), version_tokens(ascending[i + 1])) < 0)
        << ascending[i] << " < " << ascending[i + 1];
  }
  // A suffix makes a list longer and therefore greater, so "21.0.0-beta" ranks above "21.0.0".
  // "20.2.3-beta" still loses to "20.2.10", because 3 against 10 decides before the suffix is
  // reached.
  const struct {
    std::string_view a, b;
  } less[] = {{"21.0.0", "21.0.0-beta"}, {"20.2.3-beta", "20.2.10"}, {"1.9", "1.10"}};
  for (const auto& c : less) {
    EXPECT_TRUE(compare_version_tokens(version_tokens(c.a), version_tokens(c.b)) < 0) << c.a;
  }
  EXPECT_TRUE(compare_version_tokens(version_tokens("21.1.5"), version_tokens("21.01.5")) == 0);
  EXPECT_TRUE(compare_version_tokens(version_tokens("1.ALPHA"), version_tokens("1.alpha")) == 0);
}

TEST(VersionTokensTest, PrefixMatch) {
  // "21.10.3" begins with the characters "21.1" but must be rejected, since its second token is
  // 10. "21" is shorter than the prefix, and "21.beta" has another kind in second place.
  const std::vector<std::string> candidates = {"21.1.5",  "21.01.5", "21.10.3", "21.1",     "21",
                                               "21.beta", "21.1-rc", "21.1.X",  "21.1.beta"};
  std::vector<std::string> got;
  // The matcher keeps a pointer to candidates, which is why they are a named vector here and not a
  // temporary.
  auto matches = versions_with_prefix(candidates, version_tokens("21.1"));
  while (auto v = matches.next()) got.push_back(*v);
  EXPECT_EQ(got, (std::vector<std::string>{"21.1.5", "21.01.5", "21.1", "21.1-rc", "21.1.X",
                                           "21.1.beta"}));
  // Kinds must agree, texts are compared with their case.
  EXPECT_FALSE(version_starts_with(version_tokens("21.beta"), version_tokens("21.0")));
  // Case matters for plain texts, but not for keywords, which lose their spelling when tokenised.
  EXPECT_FALSE(version_starts_with(version_tokens("1.X"), version_tokens("1.x")));
  EXPECT_TRUE(version_starts_with(version_tokens("1.BETA.2"), version_tokens("1.beta")));
}

TEST(VersionTokensTest, NeoforgePrefix) {
  // Only a leading 1 is dropped, so "2.0" is padded to three tokens and keeps its 2. "1" is padded
  // to 1.0 and then leaves just 0.
  const struct {
    std::string_view game, prefix;
  } cases[] = {
      {"1.20.1", "20.1"},   {"1.21", "21.0"},
      {"1.21.1", "21.1"},   {"1.20.2", "20.2"},
      {"2.0", "2.0.0"},     {"1", "0"},
      {"1.2.3.4", "2.3.4"}, {"25w14craftmine", "0.25w14craftmine"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render(neoforge_prefix_for_game(c.game)), render(version_tokens(c.prefix))) << c.game;
  }
}

TEST(VersionTokensTest, NeoforgeChoice) {
  // The first row needs numeric order, where 10 is above 9, and must leave out 21.10.0. In the row
  // for 1.21 the prefix is 21.0, and 21.0.0 comes last because both its rivals are greater.
  // "21.beta" fails against that prefix, as a keyword never equals Number 0.
  const struct {
    std::vector<std::string> versions;
    std::string game;
    std::vector<std::string> expected;
  } cases[] = {
      {{"21.0.167", "21.1.1", "21.1.10", "21.1.9", "21.10.0"},
       "1.21.1",
       {"21.1.10", "21.1.9", "21.1.1"}},
      {{"20.2.3-beta", "20.4.1", "21.0.1"}, "1.20.1", {}},
      {{"0.25w14craftmine.3-beta", "21.5.1"}, "25w14craftmine", {"0.25w14craftmine.3-beta"}},
      {{"21.0.0", "21.0.0-beta", "21.0.1-beta"}, "1.21", {"21.0.1-beta", "21.0.0-beta", "21.0.0"}},
      // Equal token lists come out in the reverse of their input order.
      {{"21.1.5", "21.01.5", "21.1.4"}, "1.21.1", {"21.01.5", "21.1.5", "21.1.4"}},
      {{"21.beta"}, "1.21", {}},
      {{}, "1.21.1", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(neoforge_versions_for_game(c.versions, c.game), c.expected) << c.game;
    // The latest version must agree with the head of the full list, and be absent exactly when
    // that list is empty.
    auto latest = latest_neoforge_version_for(c.versions, c.game);
    if (c.expected.empty()) {
      EXPECT_FALSE(latest) << c.game;
    } else {
      EXPECT_EQ(latest, c.expected.front()) << c.game;
    }
  }
}

TEST(VersionTokensTest, ForgeChoices) {
  const std::vector<std::string> list = {"1.20.1-47.0.0", "1.20.10-x", "1.20.1-", "1.20.1-47.2.0"};
  // The result follows the list backwards, not version order, and the bare "1.20.1-" entry comes
  // out as an empty string.
  EXPECT_EQ(forge_versions_for_game(list, "1.20.1"),
            (std::vector<std::string>{"47.2.0", "", "47.0.0"}));
  EXPECT_TRUE(forge_versions_for_game({}, "1.20.1").empty());

  const std::unordered_map<std::string, std::string> promos = {
      {"1.20.1-recommended", "47.2.0"}, {"1.20.1-latest", "47.3.0"}, {"1.19-latest", "45.0.0"}};
  EXPECT_EQ(forge_recommended_version(promos, "1.20.1"), "47.2.0");
  // A "latest" promotion does not stand in for a missing "recommended" one.
  EXPECT_FALSE(forge_recommended_version(promos, "1.19"));
  EXPECT_FALSE(forge_recommended_version({}, "1.20.1"));

  const ForgeMavenMetadata metadata = {{"1.20.1", list}};
  EXPECT_TRUE(forge_version_listed(metadata, "1.20.1", "47.2.0"));
  EXPECT_FALSE(forge_version_listed(metadata, "1.20.1", "47.1.0"));
  // Passing a full entry looks for "1.20.1-1.20.1-47.2.0", which is not listed.
  EXPECT_FALSE(forge_version_listed(metadata, "1.20.1", "1.20.1-47.2.0"));
  EXPECT_FALSE(forge_version_listed(metadata, "1.19", "47.2.0"));
  EXPECT_FALSE(forge_version_listed({}, "1.20.1", "47.2.0"));
}

}  // namespace
}  // namespace korvel
