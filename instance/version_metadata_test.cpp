/*
 * Tests reading and writing of version documents, from whole fixture files down to single odd
 * values. Most tests build a small document with doc(), read it with parse_ok() and look at the
 * record; write() then turns the record back into text, which is checked directly or read again
 * and compared. Failing input goes to parse_version_metadata_json itself, so that the error can be
 * examined.
 */
#include "instance/version_metadata.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/reader_cases.hpp"

namespace korvel {
namespace {

// A file that cannot be opened gives an empty string, which then shows up as a read error in
// parse_ok().
std::string read_fixture(std::string_view name) {
  std::ifstream in(std::string(KORVEL_SOURCE_DIR) + "/instance/testdata/versions/" +
                   std::string(name));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A minimal document with `extra` members placed before the required ones.
std::string doc(std::string_view extra = "") {
  // `extra` needs no trailing comma; one is added unless it is empty. As it comes first, an "id"
  // inside it makes the document's own "id" the duplicate.
  return std::string("{") + std::string(extra) + (extra.empty() ? "" : ",") +
         R"("id":"x","libraries":[],"mainClass":"M"})";
}

// Returns a value, so it cannot use ASSERT_TRUE, which needs a void function. A failed read is
// recorded with the text and the error, and the caller goes on with an empty record.
VersionMetadata parse_ok(std::string_view text) {
  auto v = parse_version_metadata_json(text);
  EXPECT_TRUE(v) << text << "\n" << (v ? "" : v.error().display());
  return v ? *v : VersionMetadata{};
}

std::string write(const VersionMetadata& v) {
  std::string out;
  ser_version_metadata(out, v);
  return out;
}

TEST(VersionMetadataJson, FixturesReadWriteAndReadBackEqual) {
  struct Expect {
    const char* file;
    size_t libraries;
    // True for documents that give the game arguments as one `minecraftArguments` text instead of
    // the `arguments` lists. The checks below require exactly one of the two.
    bool legacy;
    uint64_t java;
  };
  for (const auto& e : {Expect{"1.7.10.json", 33, true, 8}, Expect{"1.12.2.json", 39, true, 8},
                        Expect{"1.16.5.json", 57, false, 8}, Expect{"1.20.1.json", 88, false, 17},
                        Expect{"1.21.4.json", 113, false, 21}}) {
    SCOPED_TRACE(e.file);
    auto v = parse_ok(read_fixture(e.file));
    EXPECT_EQ(v.libraries.size(), e.libraries);
    EXPECT_EQ(v.minecraft_arguments.has_value(), e.legacy);
    EXPECT_EQ(v.arguments.has_value(), !e.legacy);
    ASSERT_TRUE(v.java_version);
    EXPECT_EQ(v.java_version->major_version, e.java);
    ASSERT_TRUE(v.logging && v.logging->client);
    EXPECT_EQ(v.logging->client->argument, "-Dlog4j.configurationFile=${path}");
    // Compares records rather than text, because unknown keys and the original spacing are not
    // kept.
    EXPECT_TRUE(parse_ok(write(v)) == v);
  }
}

// Absent optional fields are written as null, in the order of the field table. `logging` is the
// exception and is left out altogether.
TEST(VersionMetadataJson, MinimalDocumentWritesNullForAbsentFields) {
  auto v = parse_ok(doc());
  EXPECT_EQ(write(v),
            R"({"arguments":null,"assetIndex":null,"downloads":null,"id":"x","javaVersion":null,)"
            R"("libraries":[],"mainClass":"M","inheritsFrom":null,"minecraftArguments":null})");
}

TEST(VersionMetadataJson, ArrayFormOfNineValues) {
  // The values have no keys and count by position: the third, {}, is `downloads`, present but
  // without a client, and the eighth, "base", is `inheritsFrom`.
  auto v = parse_ok(R"([null,null,{},"x",{"majorVersion":17},[],"M","base",null])");
  EXPECT_EQ(v.id, "x");
  EXPECT_EQ(v.inherits_from, "base");
  ASSERT_TRUE(v.downloads);
  EXPECT_FALSE(v.downloads->client);
}

TEST(VersionMetadataJson, ReadErrorsGiveExactMessages) {
  // Each pair holds a document and the message it must give. "{}" names `id` because that is the
  // first required field in the table. Inside `arguments`, any fault in an element ends in the
  // same message about VariableArgument, whatever the cause. A byte order mark is not skipped, an
  // array of eight values is one short, and 200 nested brackets go past the depth limit.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id":"x","libraries":[]})", "missing field `mainClass`"},
      {"{}", "missing field `id`"},
      {R"({"id":"x","libraries":null,"mainClass":"M"})", "invalid type: null, expected a sequence"},
      {doc(R"("arguments":{"game":null})"), "invalid type: null, expected a sequence"},
      {doc(R"("arguments":{"game":[1],"jvm":[]})"),
       "data did not match any variant of untagged enum VariableArgument"},
      {doc(R"("arguments":{"game":[true],"jvm":[]})"),
       "data did not match any variant of untagged enum VariableArgument"},
      {doc(R"("arguments":{"game":[null],"jvm":[]})"),
       "data did not match any variant of untagged enum VariableArgument"},
      {doc(R"("arguments":{"game":[{}],"jvm":[]})"),
       "data did not match any variant of untagged enum VariableArgument"},
      {doc(R"("arguments":{"game":[{"value":"a"}],"jvm":[]})"),
       "data did not match any variant of untagged enum VariableArgument"},
      {doc(R"("arguments":{"game":[{"value":"a","rules":null}],"jvm":[]})"),
       "data did not match any variant of untagged enum VariableArgument"},
      {doc(R"("arguments":{"game":[{"value":[1],"rules":[]}],"jvm":[]})"),
       "data did not match any variant of untagged enum VariableArgument"},
      {doc(R"("arguments":{"game":[["a","b"]],"jvm":[]})"),
       "data did not match any variant of untagged enum VariableArgument"},
      {doc(R"("javaVersion":{"majorVersion":-1})"), "invalid value: integer `-1`, expected u64"},
      {doc(R"("javaVersion":{"majorVersion":17.5})"),
       "invalid type: floating point `17.5`, expected u64"},
      {doc(R"("javaVersion":{"majorVersion":null})"), "invalid type: null, expected u64"},
      {doc(R"("javaVersion":{})"), "missing field `majorVersion`"},
      {doc(R"("assetIndex":{"id":"5","sha1":"s"})"), "missing field `url`"},
      {doc(R"("assetIndex":{"id":"5","sha1":"s","url":""})"), "relative URL without a base: \"\""},
      {doc(R"("id":"y")"), "duplicate field `id`"},
      {doc() + " {", "trailing characters"},
      {"", "EOF while parsing a value"},
      {"\xEF\xBB\xBF" + doc(), "expected value"},
      {R"("x")", "invalid type: string \"x\", expected struct VersionMetadata"},
      {"null", "invalid type: null, expected struct VersionMetadata"},
      {R"([null,null,null,"x",null,[],"M",null])",
       "invalid length 8, expected struct VersionMetadata with 9 elements"},
      {std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded"},
  };
  testing::expect_reader_errors(cases, parse_version_metadata_json, true);
}

TEST(VersionMetadataJson, ErrorTextEndsWithLineAndColumn) {
  auto v = parse_version_metadata_json("{\n\"id\":\"x\",\n\"libraries\":[]}");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().display(), "missing field `mainClass` at line 3 column 15");
}

// Loader documents for game versions 1.13 to 1.16 carry game arguments only;
// a missing list reads as empty and is written as one.
TEST(VersionMetadataJson, LoaderDocumentWithoutJvmArguments) {
  auto v = parse_ok(read_fixture("forge-1.16.5.json"));
  EXPECT_EQ(v.id, "1.16.5-forge-36.2.39");
  EXPECT_EQ(v.main_class, "cpw.mods.modlauncher.Launcher");
  EXPECT_EQ(v.inherits_from, std::optional<std::string>("1.16.5"));
  EXPECT_EQ(v.libraries.size(), 3u);
  ASSERT_TRUE(v.arguments);
  // Asserted, not expected, because the next line reads the second element.
  ASSERT_EQ(v.arguments->game.size(), 10u);
  EXPECT_EQ(std::get<std::string>(v.arguments->game[1]), "fmlclient");
  EXPECT_TRUE(v.arguments->jvm.empty());
  auto written = write(v);
  EXPECT_NE(written.find(R"("jvm":[])"), std::string::npos) << written;
  EXPECT_EQ(parse_ok(written), v);

  // Neither list is required, so even an empty object gives `arguments` that are present with two
  // empty lists. The expected `jvm` size follows from the text: 1 for the form that names it, 0
  // for the other two.
  for (std::string_view arguments : {R"({})", R"({"jvm":["-Xss1M"]})", R"({"game":[]})"}) {
    SCOPED_TRACE(arguments);
    auto only = parse_ok(doc(std::string(R"("arguments":)") + std::string(arguments)));
    ASSERT_TRUE(only.arguments);
    EXPECT_TRUE(only.arguments->game.empty());
    EXPECT_EQ(only.arguments->jvm.size(),
              arguments.find("jvm") != std::string_view::npos ? 1u : 0u);
  }
}

TEST(VersionMetadataJson, ArgumentForms) {
  // Covers a plain text, an object with an unknown key, and a ComplexArgument as an array of its
  // value and its rules. The `jvm` entries add reversed key order, an empty list and a list of
  // one.
  auto v = parse_ok(doc(R"("arguments":{"game":["--a",{"value":"one","rules":[],"x":1},)"
                        R"(["pair",[{"action":"allow"}]]],)"
                        R"("jvm":[{"rules":[],"value":[]},{"value":["only"],"rules":[]}]})"));
  ASSERT_TRUE(v.arguments);
  const auto& game = v.arguments->game;
  ASSERT_EQ(game.size(), 3u);
  EXPECT_EQ(std::get<std::string>(game[0]), "--a");
  EXPECT_EQ(std::get<std::string>(std::get<ComplexArgument>(game[1]).value), "one");
  EXPECT_EQ(std::get<ComplexArgument>(game[2]).rules.size(), 1u);
  const auto& jvm = v.arguments->jvm;
  EXPECT_TRUE(std::get<std::vector<std::string>>(std::get<ComplexArgument>(jvm[0]).value).empty());
  EXPECT_EQ(std::get<std::vector<std::string>>(std::get<ComplexArgument>(jvm[1]).value),
            std::vector<std::string>{"only"});
  // The writer has one form for each record: the array "pair" comes back as an object, the unknown
  // "x" is gone, and the missing parts of a rule become null. A list of one text stays a list and
  // is not reduced to the text.
  auto written = write(v);
  EXPECT_NE(written.find(R"({"value":"one","rules":[]})"), std::string::npos) << written;
  EXPECT_NE(
      written.find(R"({"value":"pair","rules":[{"action":"allow","os":null,"features":null}]})"),
      std::string::npos)
      << written;
  EXPECT_NE(written.find(R"({"value":["only"],"rules":[]})"), std::string::npos) << written;
  EXPECT_EQ(parse_ok(written), v);
}

TEST(VersionMetadataJson, OptionalRecordsAndNumbers) {
  // An explicit null reads the same as a missing key for these optional records, and 0 is an
  // acceptable version number.
  auto absent =
      parse_ok(doc(R"("arguments":null,"downloads":null,"javaVersion":{"majorVersion":0})"));
  EXPECT_FALSE(absent.arguments);
  EXPECT_FALSE(absent.downloads);
  // 18446744073709551615 is 2^64 - 1, the largest value a uint64_t holds, and must be read without
  // loss. The empty `downloads` object is present, unlike the null above.
  auto empty =
      parse_ok(doc(R"("downloads":{},"javaVersion":{"majorVersion":18446744073709551615,"x":1})"));
  ASSERT_TRUE(empty.downloads);
  EXPECT_FALSE(empty.downloads->client);
  EXPECT_EQ(empty.java_version->major_version, 18446744073709551615u);
  // The written text keeps the two cases apart: a record without a client, and no record at all.
  EXPECT_NE(write(empty).find(R"("downloads":{"client":null})"), std::string::npos);
  EXPECT_NE(write(absent).find(R"("downloads":null)"), std::string::npos);
  EXPECT_NE(parse_ok(write(empty)), absent);

  // URLs are stored normalised: scheme and host become lower case, while the path keeps its
  // capitals.
  auto upper =
      parse_ok(doc(R"("assetIndex":{"id":"5","sha1":"s","url":"HTTPS://EXAMPLE.COM/A.json"})"));
  EXPECT_EQ(upper.asset_index->url.as_str(), "https://example.com/A.json");
  // Unknown keys are skipped however often they occur.
  parse_ok(doc(R"("time":1,"time":[1,{"a":null}])"));
  // Blanks after the document are fine.
  parse_ok(doc() + " \n\t\r\n ");
}

TEST(VersionMetadataJson, LoggingEntryIsKeptAndMalformedOneIgnored) {
  auto v = parse_ok(doc(
      R"("logging":{"client":{"argument":"-Dlog4j.configurationFile=${path}","file":{"id":"client-1.12.xml","sha1":"bd65e7d2e3c237be76cfbef4c2405033d7f91521","size":888,"url":"https://example.com/client-1.12.xml"},"type":"log4j2-xml"}})"));
  ASSERT_TRUE(v.logging && v.logging->client);
  EXPECT_EQ(v.logging->client->file.id, "client-1.12.xml");
  EXPECT_EQ(v.logging->client->file.size, 888u);
  EXPECT_EQ(parse_ok(write(v)), v);

  // A number stands where `argument` needs a text. The JSON itself is well formed, so the whole
  // `logging` value counts as absent, the read succeeds, and the key does not return on writing.
  auto odd = parse_ok(doc(R"("logging":{"client":{"argument":5}})"));
  EXPECT_FALSE(odd.logging);
  EXPECT_EQ(write(odd).find("logging"), std::string::npos);
  // Here the value after "client" is missing, which is a syntax error. Leniency covers wrong types
  // only, so the read of the whole document fails.
  auto broken = parse_version_metadata_json(doc(R"("logging":{"client":})"));
  ASSERT_FALSE(broken);
  // message() gives the bare text, without the line and column that display() appends.
  EXPECT_EQ(broken.error().message(), "expected value");
}

}  // namespace
}  // namespace korvel
