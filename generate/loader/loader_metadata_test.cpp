/*
 * Runs the loader document readers on literal bodies and pins both the values and the fault texts.
 * Accepted input is compared with the expected records, while refused input sits in tables of body
 * and expected message that go through one shared helper. The JSON tests also fix how repeated
 * keys, extra keys and positional arrays behave. The XML tests cover text joining, the cut after
 * the root element and the reported position.
 */
#include "generate/loader/loader_metadata.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/reader_cases.hpp"

namespace korvel {
namespace {

using Cases = std::vector<std::pair<std::string_view, std::string_view>>;

// Reduces a body to its version strings. A refused body records a test failure and then gives an
// empty list, so the expectation here is what tells a failure from a valid `[]`.
std::vector<std::string> loader_versions(std::string_view body) {
  auto list = parse_fabric_loader_versions(body);
  EXPECT_TRUE(list) << (list ? "" : list.error().display());
  std::vector<std::string> out;
  if (list) {
    for (const auto& e : *list) out.push_back(e.loader.version);
  }
  return out;
}

TEST(LoaderMetadataTest, FabricLoaderList) {
  // An empty list reads successfully; it is for the caller to decide that no version was found.
  EXPECT_TRUE(loader_versions("[]").empty());
  // Served order kept; further keys skipped; the positional form reads alike.
  EXPECT_EQ(loader_versions(R"([{"loader":{"version":"0.16.0","stable":true},"intermediary":{}},
                                [{"version":"0.15.11"}], {"loader":["0.14.0"]}] )"),
            (std::vector<std::string>{"0.16.0", "0.15.11", "0.14.0"}));
  // The refusals cover missing and repeated fields, wrong types, wrong array lengths and text
  // after the list. In `[[{"version":"1"},2]]` the record takes one element, so the surplus 2
  // counts as trailing characters.
  testing::expect_reader_errors(
      Cases{
          {R"([{"intermediary":{}}])", "missing field `loader`"},
          {R"([{"loader":{}}])", "missing field `version`"},
          {R"([{"loader":{"version":1}}])", "invalid type: integer `1`, expected a string"},
          {R"([{"loader":{"version":null}}])", "invalid type: null, expected a string"},
          {R"([[]])", "invalid length 0, expected struct FabricVersionMeta with 1 element"},
          {R"([[{"version":"1"},2]])", "trailing characters"},
          {R"([{"loader":{"version":"a","version":"b"}}])", "duplicate field `version`"},
          {R"([{"loader":"x"}])",
           "invalid type: string \"x\", expected struct FabricVersionLoader"},
          {R"({"loader":{}})", "invalid type: map, expected a sequence"},
          {R"([] [])", "trailing characters"},
          {R"([] x)", "trailing characters"},
      },
      parse_fabric_loader_versions, true);
}

TEST(LoaderMetadataTest, ForgeMavenMetadata) {
  // The repeated key "1.20.1" replaces the earlier list and does not add to it, so 1.20.1-47.0.0
  // is gone. The new list keeps its served order, 47.2.0 before 47.1.0.
  auto metadata = parse_forge_maven_metadata(
      R"({"1.20.1":["1.20.1-47.0.0"],"1.19":[],"1.20.1":["1.20.1-47.2.0","1.20.1-47.1.0"]} )");
  ASSERT_TRUE(metadata) << metadata.error().display();
  EXPECT_EQ(metadata->at("1.20.1"), (std::vector<std::string>{"1.20.1-47.2.0", "1.20.1-47.1.0"}));
  // A game with no builds stays in the map with an empty list.
  EXPECT_TRUE(metadata->at("1.19").empty());
  testing::expect_reader_errors(
      Cases{
          {R"({"1.20.1":null})", "invalid type: null, expected a sequence"},
          {R"({"1.20.1":"47.2.0"})", "invalid type: string \"47.2.0\", expected a sequence"},
          {R"({"1.20.1":["a",1]})", "invalid type: integer `1`, expected a string"},
          // A replaced value must be valid as well.
          {R"({"1.20.1":[1],"1.20.1":[]})", "invalid type: integer `1`, expected a string"},
          {R"([])", "invalid type: sequence, expected a map"},
          {R"({} {})", "trailing characters"},
      },
      parse_forge_maven_metadata, true);
}

TEST(LoaderMetadataTest, ForgePromotions) {
  // The unknown key `homepage` is skipped, and the later of the two equal promotion keys wins,
  // giving 47.2.0.
  auto promotions = parse_forge_promotions(
      R"({"homepage":"x","promos":{"1.20.1-recommended":"47.1.0","1.20.1-recommended":"47.2.0"}})");
  ASSERT_TRUE(promotions) << promotions.error().display();
  EXPECT_EQ(promotions->promos.at("1.20.1-recommended"), "47.2.0");
  auto empty = parse_forge_promotions(R"({"promos":{}})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->promos.empty());
  // The positional form takes the first array element as `promos`, the only field in the record.
  auto positional = parse_forge_promotions(R"([{"a":"b"}])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->promos.at("a"), "b");
  // A repeated `promos` is refused because it is a struct field, while repeated keys inside it are
  // map entries and replace each other.
  testing::expect_reader_errors(
      Cases{
          {R"({"homepage":"x"})", "missing field `promos`"},
          {R"({"promos":{"a":1}})", "invalid type: integer `1`, expected a string"},
          {R"({"promos":[]})", "invalid type: sequence, expected a map"},
          {R"([])", "invalid length 0, expected struct ForgePromotions with 1 element"},
          {R"("x")", "invalid type: string \"x\", expected struct ForgePromotions"},
          {R"({"promos":{},"promos":{}})", "duplicate field `promos`"},
      },
      parse_forge_promotions, true);
}

TEST(LoaderMetadataTest, NeoforgeMavenMetadataReads) {
  // Versions are expected in document order and are not sorted or filtered.
  const struct {
    std::string_view text;
    std::vector<std::string> versions;
  } cases[] = {
      {R"(<?xml version="1.0" encoding="UTF-8"?>
<metadata><groupId>net.neoforged</groupId><versioning><latest>21.1.9</latest>
<versions><version>21.1.1</version><version>
   21.1.9
</version></versions><lastUpdated>1</lastUpdated></versioning></metadata>)",
       {"21.1.1", "21.1.9"}},
      // Any root name, attributes, a default namespace, comments.
      {R"(<other xmlns="http://maven.apache.org/METADATA/1.1.0" modelVersion="1.1.0">
<!-- c --><versioning><versions><version>1</version></versions></versioning></other>)",
       {"1"}},
      // CDATA is text; pieces join; blank text between elements is ignored.
      {R"(<m><versioning><versions> <version> a <![CDATA[ b ]]><!-- x -->c</version>
</versions></versioning></m>)",
       {"a b c"}},
      {"<m><versioning><versions><version/><version>&amp;</version></versions></versioning></m>",
       {"", "&"}},
      // Nothing after the root element is read.
      {"<m><versioning><versions><version>1</version></versions></versioning></m><junk <<", {"1"}},
      {"<m><versioning><versions><version>1</version></versions></versioning></m><m>", {"1"}},
      // A prefixed element matches no field and is skipped.
      {R"(<m xmlns:x="u"><x:versioning/><versioning><versions><x:version>9</x:version>
<version>2</version></versions></versioning></m>)",
       {"2"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_neoforge_maven_metadata(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().display();
    EXPECT_EQ(parsed->versioning.versions.version, c.versions) << c.text;
  }
}

TEST(LoaderMetadataTest, NeoforgeMavenMetadataRefuses) {
  // Lookup runs from the outside in, so `<m><versions/></m>` is reported for its missing
  // `versioning`, though a `versions` element is present at the wrong level.
  testing::expect_reader_errors(
      Cases{
          {"<m><versioning><versions></versions></versioning></m>",
           "Custom: missing field `version`"},
          {"<m><versioning><latest>1</latest></versioning></m>",
           "Custom: missing field `versions`"},
          {"<m><versions/></m>", "Custom: missing field `versioning`"},
          {R"(<m xmlns:p="u"><p:versioning><versions><version>1</version></versions></p:versioning></m>)",
           "Custom: missing field `versioning`"},
          {"<m><versioning/><versioning/></m>", "Custom: duplicate field `versioning`"},
          {"<m><versioning><versions/><versions/></versioning></m>",
           "Custom: duplicate field `versions`"},
          // An interrupted run of version elements.
          {"<m><versioning><versions><version>1</version><other/><version>2</version>"
           "</versions></versioning></m>",
           "Custom: duplicate field `version`"},
          {"<m><versioning><versions><version><b/></version></versions></versioning></m>",
           "Expected text but got start of element <b>"},
          {"<m><versioning><versions><version>1<b/></version></versions></versioning></m>",
           "Expected end of element but got start of element <b>"},
      },
      parse_neoforge_maven_metadata, true);
  // Malformed text is the parser's error, with its position.
  for (std::string_view text : {"", "<m><versioning>", "<m></n>", "plain"}) {
    // The empty and plain texts have no root element, `<m><versioning>` is never closed, and
    // `<m></n>` closes the wrong name.
    auto parsed = parse_neoforge_maven_metadata(text);
    EXPECT_FALSE(parsed) << text;
  }
  // No root end is found here, so the whole text reaches the parser, and its error must still
  // carry a line.
  auto unclosed = parse_neoforge_maven_metadata("<m>\n<versioning>");
  ASSERT_FALSE(unclosed);
  EXPECT_TRUE(unclosed.error().line().has_value());
}

TEST(LoaderMetadataTest, NeoforgeFaultPosition) {
  auto parsed = parse_neoforge_maven_metadata(
      "<m>\n<versioning>\n  <versions>\n    <version>1</version><x/>\n"
      "    <version>2</version>\n</versions></versioning></m>");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().display(), "Custom: duplicate field `version` at line 5 column 5");
}

}  // namespace
}  // namespace korvel
