/*
 * Runs the mod id search on jars built in memory and on files in a temporary directory, then tests
 * the parsing pieces one at a time. Most tests are tables: each row's input goes through one
 * function, and the result is turned into a short string and compared with the expected one. The
 * search tests share the outcome() text form, so an id, a missing id and an error are told apart
 * by one comparison. Tests that need files or log lines use a fixture whose directory and log
 * capture start fresh for each test.
 */
#include "utils/mod_id.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/log_capture.hpp"
#include "testing/malformed_toml.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"
#include "utils/json_value.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::build_zip;
using testing::zip_entry;
using testing::ZipEntrySpec;

// "id:<id>", "none", or "<Variant>: <lower error's text>".
std::string outcome(const ModIdResult& r) {
  // Two layers are unwrapped: the outer Result says whether the jar could be read, the inner
  // optional whether it gave an id. An error is a variant, and each alternative carries its name
  // and the lower error, which gives texts such as "Io: corrupt compressed data".
  if (r) return *r ? "id:" + **r : "none";
  return std::visit([](const auto& v) { return std::string(v.name) + ": " + v.value.display(); },
                    r.error().value());
}

std::string jar(const std::vector<ZipEntrySpec>& entries) { return build_zip(entries); }

const std::string kFabric = R"({"schemaVersion":1,"id":"fabricmod"})";
const std::string kForgeToml = "modLoader=\"javafml\"\n[[mods]]\nmodId=\"forgemod\"\n";
const std::string kNeoToml = "[[mods]]\nmodId=\"neomod\"\n";
// Long enough to hold the 22 bytes of an end of central directory record, so the reader has to
// look for one and report it as not found. An empty input fails earlier, with a different message
// about its size.
const std::string kNotZip(100, '#');

// Method 8 is deflate. The data is passed uncompressed, and a test that wants a broken stream sets
// raw_payload afterwards.
ZipEntrySpec deflated(std::string name, std::string data) {
  ZipEntrySpec e = zip_entry(std::move(name), std::move(data));
  e.method = 8;
  return e;
}

TEST(ReadModIdFromJar, SourcesInOrderAndWhatStopsTheSearch) {
  // Method 14 is outside the two supported ones, stored and deflate, so the expected error names
  // the method and the content plays no part in it.
  ZipEntrySpec lzma = zip_entry("fabric.mod.json", kFabric);
  lzma.method = 14;
  // The low three bits of the first byte, 0xff, are all ones: a final block of type 3, which
  // deflate reserves. Inflating therefore fails at the very first block. The entry itself can be
  // opened, which is why the row expects Io and not Zip.
  ZipEntrySpec corrupt = deflated("fabric.mod.json", kFabric);
  corrupt.raw_payload = std::string("\xff\xfe\xfd", 3);
  // The two ids show which jar was searched first. Upper-case B is byte 0x42 and lower-case b is
  // 0x62, so B.jar comes first even though the row lists it second.
  const std::string nested_b = jar({zip_entry("fabric.mod.json", R"({"id":"lower_b"})")});
  const std::string nested_B = jar({zip_entry("fabric.mod.json", R"({"id":"upper_b"})")});
  // The id sits two jars down, inside x.jar inside this one. Stored as a.jar beside a b.jar that
  // declares its id directly, it still has to win, which a search going level by level would get
  // wrong.
  const std::string deep = jar({zip_entry(
      "META-INF/jarjar/x.jar", jar({zip_entry("mcmod.info", R"([{"modid":"deep"}])")}))});
  // The same name bytes are used with and without general purpose bit 11, the flag that marks a
  // name as UTF-8. The rows using them differ in nothing else, so the flag alone decides whether
  // the nested jar is found.
  ZipEntrySpec unflagged = zip_entry("META-INF/jarjar/caf\xC3\xA9.jar", nested_b);
  ZipEntrySpec flagged = unflagged;
  flagged.flags = 1 << 11;

  // Where order matters, the rows often store the entry that should lose first, so that a search
  // following archive order would fail. Rows with broken metadata put a valid source behind it:
  // the expected error proves that the search stopped there and did not move on to the next name.
  const struct {
    std::string name;
    std::vector<ZipEntrySpec> entries;
    std::string expected;
  } cases[] = {
      {"fabric over toml",
       {zip_entry("META-INF/mods.toml", kForgeToml), zip_entry("fabric.mod.json", kFabric)},
       "id:fabricmod"},
      {"an empty fabric id moves on",
       {zip_entry("fabric.mod.json", R"({"id":""})"),
        zip_entry("META-INF/neoforge.mods.toml", kNeoToml)},
       "id:neomod"},
      {"a fabric file without id moves on",
       {zip_entry("fabric.mod.json", R"({"name":"x"})"),
        zip_entry("META-INF/mods.toml", kForgeToml)},
       "id:forgemod"},
      {"neoforge over forge",
       {zip_entry("META-INF/mods.toml", kForgeToml),
        zip_entry("META-INF/neoforge.mods.toml", kNeoToml)},
       "id:neomod"},
      {"mcmod.info over META-INF/mcmod.info",
       {zip_entry("META-INF/mcmod.info", R"([{"modid":"inner"}])"),
        zip_entry("mcmod.info", R"([{"modid":"outer"}])")},
       "id:outer"},
      {"META-INF/mcmod.info alone",
       {zip_entry("META-INF/mcmod.info", R"([{"modid":"inner"}])")},
       "id:inner"},
      {"an empty legacy list tries the next name",
       {zip_entry("mcmod.info", "[]"), zip_entry("neimod.info", R"({"modid":"nei"})")},
       "id:nei"},
      {"a later duplicate name wins",
       {zip_entry("fabric.mod.json", R"({"id":"first"})"),
        zip_entry("fabric.mod.json", R"({"id":"second"})")},
       "id:second"},
      {"names differing in case or with a leading slash are misses",
       {zip_entry("Fabric.mod.json", kFabric), zip_entry("/fabric.mod.json", kFabric),
        zip_entry("META-INF/MODS.TOML", kForgeToml)},
       "none"},
      {"the id keeps its blanks",
       {zip_entry("fabric.mod.json", R"({"id":" spaced "})")},
       "id: spaced "},
      {"a BOM is ignored",
       {zip_entry("META-INF/mods.toml", "\xEF\xBB\xBF" + kForgeToml)},
       "id:forgemod"},
      {"two BOMs are not",
       {zip_entry("fabric.mod.json", "\xEF\xBB\xBF\xEF\xBB\xBF" + kFabric)},
       "Json: expected value at line 1 column 1"},
      {"a broken fabric.mod.json hides a valid mods.toml",
       {zip_entry("fabric.mod.json", R"({"id":"x",})"),
        zip_entry("META-INF/mods.toml", kForgeToml)},
       "Json: trailing comma at line 1 column 11"},
      {"a broken mods.toml ends the search",
       {zip_entry("META-INF/mods.toml", "[[mods]]\nmodId=\"a\"\nmodId=\"b\"\n"),
        zip_entry("mcmod.info", R"([{"modid":"legacy"}])")},
       "Toml: "},
      {"a method other than stored and deflate",
       {lzma},
       "Zip: entry \"fabric.mod.json\" uses unsupported compression method 14"},
      {"data that cannot be inflated", {corrupt}, "Io: corrupt compressed data"},
      {"nested jars by byte order, upper case first",
       {zip_entry("META-INF/jarjar/b.jar", nested_b), zip_entry("META-INF/jarjar/B.jar", nested_B)},
       "id:upper_b"},
      {"a nested jar is searched to the bottom before the next",
       {zip_entry("META-INF/jarjar/b.jar", nested_b), zip_entry("META-INF/jarjar/a.jar", deep)},
       "id:deep"},
      {"a sub-folder of jarjar counts",
       {zip_entry("META-INF/jarjar/lib/x/y.jar", nested_b)},
       "id:lower_b"},
      {"only exact .jar names under META-INF/jarjar/ are nested jars",
       {zip_entry("META-INF/jarjar/b.JAR", nested_b), zip_entry("META-INF/b.jar", nested_b),
        zip_entry("libs/b.jar", nested_b)},
       "none"},
      {"a jar with its own id leaves its nested jars unread",
       {zip_entry("fabric.mod.json", kFabric), zip_entry("META-INF/jarjar/a.jar", kNotZip)},
       "id:fabricmod"},
      {"a broken nested jar fails the call",
       {zip_entry("META-INF/jarjar/a.jar", kNotZip), zip_entry("META-INF/jarjar/b.jar", nested_b)},
       "Zip: end of central directory record not found"},
      {"a non-ASCII name without the UTF-8 flag is invisible", {unflagged}, "none"},
      {"the same name with the flag", {flagged}, "id:lower_b"},
      {"no entries at all", {}, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = outcome(find_mod_id_in_jar(jar(c.entries)));
    // For this row just the variant is compared, since the exact wording belongs to the TOML
    // reader. ParseTomlModId checks separately that the search passes that reader's message
    // through.
    if (c.expected == "Toml: ") {
      EXPECT_TRUE(got.starts_with("Toml: ")) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
  EXPECT_EQ(outcome(find_mod_id_in_jar("")),
            "Zip: 0 bytes cannot hold an end of central directory record");
  // The task version must give the same answer as the direct call, here for a single plain jar.
  EXPECT_EQ(outcome(block_on(read_mod_id_from_jar(jar({zip_entry("fabric.mod.json", kFabric)})))),
            "id:fabricmod");
}

TEST(ReadModIdFromJar, CapsStopHostileArchivesAtOnce) {
  // One MiB above the metadata limit of 16 MiB. A single repeated byte deflates to very little, so
  // the archive itself stays small.
  const std::string big(17 << 20, 'x');
  // Declares 1024 bytes but inflates to 17 MiB. The declared size passes the limit, so this entry
  // can be stopped only by counting the bytes that come out. The entry with an honest size gets
  // the same message.
  ZipEntrySpec lying = deflated("fabric.mod.json", big);
  lying.declared_size = 1024;
  // The reverse case: an empty jar that claims 257 MiB, one above the limit for nested jars. The
  // claim alone must be enough to refuse it, because the real content is tiny.
  ZipEntrySpec huge_nested = zip_entry("META-INF/jarjar/a.jar", jar({}));
  huge_nested.declared_size = 257u << 20;

  // A jar whose id sits `levels` nested jars down.
  auto nested = [](int levels) {
    // Starts from the jar with the id and wraps it once per level, so nested(0) would be that jar
    // itself and nested(8) puts it exactly at the default limit of eight levels below the outer
    // jar.
    std::string inner = jar({zip_entry("fabric.mod.json", R"({"id":"bottom"})")});
    for (int i = 0; i < levels; ++i) inner = jar({zip_entry("META-INF/jarjar/n.jar", inner)});
    return inner;
  };
  EXPECT_EQ(outcome(find_mod_id_in_jar(jar({deflated("fabric.mod.json", big)}))),
            "Zip: entry \"fabric.mod.json\" is larger than the limit of 16 MiB");
  EXPECT_EQ(outcome(find_mod_id_in_jar(jar({lying}))),
            "Zip: entry \"fabric.mod.json\" is larger than the limit of 16 MiB");
  EXPECT_EQ(outcome(find_mod_id_in_jar(jar({huge_nested}))),
            "Zip: entry \"META-INF/jarjar/a.jar\" is larger than the limit of 256 MiB");
  EXPECT_EQ(outcome(find_mod_id_in_jar(nested(8))), "id:bottom");
  // One level too many is an error, not "none", so an id that lies too deep cannot be mistaken for
  // a jar that declares nothing.
  EXPECT_EQ(outcome(find_mod_id_in_jar(nested(9))), "Zip: jars nested more than 8 levels deep");
}

// Gives each test its own directory for jar files and a log capture that counts the fallback
// warnings.
class ReadModIdWithFallback : public ::testing::Test {
 protected:
  fs::path write(std::string_view name, const std::string& bytes) {
    fs::path p = dir_ / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test reads it back.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string read(const fs::path& p) { return outcome(block_on(read_mod_id_with_fallback(p))); }

  testing::TempDir dir_;
  testing::LogCapture log_;
};

TEST_F(ReadModIdWithFallback, FileNameOnlyWhenTheJarDeclaresNothing) {
  // A jar with a class file and no metadata: the search succeeds and finds no id, which is the one
  // outcome that lets the file name be used.
  const std::string bare = jar({zip_entry("com/example/Main.class", "\xCA\xFE\xBA\xBE")});
  fs::path named = write("examplemod-1.2.3.jar", bare);
  EXPECT_EQ(read(named), "id:examplemod");
  EXPECT_EQ(log_.messages("utils::mod_id"),
            std::vector<std::string>{"Using filename fallback for mod id 'examplemod': " +
                                     named.string()});
  // Checked with ASSERT because the next line indexes the first record.
  ASSERT_EQ(log_.records().size(), 1u);
  EXPECT_EQ(log_.records()[0].level, LogLevel::Warn);

  // Nothing from the name: no id, no line.
  EXPECT_EQ(read(write("1.20.1-pack.jar", bare)), "none");
  // An id of its own, an unreadable jar, or no file: no fallback either.
  EXPECT_EQ(read(write("other-1.0.jar", jar({zip_entry("fabric.mod.json", kFabric)}))),
            "id:fabricmod");
  // The name alone would give "broken", so getting the Zip error here shows that a failed search
  // is not covered up by the fallback.
  EXPECT_EQ(read(write("broken-1.0.jar", jar({zip_entry("META-INF/jarjar/a.jar", kNotZip)}))),
            "Zip: end of central directory record not found");
  EXPECT_EQ(read(write("empty-1.0.jar", "")),
            "Zip: 0 bytes cannot hold an end of central directory record");
  const std::string missing = read(dir_ / "missing-1.0.jar");
  EXPECT_TRUE(missing.starts_with("Io: ")) << missing;
  // Still the single warning from the first read: none of the later reads logged anything.
  EXPECT_EQ(log_.records().size(), 1u);
}

TEST_F(ReadModIdWithFallback, ManyJarsAtOnceGiveWhatEachGivesAlone) {
  // A large jar ahead of small ones: a reused buffer must show each jar as
  // it is, not the end of the one before.
  std::vector<ZipEntrySpec> padding;
  // 40 entries of 80,000 bytes make about 3.2 MB of padding. The metadata entry is added after
  // them, so it and the central directory lie far beyond the length of the small jars that follow.
  for (int i = 0; i < 40; ++i) {
    padding.push_back(zip_entry("pad/" + std::to_string(i) + ".class", std::string(80'000, 'p')));
  }
  padding.push_back(zip_entry("fabric.mod.json", R"({"id":"large"})"));
  // A directory can have a name that looks like a jar. Reading it must end as an Io error, even
  // though the name would give an id.
  fs::create_directory(dir_ / "a-directory-1.0.jar");
  const std::vector<fs::path> paths = {
      write("large.jar", jar(padding)),
      write("small.jar", jar({zip_entry("fabric.mod.json", kFabric)})),
      write("examplemod-1.2.3.jar", jar({zip_entry("com/example/Main.class", "x")})),
      write("1.20.1-pack.jar", jar({zip_entry("com/example/Main.class", "x")})),
      write("toml.jar", jar({zip_entry("META-INF/mods.toml", kForgeToml)})),
      write("not-a-zip-1.0.jar", kNotZip),
      dir_ / "missing-1.0.jar",
      dir_ / "a-directory-1.0.jar",
      write("nested.jar",
            jar({zip_entry("META-INF/jarjar/in.jar",
                           jar({zip_entry("mcmod.info", R"([{"modid":"inner"}])")}))})),
  };
  std::vector<std::string> alone;
  for (const auto& p : paths) alone.push_back(read(p));
  // Of these paths just examplemod-1.2.3.jar warns. 1.20.1-pack.jar also declares nothing, but its
  // name gives no id, and the paths that fail get no fallback.
  const auto alone_lines = log_.messages("utils::mod_id");
  ASSERT_EQ(alone_lines.size(), 1u);
  EXPECT_EQ(alone[0], "id:large");
  EXPECT_EQ(alone[1], "id:fabricmod");
  EXPECT_EQ(alone[2], "id:examplemod");
  EXPECT_EQ(alone[3], "none");
  EXPECT_EQ(alone[4], "id:forgemod");
  EXPECT_EQ(alone[5], "Zip: end of central directory record not found");
  EXPECT_TRUE(alone[6].starts_with("Io: ")) << alone[6];
  EXPECT_TRUE(alone[7].starts_with("Io: ")) << alone[7];
  EXPECT_EQ(alone[8], "id:inner");

  // Zero must act as one. Three workers share the nine paths, and 32 is more than there are jars.
  for (size_t limit : {size_t{0}, size_t{1}, size_t{3}, size_t{32}}) {
    SCOPED_TRACE(limit);
    // A new capture for each limit, so the warnings of one round are not counted in the next.
    testing::LogCapture log;
    std::vector<std::optional<std::string>> together(paths.size());
    // The closure lives until the end of this full expression, so its captured references stay
    // valid while block_on runs the coroutine to its end.
    block_on([&]() -> Task<void> {
      ModIdReads reads(paths, limit);
      for (;;) {
        auto read = co_await reads.next();
        if (!read) break;
        // Reads may finish in any order, so the index ties each result to its path. The slot must
        // still be empty: a jar handed out twice fails here.
        EXPECT_FALSE(together[read->index]) << read->index;
        together[read->index] = outcome(read->result);
      }
    }());
    for (size_t i = 0; i < paths.size(); ++i) {
      // A slot that was never filled is an empty optional and differs from every string, so a jar
      // that was skipped fails here too.
      EXPECT_EQ(together[i], alone[i]) << paths[i];
    }
    EXPECT_EQ(log.messages("utils::mod_id"), alone_lines);
  }
}

// With no paths the first call must finish at once with no read, instead of waiting for a worker
// that has nothing to do.
TEST_F(ReadModIdWithFallback, NoJarsNoReads) {
  bool any = false;
  block_on([&]() -> Task<void> {
    ModIdReads reads({}, 4);
    auto read = co_await reads.next();
    any = read.has_value();
  }());
  EXPECT_FALSE(any);
}

TEST(ParseModMetadataJsonLenient, RetriesOnceWithControlsBlanked) {
  auto parse = [](std::string_view text) -> std::string {
    auto v = parse_mod_metadata_json_lenient(text);
    if (!v) return "error: " + v.error().display();
    auto id = fabric_mod_id(*v);
    return id ? "id:" + *id : "no id";
  };
  const struct {
    std::string name, text, expected;
  } cases[] = {
      {"raw line break in a string", "{\"id\":\"mod\",\"description\":\"two\nlines\"}", "id:mod"},
      {"trailing NULs", kFabric + std::string(3, '\0'), "id:fabricmod"},
      {"C0, DEL and C1 controls, one space each",
       "{\"id\":\"a\tb\xC2\x85"
       "c\x7F\"}",
       "id:a b c "},
      {"a C1 control alone is valid JSON", "{\"id\":\"a\xC2\x85\"}", "id:a\xC2\x85"},
      {"trailing comma", R"({"id":"x",})", "error: trailing comma at line 1 column 11"},
      {"comment", "{\"id\":\"x\"} // note", "error: trailing characters at line 1 column 12"},
      {"empty", "", "error: EOF while parsing a value at line 1 column 0"},
      {"blanks only", " \n\t", "error: EOF while parsing a value at line 1 column 3"},
      {"repeated id: the last counts", R"({"id":"a","id":"b"})", "id:b"},
      {"non-string id", R"({"id":42})", "no id"},
      {"top-level array", R"([{"id":"x"}])", "no id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.text), c.expected);
  }
  // Fixes the nesting limit from both sides: 127 open arrays parse, and the 128th bracket is the
  // one refused, hence column 128.
  EXPECT_TRUE(parse_mod_metadata_json_lenient(std::string(127, '[') + std::string(127, ']')));
  auto deep = parse_mod_metadata_json_lenient(std::string(128, '[') + std::string(128, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().display(), "recursion limit exceeded at line 1 column 128");
}

TEST(RepairLegacyLineBreaks, PairsBecomeEscapesAndLoneLineFeedsGo) {
  // Pairs are taken from left to right. Three line feeds are one pair plus a lone one that is
  // dropped, and four are two pairs. Carriage returns are kept, and as they separate the line
  // feeds, CRLF text contains no pairs.
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\nb", "ab"},           {"a\n\nb", "a\\nb"},
      {"a\n\n\nb", "a\\nb"},    {"a\n\n\n\nb", "a\\n\\nb"},
      {"a\r\nb\r\n", "a\rb\r"}, {"none", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(repair_legacy_line_breaks(c.in), c.out) << c.in;

  // Here the pair stands between two members, outside any string. The repair puts a backslash
  // there, at column 16 just after the comma, and that is not valid JSON. With CRLF the line feeds
  // simply go, and the carriage returns left behind count as whitespace.
  const std::string gap = "{\"modid\":\"ccc\",\n\n\"name\":\"x\"}";
  const std::string gap_crlf = "{\"modid\":\"ccc\",\r\n\r\n\"name\":\"x\"}";
  const std::string lines = "[{\"modid\":\"nei\",\"description\":\"one\ntwo\n\nthree\"}]";
  EXPECT_EQ(outcome(find_mod_id_in_jar(jar({zip_entry("cccmod.info", gap)}))),
            "Json: key must be a string at line 1 column 16");
  EXPECT_EQ(outcome(find_mod_id_in_jar(jar({zip_entry("cccmod.info", gap_crlf)}))), "id:ccc");
  EXPECT_EQ(outcome(find_mod_id_in_jar(jar({zip_entry("neimod.info", lines)}))), "id:nei");
  // The other legacy names are never repaired: the same gap parses there.
  EXPECT_EQ(outcome(find_mod_id_in_jar(jar({zip_entry("mcmod.info", gap)}))), "id:ccc");
  // Shows what the repair does to the text itself: the single break between "one" and "two"
  // disappears, and the double one becomes a real line feed once the escape is parsed.
  auto joined = parse_mod_metadata_json_lenient(repair_legacy_line_breaks(lines));
  ASSERT_TRUE(joined);
  EXPECT_EQ((*joined)[0]["description"], "onetwo\nthree");
}

TEST(ParseTomlModId, FirstModsTableOnly) {
  // The first table decides alone: when its modId is missing, empty or not a string, the answer is
  // no id, even if a second table has one. In the escape row \x41 is "A" and \e is the escape
  // character U+001B.
  const struct {
    std::string name, text, expected;
  } cases[] = {
      {"two tables", "[[mods]]\nmodId=\"one\"\n[[mods]]\nmodId=\"two\"\n", "id:one"},
      {"first without modId", "[[mods]]\nname=\"x\"\n[[mods]]\nmodId=\"two\"\n", "none"},
      {"integer modId", "[[mods]]\nmodId=5\n", "none"},
      {"empty modId", "[[mods]]\nmodId=\"\"\n", "none"},
      {"empty file", "", "none"},
      {"mods as a table", "[mods]\nmodId=\"x\"\n", "none"},
      {"inline array", "mods=[{modId=\"inline\"},{modId=\"later\"}]\n", "id:inline"},
      {"an empty array", "mods=[]\n", "none"},
      {"TOML 1.1 inline table over lines", "mods=[{\n  modId=\"multi\",\n}]\n", "id:multi"},
      {"TOML 1.1 escapes", "[[mods]]\nmodId=\"m\\x41\\e\"\n", "id:mA\x1B"},
      {"repeated modId", "[[mods]]\nmodId=\"a\"\nmodId=\"b\"\n", "error"},
      {"a table defined twice", "[a]\n[a]\n", "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_toml_mod_id(c.text);
    EXPECT_EQ(r ? (*r ? "id:" + **r : "none") : "error", c.expected);
  }
  auto twice = parse_toml_mod_id("[[mods]]\nmodId=\"a\"\nmodId=\"b\"\n");
  ASSERT_FALSE(twice);
  // The error points at the second modId, on the third line of the text.
  EXPECT_EQ(twice.error().line(), 3u);
}

// A mods.toml comes from any jar: whatever the reader makes of it, a
// malformed one ends the search with the TOML error, and the reader's own
// checks are no exception.
TEST(ParseTomlModId, MalformedDocumentsEndAsTheTomlError) {
  for (std::string_view text : testing::kMalformedToml) {
    SCOPED_TRACE(text);
    auto direct = parse_toml_mod_id(text);
    ASSERT_FALSE(direct);
    EXPECT_FALSE(direct.error().message().empty());
    // The mcmod.info beside it holds a usable id, so a search that went on after the TOML error
    // would return "legacy".
    std::string got =
        outcome(find_mod_id_in_jar(jar({zip_entry("META-INF/mods.toml", std::string(text)),
                                        zip_entry("mcmod.info", R"([{"modid":"legacy"}])")})));
    EXPECT_EQ(got, "Toml: " + direct.error().display());
  }
}

TEST(LegacyModInfoId, Shapes) {
  // As with TOML, the first list element alone counts, even when it is a plain text. A "modList"
  // that is an array settles the matter even when empty, while one of another type is ignored and
  // the top-level "modid" is used. Keys are compared with their case.
  const struct {
    std::string json, expected;  // "" for no id
  } cases[] = {
      {R"([{"modid":"first"},{"modid":"second"}])", "first"},
      {R"([])", ""},
      {R"(["text",{"modid":"second"}])", ""},
      {R"([{"modid":""},{"modid":"second"}])", ""},
      {R"({"modList":[{"modid":"listed"}],"modid":"top"})", "listed"},
      {R"({"modList":[],"modid":"top"})", ""},
      {R"({"modList":{"modid":"inner"},"modid":"top"})", "top"},
      {R"({"modid":"top"})", "top"},
      {R"({"modid":7})", ""},
      {R"("modid")", ""},
      {R"({"modID":"case"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = json_parse_value(c.json);
    ASSERT_TRUE(v);
    EXPECT_EQ(legacy_mod_info_id(*v).value_or(""), c.expected);
  }
}

TEST(ModIdFromFileName, Examples) {
  // "Example Mod-forge-1.20.1-2.0" is cut at "forge", then lower-cased with the blank as an
  // underscore. In "mymod-client-server" both suffixes must go, although one pass in list order
  // would leave "-client". "-FORGE" is not a listed suffix and goes as a loader part. "mc1.20.1"
  // starts no version, so it stays. Parts are split at hyphens, so "mod_1.0" keeps its number.
  // "(1)mod" gives nothing, since an id may not begin with a digit.
  const struct {
    std::string path, expected;  // "" for no id
  } cases[] = {
      {"examplemod-1.2.3.jar", "examplemod"},
      {"mods/Example Mod-forge-1.20.1-2.0.jar", "example_mod"},
      {"my-cool-mod-2.0.jar", "my_cool_mod"},
      {"mymod-universal.jar", "mymod"},
      {"mymod-client-server.jar", "mymod"},
      {"mymod-FORGE.jar", "mymod"},
      {"examplemod-mc1.20.1-forge-2.5.1.jar", "examplemod_mc1_20_1"},
      {"vanilla-tweaks-1.0.jar", "vanilla_tweaks"},
      {"v2mod.jar", ""},
      {"1.20.1-pack.jar", ""},
      {"forge-mod.jar", ""},
      {"NeoForge.jar", ""},
      {"mod_1.0.jar", "mod_1_0"},
      {"mod+1.0.jar", "mod1_0"},
      {"mod- 1.0.jar", "mod"},
      {"__mod__.jar", "mod"},
      {"mod (1).jar", "mod_1"},
      {"Mod.Name-1.0.jar", "mod_name"},
      {"(1)mod.jar", ""},
      {"\xC3\x9Cnicode-mod.jar", "nicode_mod"},
      {"-forge.jar", ""},
      {"-mod.jar", "mod"},
      {"mod-.jar", "mod"},
      {"mod.jar.disabled", "mod_jar"},
      {".jar", "jar"},
      {"mods/..", ""},
      {"", ""},
      {"/", ""},
      {"bad\xFF-name.jar", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(mod_id_from_file_name(c.path).value_or(""), c.expected);
  }
}

TEST(IsVersionOrLoaderPart, VersionsAndLoaderWords) {
  // A leading blank is skipped, "v" counts in either case when a digit follows, and loader words
  // match in any case.
  for (std::string_view yes : {"1", "1.20", " 2.0", "v1", "V2x", "forge", "FaBrIc", "NEOFORGE"}) {
    EXPECT_TRUE(is_version_or_loader_part(yes)) << yes;
  }
  // "vx1" has no digit right after the "v", and "forged" shows that a loader word must be the
  // whole part.
  for (std::string_view no : {"", " ", "v", "vx1", "mc1.20", "forged", "quilt"}) {
    EXPECT_FALSE(is_version_or_loader_part(no)) << no;
  }
}

}  // namespace
}  // namespace korvel
