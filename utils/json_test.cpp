/*
 * Pins down what the JSON layer accepts, what it writes and the exact text and position of its
 * errors. The local structs get their field tables through json::Record specialisations, which
 * must sit in korvel and not in the anonymous namespace, so that namespace is closed and reopened
 * around them. Failing inputs mostly go through expect_errors, which runs a table of inputs
 * through a reader such as read_error<T> and compares whole messages. Other tests read a value,
 * check it and often write it again, so field order and defaults are covered in both directions.
 */
#include "utils/json_url.hpp"
#include "utils/json_value.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testing/json_records.hpp"

namespace korvel {
namespace {

using namespace testing::json_records;

// Records of these tests alone; the shared ones are testing/json_records.hpp.
struct Strict {
  std::string a;
  uint8_t b = 0;
  bool operator==(const Strict&) const = default;
};

struct Settings {
  std::vector<std::string> backend_urls;
  bool hide = false;
  std::optional<std::string> language;
  std::map<std::string, bool> sets;
};

struct Holder {
  JsonValue value;
  std::optional<int64_t> n;
  std::optional<double> f;
};

struct Index {
  std::string id;
  Url url;
  std::optional<Url> base;
};

// Passed by address to default_from in the field table of WithDefault, so it has to be a plain
// function without parameters.
std::string lower_case_url() { return "https://default.example/"; }
struct WithDefault {
  std::string url;
};

}  // namespace

// A specialisation must be declared before anything instantiates the template for that type, so
// these tables have to stay ahead of the tests that read the structs.
template <>
struct json::Record<Strict> {
  static constexpr std::string_view name = "Strict";
  // The order of the tuple shows in the output and in messages: an unknown key is answered with
  // "expected `a` or `b`".
  static constexpr auto fields =
      std::tuple{json::required("a", &Strict::a), json::defaulted("b", &Strict::b)};
  // Turns a key outside the table into an error. Library has such keys skipped instead, as the
  // case with two `x` members in its error table shows.
  static constexpr bool deny_unknown_fields = true;
};
template <>
struct json::Record<Settings> {
  static constexpr std::string_view name = "Settings";
  // The pretty-print test expects the members in this order, so moving a line here changes its
  // expected text.
  static constexpr auto fields = std::tuple{
      json::defaulted("backend_urls", &Settings::backend_urls),
      json::defaulted("hide", &Settings::hide), json::defaulted("language", &Settings::language),
      json::defaulted("sets", &Settings::sets)};
};
template <>
struct json::Record<Holder> {
  static constexpr std::string_view name = "Holder";
  static constexpr auto fields =
      std::tuple{json::required("value", &Holder::value), json::optional("n", &Holder::n),
                 json::optional("f", &Holder::f)};
};

namespace {
// A text field whose parse can fail, standing in for URL fields.
struct Upper {
  std::string text;
};
// What display() returns becomes the start of the reported message; the codec adds the quoted
// text, if asked for, and the position comes last.
struct UpperError : ErrorBase<UpperError> {
  std::string display() const override { return "not upper case"; }
  std::string debug(bool) const override { return "UpperError"; }
};
// The policy handed to ParsedStringCodec, with the same four members as UrlText: how to parse, how
// to get the text back for writing, what to name in type errors, and whether to quote the failing
// text.
struct UpperParse {
  static Result<Upper, UpperError> parse(std::string_view t) {
    // Compares byte by byte, so any byte outside A to Z fails, non-ASCII ones included. An empty
    // text passes because the loop has nothing to refuse.
    for (char c : t) {
      if (c < 'A' || c > 'Z') return Err(UpperError{});
    }
    // Copies the characters, so the result does not depend on the buffer behind the view.
    return Upper{std::string(t)};
  }
  static std::string text(const Upper& u) { return u.text; }
  static constexpr std::string_view expecting = "an upper-case text";
  // With true the message reads `not upper case: "a\"b"`; with false it stops after `not upper
  // case`.
  static constexpr bool quote_text = true;
};
// Hides the flag of the base by name lookup, not by a virtual call, so it takes effect because the
// codec gets UpperBare itself as its template argument.
struct UpperBare : UpperParse {
  static constexpr bool quote_text = false;
};
// Two fields of one parsed type that go through different codecs, so one test can compare both
// message styles.
struct WithUpper {
  Upper quoted;
  std::optional<Upper> bare;
};
}  // namespace

// `quoted` names its codec outright and so quotes the failing text. `bare` goes through the codec
// for an optional, which ends up at Codec<Upper> below and gives the message alone.
template <>
struct json::Record<WithUpper> {
  static constexpr std::string_view name = "WithUpper";
  static constexpr auto fields = std::tuple{
      json::required("quoted", &WithUpper::quoted)
          .with<json::ParsedStringCodec<Upper, UpperParse>>(),
      json::optional("bare", &WithUpper::bare).with<json::Codec<std::optional<Upper>>>()};
};
// This is the codec a plain Upper gets when a field names none. It must be declared before the
// first read or write of WithUpper needs it.
template <>
struct json::Codec<Upper> : json::ParsedStringCodec<Upper, UpperBare> {};

template <>
struct json::Record<WithDefault> {
  static constexpr std::string_view name = "WithDefault";
  static constexpr auto fields =
      std::tuple{json::defaulted("url", &WithDefault::url).default_from(&lower_case_url)};
};

// `url` overrides the usual URL codec and `base` keeps it, so the same parse failure is worded in
// two ways within one record.
template <>
struct json::Record<Index> {
  static constexpr std::string_view name = "Index";
  static constexpr auto fields =
      std::tuple{json::required("id", &Index::id),
                 json::required("url", &Index::url).with<json::UrlMessageOnlyCodec>(),
                 json::optional("base", &Index::base)};
};

namespace {

// Gives the error text, or "(no error)" on success, so a table can list accepted inputs next to
// refused ones. The value read is dropped. Each instance is an ordinary function whose address
// fits the reader parameter of expect_errors.
template <class T>
std::string read_error(std::string_view text) {
  auto r = json_read<T>(text);
  if (r) return "(no error)";
  return r.error().display();
}

// Both members are built from C strings, which end at the first NUL, so an input with a NUL byte
// in it cannot be written as a plain literal here.
struct ErrorCase {
  std::string input;
  std::string message;
};

// Uses EXPECT and not ASSERT so that one wrong row does not hide the rows after it. The input is
// printed because all rows fail at the same source line.
void expect_errors(const std::vector<ErrorCase>& cases, std::string (*reader)(std::string_view)) {
  for (const auto& c : cases) {
    EXPECT_EQ(reader(c.input), c.message) << "input: " << c.input;
  }
}

// Columns count from 1 and a wrong scalar is reported at its last character: in `{"name":5}` the 5
// is character 9, and null in its place ends at 12. A container of the wrong type is reported
// before its opening bracket is consumed, so the map in `{"name":"a","os":{}}` opens at character
// 18 but gives column 17.
TEST(JsonRecord, ReportsRecordErrorsWithTheirPositions) {
  // 4294967296 is 2^32, the first value too large for u32. In the array form `["n",null]` ends
  // before the third field, which has no default, so the length is refused; a seventh element is
  // one more than Library has fields and counts as trailing characters.
  expect_errors(
      {
          // A missing field is reported at the closing brace.
          {"{}", "missing field `name` at line 1 column 2"},
          {"{\n  \"os\": []\n}", "missing field `name` at line 3 column 1"},
          // Required fields are checked in declared order.
          {R"({"name":"n","artifact":{"size":1}})", "missing field `sha1` at line 1 column 33"},
          // A repeated key is reported just past its second occurrence,
          // also when the first value was null.
          {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
          {R"({"name":"a","artifact":null,"artifact":null})",
           "duplicate field `artifact` at line 1 column 38"},
          {R"({"name":"a","x":1,"x":2})", "(no error)"},
          {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
          {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
          {R"({"name":"a","os":null})",
           "invalid type: null, expected a sequence at line 1 column 21"},
          {R"({"name":"a","os":{}})", "invalid type: map, expected a sequence at line 1 column 17"},
          {R"({"name":"a","natives":{"w":1}})",
           "invalid type: integer `1`, expected a string at line 1 column 28"},
          {R"({"name":"a","overwrite":"true"})",
           "invalid type: string \"true\", expected a boolean at line 1 column 30"},
          {R"({"name":"a","artifact":{"sha1":"s","url":"u","size":-1}})",
           "invalid value: integer `-1`, expected u64 at line 1 column 54"},
          {R"({"name":"a","artifact":{"sha1":"s","url":"u","size":1.5}})",
           "invalid type: floating point `1.5`, expected u64 at line 1 column 55"},
          {R"({"name":"a","version":4294967296})",
           "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
          {R"("text")",
           "invalid type: string \"text\", expected struct Library at line 1 column 6"},
          {"null", "invalid type: null, expected struct Library at line 1 column 4"},
          // The array form: fields in declared order, defaults for trailing
          // defaulted fields only.
          {R"(["n",null])",
           "invalid length 2, expected struct Library with 6 elements at line 1 column 10"},
          {R"(["n",null,null,[],true,7,8])", "trailing characters at line 1 column 26"},
      },
      &read_error<Library>);
}

TEST(JsonRecord, ReadsDefaultsOptionalsAndTheArrayForm) {
  // The unknown member holds nested containers, so skipping it has to consume the whole subtree
  // before the closing brace is found. The absent `overwrite` comes out as true, not as a zero
  // value.
  auto lib = json_read<Library>(R"({"name":"n","unknown":{"deep":[1,{"x":null}]}})");
  ASSERT_TRUE(lib) << lib.error().display();
  EXPECT_EQ(lib->name, "n");
  EXPECT_FALSE(lib->artifact);
  EXPECT_TRUE(lib->overwrite);
  EXPECT_FALSE(lib->version);

  // The elements are matched by position with name, artifact, natives, os, overwrite and version,
  // and all six are given here.
  auto arr =
      json_read<Library>(R"(["n",{"sha1":"s","url":"u","size":3},{"w":"x"},["linux"],false,9])");
  ASSERT_TRUE(arr) << arr.error().display();
  Library expected{
      "n", Download{"s", "u", 3}, std::map<std::string, std::string>{{"w", "x"}}, {"linux"}, false,
      9};
  EXPECT_EQ(*arr, expected);

  // A record nested in the array form of another.
  auto nested = json_read<Library>(R"(["n",["s","u",3],null,[],true,null])");
  ASSERT_TRUE(nested) << nested.error().display();
  // The extra parentheses keep the commas inside the braces from being taken as separators between
  // macro arguments.
  EXPECT_EQ(nested->artifact, (Download{"s", "u", 3}));

  // The key is absent, so the text comes from lower_case_url.
  auto dflt = json_read<WithDefault>("{}");
  ASSERT_TRUE(dflt);
  EXPECT_EQ(dflt->url, "https://default.example/");
}

TEST(JsonRecord, MapsKeepTheLaterValueOfARepeatedKeyAndSetsOneMember) {
  auto lib = json_read<Library>(R"({"name":"n","natives":{"w":"a","w":"b"}})");
  ASSERT_TRUE(lib) << lib.error().display();
  EXPECT_EQ(lib->natives->at("w"), "b");
  // The second "a" is no error for a set, unlike a repeated field of a record; it just adds
  // nothing.
  auto set = json_read<std::unordered_set<std::string>>(R"(["a","b","a"])");
  ASSERT_TRUE(set);
  EXPECT_EQ(*set, (std::unordered_set<std::string>{"a", "b"}));
  // Written from std::set because its sorted order makes the text predictable; an unordered set
  // has no fixed order to compare with.
  EXPECT_EQ(json_write(std::set<std::string>{"b", "a"}), R"(["a","b"])");
  EXPECT_EQ(read_error<std::set<std::string>>(R"(["a",1])"),
            "invalid type: integer `1`, expected a string at line 1 column 6");
}

TEST(JsonRecord, WritesFieldsInDeclaredOrder) {
  // The size is 2^64 - 1, the largest u64, which must be written without passing through a double.
  // `natives` is empty but still appears as null, while the empty `os` and `version` are left out.
  Library lib{"n\"q", Download{"s", "u", 18446744073709551615u}, std::nullopt, {}, true, {}};
  EXPECT_EQ(json_write(lib),
            R"({"name":"n\"q","artifact":{"sha1":"s","url":"u","size":18446744073709551615},)"
            R"("natives":null,"overwrite":true})");
  lib.os = {"windows"};
  // Zero is a value, so `version` now appears in the output. Leaving it out depends on the
  // optional being empty, not on the number.
  lib.version = 0;
  EXPECT_EQ(json_write(lib),
            R"({"name":"n\"q","artifact":{"sha1":"s","url":"u","size":18446744073709551615},)"
            R"("natives":null,"os":["windows"],"overwrite":true,"version":0})");
  auto back = json_read<Library>(json_write(lib));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, lib);
}

// 255 is the largest u8, so 256 is the first refused value. An unknown key is reported at its
// closing quote, before its value is looked at: in `{"a":"x","c":1}` the key `"c"` ends at column
// 12.
TEST(JsonRecord, DeniesUnknownFieldsWhereTheRecordSaysSo) {
  expect_errors(
      {
          {R"({"a":"x","c":1})", "unknown field `c`, expected `a` or `b` at line 1 column 12"},
          {R"({"a":"x","b":255})", "(no error)"},
          {R"({"a":"x","b":256})", "invalid value: integer `256`, expected u8 at line 1 column 16"},
      },
      &read_error<Strict>);
}

// An unexpected end is reported at the last character present, which gives column 0 for no input
// and 3 for three blanks. Other errors mostly point at the offending byte: the 2 in `[1 2]` is
// column 4. A byte order mark is not skipped, and a broken UTF-8 sequence is reported at its first
// byte. A newline starts the column count again.
TEST(JsonSyntax, ReportsSyntaxErrorsWithTheirPositions) {
  expect_errors(
      {
          {"", "EOF while parsing a value at line 1 column 0"},
          {"   ", "EOF while parsing a value at line 1 column 3"},
          {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
          {"{} {}", "trailing characters at line 1 column 4"},
          {"{}\n \t\r\n", "(no error)"},
          {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
          {"{\"a\" 1}", "expected `:` at line 1 column 6"},
          {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
          {"{\"a\":1,}", "trailing comma at line 1 column 8"},
          {"{1:2}", "key must be a string at line 1 column 2"},
          {"[1,2", "EOF while parsing a list at line 1 column 4"},
          {"[1 2]", "expected `,` or `]` at line 1 column 4"},
          {"[1,]", "trailing comma at line 1 column 4"},
          {"[\"ab", "EOF while parsing a string at line 1 column 4"},
          {"[\"a\x01\"]",
           "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
          {"[\"\\x\"]", "invalid escape at line 1 column 4"},
          {"[\"\xC3\x28\"]", "invalid unicode code point at line 1 column 3"},
          {"[\"\\ud800\"]", "lone leading surrogate in hex escape at line 1 column 8"},
          {"[tru]", "expected ident at line 1 column 5"},
          {"[01]", "invalid number at line 1 column 3"},
          {"[1.]", "invalid number at line 1 column 4"},
          {"[1e999]", "number out of range at line 1 column 6"},
          {"[+1]", "expected value at line 1 column 2"},
          {"{\n\"a\":\n  x}", "expected value at line 3 column 3"},
      },
      +[](std::string_view t) -> std::string {
        // A generic value accepts any JSON, so no type error can get in the way and what remains
        // is syntax. The unary plus turns the lambda into the function pointer expect_errors
        // takes.
        auto r = json_parse_value(t);
        return r ? "(no error)" : r.error().display();
      });
}

// 127 open containers are accepted and the 128th is refused at its own bracket, hence column 128
// for input made of brackets alone. Both inputs are closed properly, so depth is the only
// difference between them.
TEST(JsonSyntax, LimitsNestingWithoutOverflowingTheStack) {
  std::string ok(127, '[');
  ok += std::string(127, ']');
  EXPECT_TRUE(json_parse_value(ok));
  std::string deep(128, '[');
  deep += std::string(128, ']');
  auto r = json_parse_value(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "recursion limit exceeded at line 1 column 128");
  // Far deeper input fails the same way inside a record (whose object is
  // one level).
  std::string huge = "{\"x\":" + std::string(100000, '[');
  // The prefix `{"x":` takes 5 columns and its object is level 1, so the 127th bracket opens level
  // 128, at column 5 + 127 = 132. `x` is no field of Library, so the limit has to hold while a
  // value is being skipped too. The missing closing brackets do not matter, since reading stops
  // long before the end.
  EXPECT_EQ(read_error<Library>(huge), "recursion limit exceeded at line 1 column 132");
}

TEST(JsonSyntax, DecodesAndEncodesStrings) {
  auto v = json_read<std::string>(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00é")");
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ(*v, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\xC3\xA9");
  // Short escapes, lower-case \u00XX for other controls, "/" and non-ASCII
  // as they are.
  EXPECT_EQ(json_write(std::string("q\"b\\/\x01\x1f\t\n\x7f\xC3\xA9")),
            "\"q\\\"b\\\\/\\u0001\\u001f\\t\\n\x7f\xC3\xA9\"");
}

// Strings and blanks are scanned several bytes at a time; whatever ends a
// run must be found at every distance from the start.
TEST(JsonSyntax, FindsWhatEndsAPlainRunAtEveryOffset) {
  // Twenty successive lengths place the ending byte at each position of a block of up to 16 bytes
  // at least once, so a fault in one lane or at a block border shows up.
  for (size_t k = 0; k < 20; ++k) {
    // Adds k to failure output; without it a failing line would not tell which length broke.
    SCOPED_TRACE(k);
    std::string plain(k, 'a');
    // The opening quote or bracket is column 1 and k characters follow, so the next byte is at k +
    // 2: with k = 3 the run fills columns 2 to 4 and the offending byte is at 5.
    std::string col = std::to_string(k + 2);
    EXPECT_EQ(*json_read<std::string>("\"" + plain + "\""), plain);
    // The z after each special sequence shows that scanning goes on correctly behind it. Not being
    // a hex digit, it also cannot be swallowed by an \x escape of the C++ literal before it.
    EXPECT_EQ(*json_read<std::string>("\"" + plain + "\\nz\""), plain + "\nz");
    EXPECT_EQ(*json_read<std::string>("\"" + plain + "\\\\z\""), plain + "\\z");
    EXPECT_EQ(*json_read<std::string>("\"" + plain + "\xC3\xA9z\""), plain + "\xC3\xA9z");
    // These bytes must not end a run: 0x7F is the last one below the non-ASCII range and the
    // blank, 0x20, the first one above the control characters.
    EXPECT_EQ(*json_read<std::string>("\"" + plain + "\x7f~ \""), plain + "\x7f~ ");
    // 0x1F is the highest control character, next to the blank that is allowed above.
    EXPECT_EQ(
        read_error<std::string>("\"" + plain + "\x1f\""),
        "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " + col);
    // 0xFF cannot occur in UTF-8 at all, so it is refused wherever it stands.
    EXPECT_EQ(read_error<std::string>("\"" + plain + "\xFF\""),
              "invalid unicode code point at line 1 column " + col);
    // Without a closing quote the last character present is at k + 1, one less than the column
    // used for an offending byte.
    EXPECT_EQ(read_error<std::string>("\"" + plain),
              "EOF while parsing a string at line 1 column " + std::to_string(k + 1));
    EXPECT_EQ(read_error<std::vector<int>>("[" + std::string(k, ' ') + "x]"),
              "expected value at line 1 column " + col);
    // The newline starts a new line, so only the k blanks and the tab count before x, which is
    // again at k + 2. The tab makes the run of blanks a mixed one.
    EXPECT_EQ(read_error<std::vector<int>>("[1\n" + std::string(k, ' ') + "\tx]"),
              "expected `,` or `]` at line 2 column " + col);
  }
}

TEST(JsonNumbers, ChecksRanges) {
  EXPECT_EQ(*json_read<uint64_t>("18446744073709551615"), 18446744073709551615u);
  // The magnitude 2^63 is one more than the largest int64, so this fails if the digits are read as
  // a positive int64 and negated afterwards.
  EXPECT_EQ(*json_read<int64_t>("-9223372036854775808"), INT64_MIN);
  // A whole number is accepted for a double, but the table below shows that the reverse is
  // refused, even for `1e2`, whose value is whole: a fraction or an exponent makes a number
  // floating point.
  EXPECT_EQ(*json_read<double>("5"), 5.0);
  EXPECT_EQ(*json_read<double>("-2.5e-3"), -0.0025);
  expect_errors(
      {
          {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
          {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
          {"17.5", "invalid type: floating point `17.5`, expected u32 at line 1 column 4"},
          {"1e2", "invalid type: floating point `100.0`, expected u32 at line 1 column 3"},
          {"\"1\"", "invalid type: string \"1\", expected u32 at line 1 column 3"},
          {"true", "invalid type: boolean `true`, expected u32 at line 1 column 4"},
      },
      &read_error<uint32_t>);
  // 2^64 does not fit into 64 bits, so the number is taken as floating point and the complaint is
  // about the type, where 4294967296 for u32 gives an invalid value.
  EXPECT_EQ(
      read_error<uint64_t>("18446744073709551616"),
      "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 20");
  EXPECT_EQ(json_write(0.5), "0.5");
  // A whole double keeps `.0`, so reading the text back still gives a floating-point number;
  // `1e20` needs none because the exponent already says so.
  EXPECT_EQ(json_write(1.0), "1.0");
  EXPECT_EQ(json_write(1e20), "1e20");
  EXPECT_EQ(json_write(-3), "-3");
}

TEST(JsonEnum, ReadsTagsAndSingleKeyObjects) {
  EXPECT_EQ(*json_read<ApplyOn>(R"("always")"), ApplyOn::Always);
  EXPECT_EQ(*json_read<ApplyOn>(R"({"always":null})"), ApplyOn::Always);
  // ConfigType accepts an empty object as the content of its tag, whereas ApplyOn takes null and
  // refuses `{}` with "expected unit" in the table below.
  EXPECT_EQ(*json_read<ConfigType>(R"({"toml":{}})"), ConfigType::Toml);
  EXPECT_EQ(json_write(ConfigType::Properties), R"("properties")");
  // Tags are case-sensitive. With two variants the message joins them by "or", while the four of
  // ConfigType below are listed after "one of".
  expect_errors(
      {
          {R"("Always")",
           "unknown variant `Always`, expected `update` or `always` at line 1 column 8"},
          {"null", "invalid type: null, expected string or map at line 1 column 4"},
          {R"({"always":{}})", "invalid type: map, expected unit at line 1 column 10"},
          {R"({})", "invalid value: map, expected map with a single key at line 1 column 2"},
      },
      &read_error<ApplyOn>);
  EXPECT_EQ(read_error<ConfigType>(R"("ini")"),
            "unknown variant `ini`, expected one of `json`, `yaml`, `toml`, `properties` at line 1 "
            "column 5");
  // The second key is what is wrong here, so the error comes at the colon after it, column 20, and
  // its value is not read.
  EXPECT_EQ(read_error<ConfigType>(R"({"json":null,"yaml":null})"),
            "invalid value: map, expected map with a single key at line 1 column 20");
}

TEST(JsonTagged, ReadsTheTagAnywhereAndTheArrayForm) {
  // The launcher name is in none of the texts below, so equality also proves that its default is
  // filled in.
  const Provider ely = ElyBy{"id", "secret", "Default Name"};
  // The tag comes first, then last behind its own fields and before an unknown member, then as the
  // first array element. In the second form the fields are met before it is known which struct
  // they belong to.
  for (const char* text : {
           R"({"type":"ely.by","client_id":"id","client_secret":"secret"})",
           R"({"client_id":"id","client_secret":"secret","type":"ely.by","other":[1]})",
           R"(["ely.by","id","secret"])",
       }) {
    auto p = json_read<Provider>(text);
    ASSERT_TRUE(p) << text << ": " << p.error().display();
    EXPECT_EQ(*p, ely) << text;
  }
  auto tg = json_read<Provider>(R"(["telegram","https://t"])");
  ASSERT_TRUE(tg);
  EXPECT_EQ(*tg, Provider(Telegram{"https://t"}));
  // `auth_base_url` is a field of Telegram; for Microsoft it counts as unknown and is skipped,
  // although it stands before the tag.
  auto ms = json_read<Provider>(R"({"auth_base_url":"x","type":"microsoft"})");
  ASSERT_TRUE(ms);
  EXPECT_TRUE(std::holds_alternative<Microsoft>(*ms));

  // The tag is written first wherever it was read, and a field that holds its default is written
  // out all the same.
  EXPECT_EQ(
      json_write(ely),
      R"({"type":"ely.by","client_id":"id","client_secret":"secret","launcher_name":"Default Name"})");
  EXPECT_EQ(json_write(Provider(Microsoft{})), R"({"type":"microsoft"})");

  // A default stands in for an absent key, not for null, so `launcher_name` refuses null. In the
  // array form the reported length counts the tag but the expected one does not: `["telegram"]`
  // has length 1 and still lacks the 1 element of Telegram.
  expect_errors(
      {
          {R"({"client_id":"a"})", "missing field `type` at line 1 column 17"},
          {R"({"type":"Microsoft"})",
           "unknown variant `Microsoft`, expected one of `microsoft`, `telegram`, `ely.by` at line "
           "1 column 19"},
          {R"({"type":0})",
           "invalid type: integer `0`, expected variant identifier at line 1 column 9"},
          {R"({"type":"microsoft","type":"microsoft"})",
           "duplicate field `type` at line 1 column 26"},
          {R"({"type":"ely.by","client_secret":"s"})",
           "missing field `client_id` at line 1 column 37"},
          {R"({"type":"ely.by","client_id":"a","client_id":"b","client_secret":"s"})",
           "duplicate field `client_id` at line 1 column 44"},
          {R"({"type":"ely.by","client_id":"a","client_secret":"s","launcher_name":null})",
           "invalid type: null, expected a string at line 1 column 73"},
          {R"([])",
           "invalid length 0, expected internally tagged enum Provider at line 1 column 2"},
          {R"(["telegram"])",
           "invalid length 1, expected struct Telegram with 1 element at line 1 column 12"},
          {R"(["telegram","a","b"])", "trailing characters at line 1 column 17"},
          {R"("microsoft")",
           "invalid type: string \"microsoft\", expected internally tagged enum Provider at line 1 "
           "column 11"},
      },
      &read_error<Provider>);
}

TEST(JsonTagged, ReadsAKindFlattenedIntoItsRecord) {
  // `object` is not a field of the directory kind, so its 5 is skipped without a type check. The
  // kind's fields sit beside those of the rule itself, with `type` ahead of `path`.
  auto rule = json_read<Rule>(R"({"type":"directory","path":"config","objects":[],"object":5})");
  ASSERT_TRUE(rule) << rule.error().display();
  EXPECT_EQ(rule->path, "config");
  EXPECT_EQ(rule->apply_on, ApplyOn::Update);
  ASSERT_TRUE(std::holds_alternative<DirRule>(rule->kind));
  EXPECT_TRUE(std::get<DirRule>(rule->kind).delete_extra);
  // The rule's own fields are written before the tag and the fields of the kind, whatever the
  // order in the input. The empty `version` is left out, the defaults are not.
  EXPECT_EQ(
      json_write(*rule),
      R"({"path":"config","apply_on":"update","type":"directory","objects":[],"delete_extra":true})");

  // The tag may also be the index of the kind, counted from 0, so 1 selects config_options.
  // Writing gives the name again.
  auto by_index =
      json_read<Rule>(R"({"path":"p","type":1,"config_type":"yaml","options":["a"],"version":3})");
  ASSERT_TRUE(by_index) << by_index.error().display();
  EXPECT_EQ(by_index->version, 3u);
  EXPECT_EQ(std::get<OptionsRule>(by_index->kind), (OptionsRule{ConfigType::Yaml, {"a"}}));
  EXPECT_EQ(json_write(*by_index),
            R"({"path":"p","apply_on":"update","version":3,"type":"config_options",)"
            R"("config_type":"yaml","options":["a"]})");

  // The fields of the rule are checked before the tag, so `{}` complains about `path`. There are
  // three kinds, which makes index 3 the first invalid one. A rule has no array form, and since
  // the bracket is refused before it is consumed, the column is 0.
  expect_errors(
      {
          {R"({"type":"file"})", "missing field `path` at line 1 column 15"},
          {R"({})", "missing field `path` at line 1 column 2"},
          {R"({"path":"p"})", "missing field `type` at line 1 column 12"},
          {R"({"path":"p","type":3})",
           "invalid value: integer `3`, expected variant index 0 <= i < 3 at line 1 column 20"},
          {R"({"path":"p","type":"config_options","options":[]})",
           "missing field `config_type` at line 1 column 49"},
          {R"({"path":"p","type":"file","overwrite":true,"overwrite":false})",
           "duplicate field `overwrite` at line 1 column 54"},
          {R"({"path":"p","type":"file","overwrite":null})",
           "invalid type: null, expected a boolean at line 1 column 42"},
          {R"(["p","update",null,"file"])",
           "invalid type: sequence, expected struct Rule at line 1 column 0"},
      },
      &read_error<Rule>);
}

TEST(JsonUntagged, TriesTheFormsInOrder) {
  // Four arguments in three shapes: a plain string, the object form twice, and the array form of
  // Complex. The string form is tried on each element, and one that does not fit must leave the
  // input usable for the next form.
  auto plain = json_read<std::vector<Argument>>(
      R"(["--demo",{"value":["a","b"],"rules":[]},{"value":"c","rules":["r"],"x":1},["d",["r2"]]])");
  ASSERT_TRUE(plain) << plain.error().display();
  // Stops the test before the elements are accessed by index.
  ASSERT_EQ(plain->size(), 4u);
  EXPECT_EQ(std::get<std::string>((*plain)[0]), "--demo");
  EXPECT_EQ(
      std::get<Complex>((*plain)[1]).value,
      (std::variant<std::string, std::vector<std::string>>(std::vector<std::string>{"a", "b"})));
  EXPECT_EQ(std::get<Complex>((*plain)[3]).rules, std::vector<std::string>{"r2"});
  // Writing settles on one shape: the unknown `x` is gone and the array `["d",["r2"]]` comes out
  // as an object.
  EXPECT_EQ(json_write(*plain),
            R"(["--demo",{"value":["a","b"],"rules":[]},{"value":"c","rules":["r"]},)"
            R"({"value":"d","rules":["r2"]}])");
  // If no form fits, the reason each one failed is lost and the error stands at the end of the
  // whole value: in `[{"value":[1],"rules":[]}]` that is the closing brace at column 25, not the 1
  // inside.
  expect_errors(
      {
          {"[1]", "data did not match any variant of untagged enum Argument at line 1 column 2"},
          {"[{}]", "data did not match any variant of untagged enum Argument at line 1 column 3"},
          {R"([["a","b"]])",
           "data did not match any variant of untagged enum Argument at line 1 column 10"},
          {R"([{"value":[1],"rules":[]}])",
           "data did not match any variant of untagged enum Argument at line 1 column 25"},
          // Forms nested in forms.
          {R"([{"value":{"a":1},"rules":[]}])",
           "data did not match any variant of untagged enum Argument at line 1 column 29"},
          // A syntax error inside the value is reported as itself.
          {R"([{"value":"a",}])", "trailing comma at line 1 column 15"},
      },
      &read_error<std::vector<Argument>>);
}

TEST(JsonParsedString, ReportsTheParserMessageWithOrWithoutTheText) {
  auto ok = json_read<WithUpper>(R"({"quoted":"AB","bare":"CD"})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->bare->text, "CD");
  EXPECT_EQ(json_write(*ok), R"({"quoted":"AB","bare":"CD"})");
  // The failing text is escaped again when it is quoted, and the position is the closing quote of
  // the string. A value that is no string does not reach the parser and is described by
  // `expecting`.
  expect_errors(
      {
          {R"({"quoted":"a\"b"})", "not upper case: \"a\\\"b\" at line 1 column 16"},
          {R"({"quoted":"A","bare":"x"})", "not upper case at line 1 column 24"},
          {R"({"quoted":1})",
           "invalid type: integer `1`, expected an upper-case text at line 1 column 11"},
      },
      &read_error<WithUpper>);
}

TEST(JsonValue, KeepsKindsAndMemberOrder) {
  // `z` occurs twice: the later 3 replaces the 1, but the member stays in front of `a`.
  auto h =
      json_read<Holder>(R"({"value":{"z":1,"a":-2,"m":[1.5,null,true,"s"],"z":3},"n":-5,"f":2})");
  ASSERT_TRUE(h) << h.error().display();
  // The three number kinds are kept apart: no sign gives unsigned, a minus sign gives a signed
  // integer, and a fraction gives floating point. The keys looked up here exist; on a non-const
  // object, operator[] would insert a missing one.
  EXPECT_TRUE(h->value["z"].is_number_unsigned());
  EXPECT_TRUE(h->value["a"].is_number_integer());
  EXPECT_TRUE(h->value["m"][0].is_number_float());
  // `f` was read from `2` into a double, so it comes back as `2.0`, while numbers inside the
  // generic value keep their kind.
  EXPECT_EQ(json_write(*h), R"({"value":{"z":3,"a":-2,"m":[1.5,null,true,"s"]},"n":-5,"f":2.0})");
}

TEST(JsonWriter, PrettyFormIndentsByTwoAndWritesEmptyContainersShort) {
  Settings s{{"https://a.example/", "https://b.example/x"}, true, std::nullopt, {}};
  // `language` has no value and is still written, as null. Each level adds two blanks, and an
  // empty map stays on the line of its key.
  EXPECT_EQ(json_write_pretty(s),
            "{\n"
            "  \"backend_urls\": [\n"
            "    \"https://a.example/\",\n"
            "    \"https://b.example/x\"\n"
            "  ],\n"
            "  \"hide\": true,\n"
            "  \"language\": null,\n"
            "  \"sets\": {}\n"
            "}");
  // Swaps the roles: now the list is the empty container and the map has a member to indent.
  s.backend_urls.clear();
  s.language = "ru";
  s.sets = {{"extra", true}};
  EXPECT_EQ(json_write_pretty(s),
            "{\n"
            "  \"backend_urls\": [],\n"
            "  \"hide\": true,\n"
            "  \"language\": \"ru\",\n"
            "  \"sets\": {\n"
            "    \"extra\": true\n"
            "  }\n"
            "}");
  auto back = json_read<Settings>(json_write_pretty(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->language, "ru");
}

TEST(JsonUrl, ReadsNormalisedUrlsAndReportsTheParserMessage) {
  // The URL parser lower-cases scheme and host and adds the path `/`, so the text written differs
  // from the text read. The null `base` stays empty and is written as null.
  auto index = json_read<Index>(R"({"id":"5","url":"HTTPS://Example.COM","base":null})");
  ASSERT_TRUE(index) << index.error().display();
  EXPECT_EQ(json_write(*index), R"({"id":"5","url":"https://example.com/","base":null})");
  expect_errors(
      {
          // The message alone for `url`, with the quoted text for `base`.
          {R"({"id":"5","url":""})", "relative URL without a base at line 1 column 18"},
          {R"({"id":"5","url":"https://a/","base":"x y"})",
           "relative URL without a base: \"x y\" at line 1 column 41"},
          {R"({"id":"5","url":5})",
           "invalid type: integer `5`, expected a string representing an URL at line 1 column 17"},
      },
      &read_error<Index>);
}

TEST(JsonWrapped, ClassesHoldingTheirVariantReadAndWrite) {
  // Config is a class around a variant, so the test goes through value() to reach the Telegram
  // inside. Here too the tag may follow the field.
  auto c = json_read<Config>(R"({"auth_base_url":"https://t","type":"telegram"})");
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_EQ(std::get<Telegram>(c->value()).auth_base_url, "https://t");
  EXPECT_EQ(json_write(*c), R"({"type":"telegram","auth_base_url":"https://t"})");

  // The output is not in input order: `en` comes before `ru` although `ru` was read first, and the
  // repeated `en` keeps the later text.
  auto by_locale = json_read<Text>(R"({"ru":"A","en":"B","en":"C"})");
  ASSERT_TRUE(by_locale) << by_locale.error().display();
  EXPECT_EQ(json_write(*by_locale), R"({"en":"C","ru":"A"})");
  auto plain = json_read<Text>(R"("name")");
  ASSERT_TRUE(plain);
  EXPECT_EQ(json_write(*plain), R"("name")");
  for (const char* bad : {"null", "5", "true", R"(["a"])", R"({"en":1})"}) {
    // The first 50 characters end within the name of the enum, which leaves out the position, as
    // that differs from one bad input to the next.
    EXPECT_EQ(read_error<Text>(bad).substr(0, 50),
              "data did not match any variant of untagged enum Te")
        << bad;
  }
}

TEST(JsonValue, LargeObjectsKeepTheFirstPlaceOfARepeatedKey) {
  std::string text = "{";
  // Each member ends in a comma, so the text stays open for the two repeated keys that close the
  // object.
  for (int i = 0; i < 40; ++i) text += fmt::format("\"k{}\":{},", i, i);
  text += R"("k3":"again","k39":"last"})";
  auto v = json_parse_value(text);
  ASSERT_TRUE(v) << v.error().display();
  // The repeated keys replace values and add no members, so 42 members in the text give 40.
  ASSERT_EQ(v->size(), 40u);
  EXPECT_EQ(json_value_text((*v)["k3"]), R"("again")");
  EXPECT_EQ(json_value_text((*v)["k39"]), R"("last")");
  EXPECT_EQ(v->begin().key(), "k0");
  // Tells document order from sorted order: sorted by text, the keys would start k0, k1, k10, k11
  // and the fourth would not be k3.
  EXPECT_EQ(std::next(v->begin(), 3).key(), "k3");
}

TEST(JsonValue, RecordsReadFromAValueCarryNoPosition) {
  auto tree = json_parse_value(R"({"type":"telegram","auth_base_url":"u","x":[1]})");
  ASSERT_TRUE(tree);
  // json_from_value writes the tree as text and reads that, so the generic value passes through
  // the same codec as a document, and the unknown `x` is skipped as usual.
  auto c = json_from_value<Provider>(*tree);
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_EQ(*c, Provider(Telegram{"u"}));
  auto bad = json_from_value<Provider>(*json_parse_value(R"({"type":"telegram"})"));
  ASSERT_FALSE(bad);
  // A position would refer to the intermediate text, which the caller has not seen, so
  // json_from_value builds a new error from the message alone.
  EXPECT_EQ(bad.error().display(), "missing field `auth_base_url`");
  EXPECT_EQ(json_value_text(json_to_value(Provider(Microsoft{}))), R"({"type":"microsoft"})");
}

// Every proper prefix of a document holding each form ends in an
// end-of-input error, never in a crash or a value.
TEST(JsonSyntax, EveryTruncationIsAnEndOfInputError) {
  const std::string doc =
      R"({"rules":[{"path":"p","type":"file","object":{"sha1":"s","url":"u","size":1}},)"
      R"({"type":"directory","path":"d","objects":[["a","b",2]]}],)"
      R"("args":["x",{"value":["a"],"rules":["r"]}],"provider":["ely.by","i","s"],)"
      R"("value":{"k":[1.5e3,-2,true,false,null,"\u00e9"]},"apply":{"always":null}})";
  struct Doc {
    std::vector<Rule> rules;
    std::vector<Argument> args;
    Provider provider;
    JsonValue value;
    ApplyOn apply = ApplyOn::Update;
  };
  // Written by hand because json::Record can be specialised at namespace scope only, not inside a
  // function. It drives the reader the way an object is read: open a scope, then alternate between
  // next_member and the codec for that key.
  struct Codec {
    static bool read(json::Reader& r, Doc& d) {
      json::Reader::Scope s;
      if (!r.begin_object(s, "struct Doc")) return false;
      std::string_view key;
      while (r.next_member(s, key)) {
        // A key other than the first four goes to `apply`, which is enough for the five keys of
        // this document. A new key in the text needs its own branch.
        bool ok = key == "rules"      ? json::Codec<std::vector<Rule>>::read(r, d.rules)
                  : key == "args"     ? json::Codec<std::vector<Argument>>::read(r, d.args)
                  : key == "provider" ? json::Codec<Provider>::read(r, d.provider)
                  : key == "value"    ? json::Codec<JsonValue>::read(r, d.value)
                                      : json::Codec<ApplyOn>::read(r, d.apply);
        if (!ok) return false;
      }
      // next_member returns false at the end of the object and on an error alike, so failed() has
      // to tell the two apart.
      return !r.failed();
    }
  };
  {
    json::Reader r(doc);
    Doc d;
    // Checks the whole document first. If that were refused, the failures of its prefixes would
    // prove nothing about the cut. finish() runs only after a successful read.
    ASSERT_TRUE(Codec::read(r, d) && r.finish()) << r.error().display();
    EXPECT_EQ(d.apply, ApplyOn::Always);
    EXPECT_EQ(d.args.size(), 2u);
  }
  // Runs from the empty prefix to the one lacking just the last brace; the full length is left
  // out, as it must succeed.
  for (size_t n = 0; n < doc.size(); ++n) {
    // The view shares the characters of `doc`, which outlives each reader, so no prefix is copied.
    json::Reader r(std::string_view(doc).substr(0, n));
    Doc d;
    bool ok = Codec::read(r, d) && r.finish();
    ASSERT_FALSE(ok) << n;
    // rfind with position 0 can match at the very start only, so this tests for a prefix. The rest
    // of the message names what was being read and varies with the cut.
    EXPECT_EQ(r.error_message().rfind("EOF while parsing", 0), 0u)
        << n << ": " << r.error().display();
  }
}

}  // namespace
}  // namespace korvel
