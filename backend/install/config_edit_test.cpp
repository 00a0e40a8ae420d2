// Config-file overrides: every format's edits on one table of cases, and the
// file left alone when an option fails.

#include "backend/install/config_edit.hpp"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/malformed_toml.hpp"
#include "testing/temp_dir.hpp"
#include "utils/json_value.hpp"
#include "utils/mod_id.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Binary mode keeps "\r\n", byte order marks and NUL bytes as given. The temporary stream closes
// at the end of the statement, so the text is on disk before the next line runs. An open failure
// is not reported here, and the directory must already exist.
void write_file(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Returns the raw bytes, so comparisons see line ends and marks unchanged. A missing file gives an
// empty string, just as an empty file does, which is why a test that expects no file asks
// fs::exists instead.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Builds the option list through the JSON reader, so a row may give "key" as a single text or as a
// list of texts and indexes. A list that does not parse fails the test but still returns, as no
// options, and the caller then runs an edit that changes nothing.
std::vector<ConfigOption> options(std::string_view json) {
  auto parsed = json_read<std::vector<ConfigOption>>(json);
  EXPECT_TRUE(parsed) << json;
  return parsed ? *parsed : std::vector<ConfigOption>{};
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again: "x" to "axb" ends after one step. `from` must not be empty, because an empty
// text matches at each position and the loop would never end.
std::string replace_all(std::string s, std::string_view from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// A commented document with several tables, dotted keys, an inline table
// holding a non-ASCII text, and an array of tables.
constexpr std::string_view kToml = R"(# Pack settings
title = "Pack"   # shown in menus

[client]
# rendering
fov = 70
render.distance = 12
render.clouds = true

[server]
port = 25565 # default
tags = ["a", "b"]
label = { name = "héllo", n = 1 }

[[mods]]
id = "alpha"

[[mods]]
id = "beta"
)";

// Gives kToml with only the first match changed, so `from` needs enough context to be unique:
// "menus\n" picks the title line, "port = 25565 #" the server's port. If `from` is not found the
// test fails and the unchanged document comes back. Rows call this while their table is being
// built, before a row's name is on the trace, hence the text in the message.
std::string toml_with(std::string_view from, std::string_view to) {
  std::string s(kToml);
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// One edit run on a fresh file. An absent `input` and an empty one differ: the first starts from
// the format's default text, the second from a file of no bytes. "{path}" in `expected` stands for
// the temporary file's path, known only when the row runs. The closing "*" has its meaning only in
// rows with `error` set; elsewhere it would be compared literally.
struct Row {
  const char* name;
  ConfigType type;
  std::optional<std::string> input;  // none: the file does not exist
  std::string options;               // a JSON list of {key, value}
  std::string expected;              // the new text, or the error's text
  bool error = false;                // a trailing "*" matches any rest
};

TEST(ConfigEditTest, EditsEachFormatAsExpected) {
  // An expected error is put together from the outside in: this prefix from the error's display,
  // then the format and path added by with_file_context, then the message, then the key added by
  // with_option_context. The prefixes below end where the message begins.
  const std::string structure = "invalid config file structure: ";
  const std::string json_ctx = structure + "Json config {path}: ";
  const std::string yaml_ctx = structure + "Yaml config {path}: ";
  const std::string toml_ctx = structure + "Toml config {path}: ";
  const std::string props_ctx = structure + "Properties config {path}: ";
  using CT = ConfigType;
  // An index may equal the array's size, which appends, but not exceed it. "tags" has two
  // elements, so index 1 replaces "b", a following index 2 appends, and index 3 alone is refused;
  // JSON's [1] refuses index 2 for the same reason. Options apply in order, each to the result of
  // the one before, so ["a", 1, "t", 0] can fill containers made along the way. A number keeps its
  // kind: 16.0 is written as 16.0, not 16.
  const std::vector<Row> rows = {
      // JSON
      {"json: a missing file gets nested objects", CT::Json, std::nullopt,
       R"([{"key": ["a", "b"], "value": 5}])", "{\n  \"a\": {\n    \"b\": 5\n  }\n}"},
      {"json: index 0 appends to an empty array", CT::Json, "[]", R"([{"key": [0], "value": 1}])",
       "[\n  1\n]"},
      {"json: an index past the end", CT::Json, "[1]", R"([{"key": [2], "value": 1}])",
       json_ctx + "cannot access index while applying option [2]", true},
      {"json: a text key on an array", CT::Json, R"({"a": [1]})",
       R"([{"key": ["a", "x"], "value": 1}])",
       json_ctx + R"(expected object while applying option ["a","x"])", true},
      {"json: a single key part is shown as a list", CT::Json, "[]",
       R"([{"key": "a", "value": 1}])", json_ctx + R"(expected object while applying option ["a"])",
       true},
      {"json: an index on an object", CT::Json, R"({"a": {}})",
       R"([{"key": ["a", 0], "value": 1}])",
       json_ctx + R"(expected array while applying option ["a",0])", true},
      {"json: no options still rewrites in the pretty form, order kept", CT::Json,
       R"({"b":1,   "a":[2.5, "x"]})", "[]",
       "{\n  \"b\": 1,\n  \"a\": [\n    2.5,\n    \"x\"\n  ]\n}"},
      {"json: a new key goes last; an existing one keeps its place", CT::Json, R"({"b":1,"a":2})",
       R"([{"key": "c", "value": null}, {"key": "b", "value": {"z": true}}])",
       "{\n  \"b\": {\n    \"z\": true\n  },\n  \"a\": 2,\n  \"c\": null\n}"},
      {"json: an empty key replaces the document", CT::Json, R"({"a":1})",
       R"([{"key": [], "value": [1]}])", "[\n  1\n]"},
      {"json: text that does not parse", CT::Json, "{", "[]",
       "failed to parse/serialize config file: *", true},
      // YAML
      {"yaml: a missing file gets nested mappings", CT::Yaml, std::nullopt,
       R"([{"key": ["a", "b"], "value": 5}])", "a:\n  b: 5\n"},
      {"yaml: kinds survive the round trip; texts that look like others stay quoted (\"y\" and "
       "\"n\" are booleans to a YAML 1.1 reader)",
       CT::Yaml, "x: 1\ny: [1, 2.5]\nz: 'true'\nn: ~\n", R"([{"key": ["y", 2], "value": "12"}])",
       "x: 1\n\"y\":\n  - 1\n  - 2.5\n  - \"12\"\nz: \"true\"\n\"n\": ~\n"},
      {"yaml: a text key on a sequence", CT::Yaml, "- 1\n", R"([{"key": ["a"], "value": 1}])",
       yaml_ctx + R"(expected object while applying option ["a"])", true},
      {"yaml: text that does not parse", CT::Yaml, "a: [", "[]",
       "failed to parse/serialize config file: *", true},
      // TOML
      {"toml: a changed value leaves every other byte", CT::Toml, std::string(kToml),
       R"([{"key": ["client", "fov"], "value": 90}])", toml_with("fov = 70", "fov = 90")},
      {"toml: a value with a trailing comment keeps the comment", CT::Toml, std::string(kToml),
       R"([{"key": ["server", "port"], "value": 25566}])",
       toml_with("port = 25565 #", "port = 25566 #")},
      {"toml: a dotted key is a table", CT::Toml, std::string(kToml),
       R"([{"key": ["client", "render", "distance"], "value": 16.0}])",
       toml_with("render.distance = 12", "render.distance = 16.0")},
      {"toml: a missing key goes after its table's last key line", CT::Toml, std::string(kToml),
       R"([{"key": ["client", "vsync"], "value": "on"}])",
       toml_with("render.clouds = true\n", "render.clouds = true\nvsync = \"on\"\n")},
      {"toml: a missing key of a dotted table keeps the dotted form", CT::Toml, std::string(kToml),
       R"([{"key": ["client", "render", "shadows"], "value": false}])",
       toml_with("render.clouds = true\n", "render.clouds = true\nrender.shadows = false\n")},
      {"toml: a missing root key goes after the root's last key line", CT::Toml, std::string(kToml),
       R"([{"key": ["version"], "value": -2}])", toml_with("menus\n", "menus\nversion = -2\n")},
      {"toml: a missing table goes at the end", CT::Toml, std::string(kToml),
       R"([{"key": ["extra", "sub key", "k"], "value": [1, "two"]}])",
       std::string(kToml) + "\n[extra.\"sub key\"]\nk = [1, \"two\"]\n"},
      {"toml: array elements are replaced and appended", CT::Toml, std::string(kToml),
       R"([{"key": ["server", "tags", 1], "value": "z"}, {"key": ["server", "tags", 2], "value": {"x": 1}}])",
       toml_with(R"(["a", "b"])", R"(["a", "z", { x = 1 }])")},
      {"toml: an index past the end of an array", CT::Toml, std::string(kToml),
       R"([{"key": ["server", "tags", 3], "value": "z"}])",
       toml_ctx + R"(cannot access index while applying option ["server","tags",3])", true},
      {"toml: inside an inline table after a non-ASCII text", CT::Toml, std::string(kToml),
       R"([{"key": ["server", "label", "n"], "value": 2}, {"key": ["server", "label", "m"], "value": "é"}])",
       toml_with(R"("héllo", n = 1 })", R"("héllo", n = 2, m = "é" })")},
      {"toml: a new key of a dotted table in an inline table keeps the dotted form", CT::Toml,
       "t = { a.b = 1, n = { m = 0 } } # c\nl = [{ a.b = 1 }]\n",
       R"([{"key": ["t", "a", "c"], "value": 2}, {"key": ["t", "a", "x", "y"], "value": 3},
           {"key": ["t", "n", "a", "b"], "value": 4}, {"key": ["l", 0, "a", "c"], "value": 5}])",
       "t = { a.b = 1, n = { m = 0, a = { b = 4 } }, a.c = 2, a.x = { y = 3 } } # c\n"
       "l = [{ a.b = 1, a.c = 5 }]\n"},
      {"toml: a dotted table in an inline table is replaced by no value", CT::Toml,
       "t = { a.b = 1 }\n", R"([{"key": ["t", "a"], "value": 2}])",
       toml_ctx +
           R"(cannot replace a table of dotted keys inside an inline table while applying option ["t","a"])",
       true},
      {"toml: a new key after an array index fills fresh containers", CT::Toml, "a = [[1]]\n",
       R"([{"key": ["a", 0, 1], "value": 2}, {"key": ["a", 1, "t", 0], "value": 3}])",
       "a = [[1, 2], { t = [3] }]\n"},
      {"toml: an array of tables is not an array", CT::Toml, std::string(kToml),
       R"([{"key": ["mods", 0, "id"], "value": "x"}])",
       toml_ctx + R"(expected array while applying option ["mods",0,"id"])", true},
      {"toml: nor a table", CT::Toml, std::string(kToml),
       R"([{"key": ["mods", "id"], "value": "x"}])",
       toml_ctx + R"(expected table while applying option ["mods","id"])", true},
      {"toml: a key below a plain value", CT::Toml, std::string(kToml),
       R"([{"key": ["title", "x"], "value": 1}])",
       toml_ctx + R"(expected table while applying option ["title","x"])", true},
      {"toml: a text key inside an array element that is no inline table", CT::Toml,
       std::string(kToml), R"([{"key": ["server", "tags", 0, "x"], "value": 1}])",
       toml_ctx + R"(expected inline table while applying option ["server","tags",0,"x"])", true},
      {"toml: null has no TOML form and gets no key", CT::Toml, std::string(kToml),
       R"([{"key": ["client", "fov"], "value": [1, null]}])",
       toml_ctx + "TOML config values cannot be null", true},
      {"toml: an integer beyond the signed range", CT::Toml, std::string(kToml),
       R"([{"key": ["client", "fov"], "value": 9223372036854775808}])",
       toml_ctx + "TOML integer is too large", true},
      {"toml: an empty key is refused", CT::Toml, std::string(kToml),
       R"([{"key": [], "value": 1}])",
       toml_ctx + "TOML config keys cannot be empty while applying option []", true},
      {"toml: a table replaced by a value", CT::Toml, std::string(kToml),
       R"([{"key": ["server"], "value": 1}])",
       replace_all(toml_with("menus\n", "menus\nserver = 1\n"),
                   "[server]\nport = 25565 # default\ntags = [\"a\", \"b\"]\n"
                   "label = { name = \"héllo\", n = 1 }\n\n",
                   "")},
      {"toml: a missing file", CT::Toml, std::nullopt,
       R"([{"key": ["k"], "value": "v"}, {"key": ["t", "u"], "value": 1.5}, {"key": ["t", "w"], "value": 2}])",
       "k = \"v\"\n\n[t]\nu = 1.5\nw = 2\n"},
      {"toml: a text without a final line break", CT::Toml, "a = 1",
       R"([{"key": ["b"], "value": 2}])", "a = 1\nb = 2"},
      {"toml: a table with a header and no keys gets its key below the header", CT::Toml,
       "s = \"\"\"\n[t]\n\"\"\"\n[t]\n[u]\nk = 1\n", R"([{"key": ["t", "n"], "value": 2}])",
       "s = \"\"\"\n[t]\n\"\"\"\n[t]\nn = 2\n[u]\nk = 1\n"},
      {"toml: an implicit super-table gets a header at the end", CT::Toml, "[x.y]\nz = 1\n",
       R"([{"key": ["x", "w"], "value": 2}])", "[x.y]\nz = 1\n\n[x]\nw = 2\n"},
      {"toml: CRLF line ends are kept and used", CT::Toml, "a = 1\r\n[t]\r\nk = 1\r\n",
       R"([{"key": ["t", "m"], "value": 2}])", "a = 1\r\n[t]\r\nk = 1\r\nm = 2\r\n"},
      {"toml: text that does not parse", CT::Toml, "a = ", "[]", "failed to parse config file: *",
       true},
      // Properties
      {"properties: new keys take the file's separator", CT::Properties, "# c\na: 1\n",
       R"([{"key": "b", "value": 2}])", "# c\na: 1\nb:2\n"},
      {"properties: without key lines the separator is =", CT::Properties, "# only\n!x:1\n",
       R"([{"key": "k", "value": "v"}])", "# only\n!x:1\nk=v\n"},
      {"properties: a missing file", CT::Properties, std::nullopt,
       R"([{"key": "k", "value": true}])", "k=true\n"},
      {"properties: blanks around the separator go", CT::Properties, "key  =  old  # x\n",
       R"([{"key": "key", "value": "new"}])", "key=new\n"},
      {"properties: only the first of two equal keys changes", CT::Properties, "a=1\na=2\n",
       R"([{"key": "a", "value": 3}])", "a=3\na=2\n"},
      {"properties: numbers as the JSON writer prints them", CT::Properties, "",
       R"([{"key": "f", "value": 0.1}, {"key": "n", "value": -5}, {"key": "e", "value": 1e300}])",
       "f=0.1\nn=-5\ne=" + json_write(JsonValue(1e300)) + "\n"},
      {"properties: leading Unicode white space before a key", CT::Properties,
       "\u3000key = v\r\nb=2\r\n", R"([{"key": "key", "value": "w"}])", "key=w\nb=2\n"},
      {"properties: a final line break is added; an empty result stays empty", CT::Properties,
       "a=1", R"([{"key": "b", "value": "x"}])", "a=1\nb=x\n"},
      {"properties: an empty result", CT::Properties, "\n", "[]", ""},
      {"properties: an object value", CT::Properties, "", R"([{"key": "a", "value": {}}])",
       props_ctx +
           R"(properties config values must be strings, booleans, or numbers while applying option ["a"])",
       true},
      {"properties: a key of two parts", CT::Properties, "", R"([{"key": ["a", "b"], "value": 1}])",
       props_ctx +
           R"(properties config keys must be a single string while applying option ["a","b"])",
       true},
      // A line break would start a key line of its own, in this reader or
      // in the game's (which also ends lines at a lone "\r").
      {"properties: a value with a line feed", CT::Properties, "motd=hi\n",
       R"([{"key": "motd", "value": "hi\nb=evil"}])",
       props_ctx +
           R"(properties config keys and values cannot hold line breaks while applying option ["motd"])",
       true},
      {"properties: a value with a carriage return", CT::Properties, "a=1\n",
       R"([{"key": "a", "value": "v\rb=evil"}])",
       props_ctx +
           R"(properties config keys and values cannot hold line breaks while applying option ["a"])",
       true},
      {"properties: a value ending in a carriage return", CT::Properties, "a=1\n",
       R"([{"key": "a", "value": "v\r"}])",
       props_ctx +
           R"(properties config keys and values cannot hold line breaks while applying option ["a"])",
       true},
      {"properties: a key with a line break, after an option that would apply", CT::Properties,
       std::nullopt, R"([{"key": "a", "value": 1}, {"key": "x\r\nb", "value": "evil"}])",
       props_ctx +
           R"(properties config keys and values cannot hold line breaks while applying option ["x\r\nb"])",
       true},
  };

  // The format comes from the row's type alone; the file is called config.file in each row, so
  // nothing can be taken from its extension. A new directory per row keeps one row's result from
  // becoming the next row's input.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    fs::path file = dir / "config.file";
    // Without an input the file is not created, which exercises the start from the default text.
    if (row.input) write_file(file, *row.input);
    ConfigTask task{file, options(row.options), row.type};
    auto result = block_on(run_config_task(task));
    // The path holds a random or per-run part, so the expected text can only be completed here,
    // for successful and failing rows alike.
    std::string expected = replace_all(row.expected, "{path}", file.string());
    if (row.error) {
      ASSERT_FALSE(result);
      std::string text = result.error().display();
      // The star is removed before the comparison, so only the text in front of it counts; the
      // rest is a parser's own wording. substr cuts at the end of a shorter text, so an error that
      // is too short shows up as a mismatch and does not throw.
      if (!expected.empty() && expected.back() == '*') {
        expected.pop_back();
        EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
      } else {
        EXPECT_EQ(text, expected);
      }
      // A failed edit must leave the disk as it found it: the same bytes where there was a file,
      // and still no file where there was none. The second case matters for a list whose first
      // option would have succeeded, such as "a" followed by a key with a line break.
      if (row.input) {
        EXPECT_EQ(read_file(file), *row.input);
      } else {
        EXPECT_FALSE(fs::exists(file));
      }
    } else {
      // error() is evaluated only when the assertion fails, so the message does not touch the
      // error of a successful result. The assertion also ends the whole test, leaving the rows
      // after a failing one unrun.
      ASSERT_TRUE(result) << result.error().display();
      EXPECT_EQ(read_file(file), expected);
    }
  }
}

// Options are applied to text in memory and written once at the end. Here "fov" becomes 90 in that
// text, then ["mods", 0] fails because an array of tables does not count as an array, and the
// changed text is dropped.
TEST(ConfigEditTest, AFailingOptionLeavesTheFileAloneWithNoTemporary) {
  TempDir dir;
  fs::path file = dir / "mod.toml";
  write_file(file, kToml);
  // The first option would change the file; the second fails.
  ConfigTask task{file, options(R"([{"key": ["client", "fov"], "value": 90},
                              {"key": ["mods", 0], "value": 1}])"),
                  ConfigType::Toml};
  auto result = block_on(run_config_task(task));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<ContentConfigError::ConfigStructure>());
  EXPECT_EQ(read_file(file), kToml);
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(dir.path())) entries.push_back(e.path());
  // Comparing the full listing, and not just the file's content, also catches a temporary left
  // next to it by the failed run.
  EXPECT_EQ(entries, std::vector<fs::path>{file});
}

// A leftover is recognised by its name, which holds the edited file's name, ".tmp.", a pid and a
// further number. The name built here has to follow that form; with another one the file would be
// left lying and the listing below would have two entries.
TEST(ConfigEditTest, AnEditClearsWhatAKilledEditLeftBesideTheFile) {
  TempDir dir;
  fs::path file = dir / "mod.toml";
  write_file(file, kToml);
  // The temporary of an edit whose process was killed before its rename,
  // under a pid no process can have.
  uint32_t pid_max = 0;
  // Linux hands out pids below this value, so pid_max + 1 belongs to no running process and the
  // leftover cannot pass for the temporary of an edit still under way.
  std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
  const fs::path stale = dir / ("mod.toml.tmp." + std::to_string(pid_max + 1) + ".17171717");
  write_file(stale, "half an edit");
  auto result = block_on(run_config_task(
      {file, options(R"([{"key": ["client", "fov"], "value": 90}])"), ConfigType::Toml}));
  ASSERT_TRUE(result) << result.error().display();
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(dir.path())) entries.push_back(e.path());
  EXPECT_EQ(entries, std::vector<fs::path>{file});
  // The listing shows that the leftover is gone; this shows that the edit itself still reached the
  // real file.
  EXPECT_NE(read_file(file).find("fov = 90"), std::string::npos) << read_file(file);
}

// The three cases stop at different stages. The first two fail while reading, the third only while
// writing, because a missing file is no read error: it starts from the default text and the
// options are applied before the missing directory is noticed.
TEST(ConfigEditTest, ReadAndWriteFailures) {
  TempDir dir;
  // Not UTF-8.
  fs::path latin = dir / "latin.properties";
  // The byte E9 opens a three-byte sequence in UTF-8, but a line feed follows, so the text is
  // invalid. The properties format has no parser that would object to it; the refusal comes from
  // reading the file.
  write_file(latin, "name=caf\xE9\n");
  auto r = block_on(
      run_config_task({latin, options(R"([{"key": "a", "value": 1}])"), ConfigType::Properties}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<ContentConfigError::ReadConfig>());
  EXPECT_EQ(read_file(latin), "name=caf\xE9\n");

  // A directory where the file should be cannot be read.
  fs::create_directories(dir / "folder.json");
  // With an empty option list there is nothing to change, yet the file is still read, so the
  // directory is reported all the same.
  r = block_on(run_config_task({dir / "folder.json", {}, ConfigType::Json}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<ContentConfigError::ReadConfig>());

  // The parent directory is not made.
  fs::path nested = dir / "config" / "missing" / "options.txt";
  r = block_on(
      run_config_task({nested, options(R"([{"key": "a", "value": 1}])"), ConfigType::Properties}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<ContentConfigError::WriteConfig>());
  // Looks at the topmost missing directory, which also covers "missing" below it: no part of the
  // path may be created.
  EXPECT_FALSE(fs::exists(dir / "config"));
}

// A byte order mark belongs to no line: the header or key after it is the
// first line's, and the mark stays in front.
TEST(ConfigEditTest, TomlByteOrderMarkHidesNoHeaderAndStays) {
  // In the first row there is no root key to follow, so "top = 1" goes to the start of the text,
  // above [general]. With a mark in front it must land after those three bytes. If the mark were
  // counted into the first line, "[general]" would not be seen as a header there and a new key
  // would go to the wrong place.
  const struct {
    const char* name;
    std::string input, options, expected;
  } rows[] = {
      {"a new root key goes above the first table", "[general]\nenabled = false\n",
       R"([{"key": ["top"], "value": 1}])", "top = 1\n[general]\nenabled = false\n"},
      {"a new key of the first table goes after its keys", "[general]\nenabled = false\n",
       R"([{"key": ["general", "extra"], "value": 2}])", "[general]\nenabled = false\nextra = 2\n"},
      {"a new key of a first table without keys goes below its header", "[general]\n[other]\n",
       R"([{"key": ["general", "extra"], "value": 2}])", "[general]\nextra = 2\n[other]\n"},
      {"a new table in a document of nothing else", "", R"([{"key": ["t", "k"], "value": 1}])",
       "[t]\nk = 1\n"},
      {"an existing key of the first table", "[general]\nenabled = false\n",
       R"([{"key": ["general", "enabled"], "value": true}])", "[general]\nenabled = true\n"},
      {"an existing key on the first line", "title = \"a\" # name\n[general]\nenabled = false\n",
       R"([{"key": ["title"], "value": "b"}])",
       "title = \"b\" # name\n[general]\nenabled = false\n"},
  };
  // The empty mark runs the same rows without one, so both passes share their expected texts: the
  // mark may change nothing but the first three bytes.
  for (std::string_view mark : {std::string_view(), std::string_view("\xEF\xBB\xBF")}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (mark.empty() ? "" : ", after a mark"));
      TempDir dir;
      const fs::path file = dir / "mod.toml";
      write_file(file, std::string(mark) + row.input);
      // Installed twice: the second applies the same edit to the first's result.
      for (int install = 0; install < 2; ++install) {
        auto result = block_on(run_config_task({file, options(row.options), ConfigType::Toml}));
        EXPECT_TRUE(result) << result.error().display();
        EXPECT_EQ(read_file(file), std::string(mark) + row.expected) << "install " << install;
      }
    }
  }
}

// A carriage return that ends no line is a byte of the file like any other:
// every install keeps it.
TEST(ConfigEditTest, StrayCarriageReturnsSurviveEveryInstall) {
  using CT = ConfigType;
  // In a properties file only a line feed ends a line, and one "\r" before it belongs to the line
  // end. "a=1\r\r\n" is therefore the line "a=1\r". Followed by a bare "\n" it would read as "a=1"
  // next time, so a line ending in "\r" is written with "\r\n". YAML keeps the character as the
  // escape \r in a double-quoted text.
  const struct {
    const char* name;
    ConfigType type;
    std::string input, options, expected;
  } rows[] = {
      {"properties: before a CRLF line end", CT::Properties, "a=1\r\r\nb=2\n",
       R"([{"key": "b", "value": 3}])", "a=1\r\r\nb=3\n"},
      {"properties: inside a line", CT::Properties, "a=1\rb=2\n", R"([{"key": "c", "value": 3}])",
       "a=1\rb=2\nc=3\n"},
      {"properties: at the end of the file", CT::Properties, "# x\ra=1\r",
       R"([{"key": "b", "value": 3}])", "# x\ra=1\r\r\nb=3\n"},
      {"yaml: raw, at the end of a value", CT::Yaml, "a: x\r\r\n", R"([{"key": "b", "value": 1}])",
       "a: \"x\\r\"\nb: 1\n"},
      {"yaml: escaped, at the end of a value", CT::Yaml, "a: \"x\\r\"\n",
       R"([{"key": "b", "value": 1}])", "a: \"x\\r\"\nb: 1\n"},
      {"yaml: a value of one", CT::Yaml, "a: \"\\r\"\n", R"([{"key": "b", "value": 1}])",
       "a: \"\\r\"\nb: 1\n"},
      {"yaml: in a key", CT::Yaml, "\"k\\r\": 1\n", R"([{"key": "b", "value": 1}])",
       "\"k\\r\": 1\nb: 1\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path file = dir / "config.file";
    write_file(file, row.input);
    // A loss of one "\r" per run could leave the first result looking right, so the file goes
    // through three runs and must hold the same text after each. The raw YAML row changes its form
    // in the first run, to the escape, and then has to stay there.
    for (int install = 0; install < 3; ++install) {
      auto result = block_on(run_config_task({file, options(row.options), row.type}));
      EXPECT_TRUE(result) << result.error().display();
      EXPECT_EQ(read_file(file), row.expected) << "install " << install;
    }
  }
}

// A text is written so that it reads back as that text in a YAML 1.2 reader
// (this one) and in a 1.1 reader (those of most mods), in a value and in a
// key: quoted where a reader would see another kind, escaped where a 1.1
// reader would see a line break or a character YAML cannot hold raw.
TEST(ConfigEditTest, YamlTextsReadBackAsTextsInEveryReader) {
  // One character that needs an escape puts the whole text into escaped form: "hé" with U+2028 is
  // written with \xe9, while "héllo" with U+00A0 stays plain and raw. The escape names the code
  // point and not the UTF-8 bytes, so U+0085, stored as C2 85, becomes \x85. The plain rows mark
  // the border of quoting: "0x" has no digits, "nan" has no dot.
  const struct {
    std::string text;
    std::string written;  // the scalar as written
  } rows[] = {
      // Floats of every reader.
      {".inf", R"(".inf")"},
      {"-.inf", R"("-.inf")"},
      {".nan", R"(".nan")"},
      {"1e5", R"("1e5")"},
      // Booleans of a 1.1 reader, in all their cases.
      {"yes", R"("yes")"},
      {"Yes", R"("Yes")"},
      {"NO", R"("NO")"},
      {"on", R"("on")"},
      {"Off", R"("Off")"},
      {"y", R"("y")"},
      {"N", R"("N")"},
      {"TRUE", R"("TRUE")"},
      // Numbers of a 1.1 reader: separators, base 60, binary, octal, hex.
      {"1_000", R"("1_000")"},
      {"1:30", R"("1:30")"},
      {"1:30.5", R"("1:30.5")"},
      {"0b101", R"("0b101")"},
      {"017", R"("017")"},
      {"0o17", R"("0o17")"},
      {"0x1F", R"("0x1F")"},
      {"1.2.3", R"("1.2.3")"},
      // Timestamps, the merge and value keys, nulls.
      {"2024-01-01", R"("2024-01-01")"},
      {"2001-12-14t21:59:43.10-05:00", R"("2001-12-14t21:59:43.10-05:00")"},
      {"2001-12-14 21:59:43.10 -5", R"("2001-12-14 21:59:43.10 -5")"},
      {"<<", R"("<<")"},
      {"=", R"("=")"},
      {"~", R"("~")"},
      {"Null", R"("Null")"},
      {"", R"("")"},
      // A document marker at the start of a line.
      {"--- a", R"("--- a")"},
      // Line breaks to a 1.1 reader, and characters YAML holds only escaped.
      {"a\u2028b", R"("a\u2028b")"},
      {"\u2029", R"("\u2029")"},
      {"a\u0085b", R"("a\x85b")"},
      {"h\u00e9\u2028", R"("h\xe9\u2028")"},
      {"\x7f", R"("\x7f")"},
      {"\x01", R"("\x01")"},
      {"\ufeff", R"("\ufeff")"},
      // Texts that read as texts stay plain.
      {"mode", "mode"},
      {"v1.2.3", "v1.2.3"},
      {"h\u00e9llo \u00a0", "h\u00e9llo \u00a0"},
      {"0x", "0x"},
      {"nan", "nan"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // Keys and values are both covered, since a key such as yes changes its kind just as a value
    // does. For "yes" the expected documents are "yes": 1 and k: "yes", each with the quotes.
    for (bool as_key : {false, true}) {
      SCOPED_TRACE(as_key ? "key" : "value");
      // The option is built as a value and then printed as JSON, so quotes and control characters
      // in the text are escaped properly. Pasting the text into a JSON literal would break on rows
      // such as U+0001.
      JsonValue option = JsonValue::object();
      option["key"] = as_key ? JsonValue::array({row.text}) : JsonValue::array({"k"});
      option["value"] = as_key ? JsonValue(1) : JsonValue(row.text);
      // The starting text is a single empty document. Its marker is not written back, so the
      // result consists of just the one entry and can be compared as a whole.
      auto written =
          edit_config_text(ConfigType::Yaml, "---\n",
                           options(json_value_text(JsonValue::array({option}))), "config.yml");
      ASSERT_TRUE(written) << written.error().display();
      EXPECT_EQ(*written, as_key ? row.written + ": 1\n" : "k: " + row.written + "\n");
      // Read back by the YAML reader itself, and by the next install.
      YAML::Node doc = YAML::Load(*written);
      ASSERT_TRUE(doc.IsMap());
      const auto entry = doc.begin();
      // Scalar() gives the text of a node whatever kind it would resolve to, so this proves the
      // characters only. That the text is not taken for a number or boolean rests on the exact
      // comparison of the written form above.
      EXPECT_EQ((as_key ? entry->first : entry->second).Scalar(), row.text);
      // An edit without options still reads and writes the document again, so equality here means
      // that the written form is stable from one install to the next.
      auto again = edit_config_text(ConfigType::Yaml, *written, {}, "config.yml");
      ASSERT_TRUE(again) << again.error().display();
      EXPECT_EQ(*again, *written);
    }
  }
}

// The YAML edit the reading tests make: one option that sets `k` to 1.
Result<void, ContentConfigError> set_k_in_yaml(const fs::path& file) {
  return block_on(
      run_config_task({file, options(R"([{"key": "k", "value": 1}])"), ConfigType::Yaml}));
}

// yaml-cpp reads the escapes \N and \_ as one byte (0x85, 0xA0) that is not
// UTF-8, which a file written with it would keep, failing every later
// install; they are read as their characters. A text that is still not
// UTF-8 after reading is refused, naming the file.
TEST(ConfigEditTest, YamlTextsAreUtf8AfterReading) {
  TempDir dir;
  const fs::path file = dir / "config.yml";
  write_file(file, "a: \"\\N\\_\"\n\"\\_b\": 1\n");
  for (int install = 0; install < 3; ++install) {
    SCOPED_TRACE(install);
    auto result = set_k_in_yaml(file);
    ASSERT_TRUE(result) << result.error().display();
    // Both characters are escaped in the value because U+0085 forces the double-quoted form. The
    // key holds only U+00A0, which may stand raw, so it is written plain. Later runs read the \x
    // forms and must give the same bytes.
    EXPECT_EQ(read_file(file), "a: \"\\x85\\xa0\"\n\u00a0b: 1\nk: 1\n");
  }

  // UTF-8 with NUL bytes, which the reader takes for UTF-16: the value's
  // two bytes become a lone surrogate.
  const std::string utf16_guess("\0a\0:\0 \xd8\x80\0b\0\n", 12);
  write_file(file, utf16_guess);
  auto result = set_k_in_yaml(file);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<ContentConfigError::ParseYamlConfig>());
  EXPECT_EQ(result.error().display(), "failed to parse/serialize config file: " + file.string() +
                                          ": the document has a text that is not UTF-8 at line 1 "
                                          "column 4");
  EXPECT_EQ(read_file(file), utf16_guess);
}

// The edit reads and writes the first document; those after it stay as
// they were, byte for byte, directives, comments and markers included.
TEST(ConfigEditTest, YamlDocumentsAfterTheFirstStayAsTheyWere) {
  // A comment, an anchor with its alias, a flow mapping and a block scalar: details that a rewrite
  // through the value tree would lose or restyle. If these documents were written anew instead of
  // copied, the comparison would show it.
  const std::string second = "--- # two\nb: &x {c: [1, 2]}\nd: *x\n--- |\n  text\n";
  // The cut lies at the line of the marker that ends the first document, so "..." or "---" and
  // what follows is copied. What belongs to the first document is not: its directive, leading
  // comment, byte order mark and CRLF line ends go in the rewrite. An indented "---" within a
  // block scalar is text and ends nothing. Later documents must still parse, although they are not
  // edited.
  const struct {
    const char* name;
    std::string input;
    std::string expected;  // empty: refused, the file left alone
  } rows[] = {
      {"after ---", "a: 1\n---\nb: 2\n", "a: 1\nk: 1\n---\nb: 2\n"},
      {"after ... and a directive", "%YAML 1.1\n---\na: 1\n...\n%YAML 1.1\n" + second,
       "a: 1\nk: 1\n...\n%YAML 1.1\n" + second},
      {"a comment and a marker before the first", "# c\n---\na: 1\n" + second,
       "a: 1\nk: 1\n" + second},
      {"an empty first document", "---\n---\nb: 2\n", "k: 1\n---\nb: 2\n"},
      {"an empty first document ended by ...", "---\n...\n---\nb: 2\n", "k: 1\n...\n---\nb: 2\n"},
      {"an empty last document", "a: 1\n---\n", "a: 1\nk: 1\n---\n"},
      {"a marker in a block scalar's text", "a: |\n  ---\n---\nb: 1\n",
       "a: \"---\\n\"\nk: 1\n---\nb: 1\n"},
      {"CRLF line ends and a byte order mark",
       "\xEF\xBB\xBF"
       "a: 1\r\n---\r\nb: 2\r\n",
       "a: 1\nk: 1\n---\r\nb: 2\r\n"},
      {"a second document that does not read", "a: 1\n---\nb: [\n", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path file = dir / "config.yml";
    write_file(file, row.input);
    auto result = set_k_in_yaml(file);
    // An empty text can serve as the sign for a refusal because an accepted edit leaves at least
    // "k: 1" in the file.
    if (row.expected.empty()) {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().is<ContentConfigError::ParseYamlConfig>())
          << result.error().display();
      EXPECT_EQ(read_file(file), row.input);
      continue;
    }
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(read_file(file), row.expected);
  }
}

// An edited text is read back before it is written; one that does not read
// as the edited document is refused, the file left alone.
TEST(ConfigEditTest, YamlEditsThatDoNotReadBackAreRefused) {
  // This becomes the key list, not the value: 130 parts from the loop and one more make 131. Each
  // part but the last opens a mapping for the next one, so the edited document nests 131 mappings,
  // counting the root, around the number 1.
  std::string deep = "[";
  for (int i = 0; i < 130; ++i) deep += "\"k\", ";
  deep += "\"k\"]";
  const struct {
    const char* name;
    std::string options;
    std::string refusal;
  } rows[] = {
      // Written as a double-quoted implicit key past the reader's length.
      {"a long key of control bytes",
       R"([{"key": [")" + replace_all(std::string(300, 'x'), "x", "\\u0001") +
           R"("], "value": 1}])",
       "does not read back: illegal map value at line 2 column 1203"},
      {"a value nested deeper than the reader goes", R"([{"key": )" + deep + R"(, "value": 1}])",
       "does not read back: recursion limit exceeded"},
      // The writer turns it into U+FFFD.
      {"a text the writer cannot hold", R"([{"key": "k", "value": "\ufffe"}])",
       "reads back as another value"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path file = dir / "config.yml";
    write_file(file, "a: 1\n");
    auto result = block_on(run_config_task({file, options(row.options), ConfigType::Yaml}));
    ASSERT_FALSE(result);
    // The user's file was readable and the fault arises from the edited text, so the error is the
    // serializing kind and not the parsing one.
    EXPECT_TRUE(result.error().is<ContentConfigError::SerializeYamlConfig>());
    EXPECT_EQ(result.error().display(), "failed to serialize config file: " + file.string() +
                                            ": the edited document " + row.refusal);
    EXPECT_EQ(read_file(file), "a: 1\n");
  }
}

// Every malformed TOML ends as the reader's parse error, the same one the
// mod id reader gives, and leaves the file alone; the reader's own internal
// checks end the same way.
TEST(ConfigEditTest, MalformedTomlIsTheReadersParseError) {
  // The option is valid for a root table, so the text itself is the only reason to fail, and
  // parsing comes before any editing.
  for (std::string_view text : testing::kMalformedToml) {
    SCOPED_TRACE(text);
    TempDir dir;
    const fs::path file = dir / "mod.toml";
    write_file(file, text);
    auto result = block_on(
        run_config_task({file, options(R"([{"key": ["k"], "value": 1}])"), ConfigType::Toml}));
    ASSERT_FALSE(result);
    // get gives a null pointer for another kind of error. The assertion below has to come before
    // parse->value is used, and prints the error that did arrive.
    const auto* parse = result.error().get<ContentConfigError::ParseTomlConfig>();
    ASSERT_NE(parse, nullptr) << result.error().display();
    auto mod_id = parse_toml_mod_id(text);
    ASSERT_FALSE(mod_id);
    // Compares the reader's own error, without the file path around it, as parse_toml_mod_id is
    // given only the text and knows no path.
    EXPECT_EQ(parse->value.display(), mod_id.error().display());
    EXPECT_EQ(read_file(file), text);
  }
}

// Aliases are counted before the document is built: ten lines can stand for
// billions of nodes.
TEST(ConfigEditTest, YamlAliasesPastTheLimitAreRefusedBeforeTheTreeIsBuilt) {
  // Writes a flow sequence of n copies: repeated("*a", 3) gives [*a, *a, *a]. The size of the
  // document text grows only with n, whatever an alias stands for.
  auto repeated = [](std::string_view item, size_t n) {
    std::string out = "[";
    for (size_t i = 0; i < n; ++i) out += (i > 0 ? ", " : "") + std::string(item);
    return out + "]";
  };
  // Nine levels of nine aliases each: 9^9 nodes.
  std::string bomb = "a: &a " + repeated("lol", 9) + "\n";
  // Each line lists the line before it nine times: b is nine aliases of a, c nine of b, up to i.
  // The list a has 9 texts, b stands for 81, and i for 9^9, or 387420489. The document holds only
  // 73 aliases, 8 times 9 and the one in j, so the alias limit of 5000 does not catch it and the
  // node limit must.
  for (char level = 'b'; level <= 'i'; ++level) {
    bomb += std::string(1, level) + ": &" + level + " " +
            repeated(std::string("*") + static_cast<char>(level - 1), 9) + "\n";
  }
  bomb += "j: *i\n";
  // An anchored list of a thousand nodes (the list and 999 texts).
  const std::string thousand = "a: &a " + repeated("x", 999) + "\n";
  // The rows sit on both sides of each limit. A hundred aliases of the thousand-node list make
  // exactly 100000 and pass; one alias of the single text s adds the node that is too many. In the
  // last two rows an alias stands for one node, so 5000 or 5001 of them stay far below the node
  // limit and only their count decides.
  const struct {
    const char* name;
    std::string text;
    const char* refusal;  // null: accepted
  } rows[] = {
      {"the bomb", bomb, "aliases that expand to more than 100000 nodes"},
      {"aliases that stand for 100000 nodes", thousand + "b: " + repeated("*a", 100) + "\n",
       nullptr},
      {"aliases that stand for 100001 nodes",
       thousand + "s: &s x\nb: " + repeated("*a", 100) + "\nc: *s\n",
       "aliases that expand to more than 100000 nodes"},
      {"5000 aliases", "s: &s x\nb: " + repeated("*s", 5000) + "\n", nullptr},
      {"5001 aliases", "s: &s x\nb: " + repeated("*s", 5001) + "\n", "more than 5000 aliases"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path file = dir / "config.yml";
    write_file(file, row.text);
    auto result = set_k_in_yaml(file);
    // For an accepted document only success is checked; the written file, in which the aliases may
    // be expanded, is not compared.
    if (!row.refusal) {
      EXPECT_TRUE(result) << result.error().display();
      continue;
    }
    // Records the failure and goes on, so the remaining rows still run, and keeps the lines below
    // from asking a successful result for its error.
    if (result) {
      ADD_FAILURE() << "accepted";
      continue;
    }
    EXPECT_TRUE(result.error().is<ContentConfigError::ParseYamlConfig>());
    const std::string text = result.error().display();
    // rfind with position 0 can match only at the start, so this tests for a prefix. The line and
    // column that follow "at line " are left open.
    EXPECT_EQ(text.rfind("failed to parse/serialize config file: " + file.string() +
                             ": the document has " + row.refusal + " at line ",
                         0),
              0u)
        << text;
    EXPECT_EQ(read_file(file), row.text);
  }
}

}  // namespace
}  // namespace korvel
