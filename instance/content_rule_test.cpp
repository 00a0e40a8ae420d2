/*
 * Pins how content rules, their parts and mod entries are read from JSON and written back.
 * Accepted input goes through round, which reads a value and returns its compact text, so one
 * comparison covers the defaults, the member order and the reader. Refused input goes in tables
 * that pair the text with a piece of the expected error, where a null piece marks input that must
 * be accepted. The key path tests check both directions in one loop.
 */
#include "instance/content_rule.hpp"

#include <gtest/gtest.h>

#include "instance/java_runtime.hpp"
#include "instance/mod_entry.hpp"
#include "instance/mod_sync_settings.hpp"
#include "testing/reader_cases.hpp"
#include "utils/json_value.hpp"

namespace korvel {
namespace {

using testing::expect_json_cases;

// Read, then written back compactly.
template <class T>
std::string round(std::string_view input) {
  // The check must be a non-fatal EXPECT, because the fatal ASSERT macros need a function that
  // returns void. A failed read therefore goes on and returns an empty text, which the caller's
  // comparison then reports as well.
  auto got = json_read<T>(input);
  EXPECT_TRUE(got) << input << " -> " << got.error().display();
  return got ? json_write(*got) : "";
}

// Already in the written member order and with a normalised URL, so the same text can be put into
// both the input and the expected output.
constexpr const char* kObj =
    R"({"path":"a/b.txt","sha1":"x","size":1,"url":"https://h.example/a"})";

TEST(ContentRule, DefaultsAreWrittenExplicitly) {
  struct RoundCase {
    std::string input;
    std::string written;
  };
  const RoundCase cases[] = {
      {R"({"path":"dir","type":"directory"})",
       R"({"path":"dir","apply_on":"update","type":"directory","objects":[],"delete_extra":true,"skip_if_dir_exists":false,"overwrite":true})"},
      {R"({"type":"file","path":"f"})",
       R"({"path":"f","apply_on":"update","type":"file","object":null,"overwrite":true})"},
      {R"({"path":"f","type":"file","object":null,"version":null})",
       R"({"path":"f","apply_on":"update","type":"file","object":null,"overwrite":true})"},
      {R"({"version":4294967295,"type":2,"path":"d","apply_on":{"always":null}})",
       R"({"path":"d","apply_on":"always","version":4294967295,"type":"directory","objects":[],"delete_extra":true,"skip_if_dir_exists":false,"overwrite":true})"},
      // Members of other kinds and unknown members are dropped.
      {std::string(
           R"({"path":"a/b.txt","type":"file","objects":[1],"delete_extra":"x","note":{},"object":)") +
           kObj + "}",
       R"({"path":"a/b.txt","apply_on":"update","type":"file","object":{"path":"a/b.txt","sha1":"x","size":1,"url":"https://h.example/a"},"overwrite":true})"},
      {R"({"path":"c.toml","type":"config_options","config_type":{"toml":{}},"options":[]})",
       R"({"path":"c.toml","apply_on":"update","type":"config_options","config_type":"toml","options":[]})"},
      {R"({"path":"c","type":1,"config_type":"properties","options":[["k","v"]]})",
       R"({"path":"c","apply_on":"update","type":"config_options","config_type":"properties","options":[{"key":"k","value":"v"}]})"},
      {R"({"path":"d","type":"directory","objects":[["p","s",0,"HTTPS://H.Example/./x/../y"]]})",
       R"({"path":"d","apply_on":"update","type":"directory","objects":[{"path":"p","sha1":"s","size":0,"url":"https://h.example/y"}],"delete_extra":true,"skip_if_dir_exists":false,"overwrite":true})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round<ContentRule>(c.input), c.written) << c.input;
  }
}

TEST(ContentRule, InvalidRules) {
  // Having a default does not make null acceptable: "overwrite" and "apply_on" may be missing but
  // not null, whereas "version" takes both. A repeated member is refused even if its first value
  // was null. Numbers work as an index for "type" only, within 0 to 2, and not for "apply_on" or
  // "config_type". Version 4294967296 is one above the largest uint32_t. With both members of a
  // config_options rule absent, the first in table order, config_type, is the one reported.
  expect_json_cases<ContentRule>({
      {R"({"path":"f"})", "missing field `type`"},
      {R"({"apply_on":"always"})", "missing field `path`"},
      {R"({"path":"f","type":"File"})",
       "unknown variant `File`, expected one of `file`, `config_options`, `directory`"},
      {R"({"path":"f","type":3})", "expected variant index 0 <= i < 3"},
      {R"({"path":"f","type":-1})", "expected variant identifier"},
      {R"({"path":"f","type":null})", "expected variant identifier"},
      {R"({"path":"f","type":"file","type":"file"})", "duplicate field `type`"},
      {R"({"path":"f","path":"f","type":"file"})", "duplicate field `path`"},
      {R"({"path":"f","version":null,"version":1,"type":"file"})", "duplicate field `version`"},
      {R"({"path":"f","type":"file","overwrite":true,"overwrite":true})",
       "duplicate field `overwrite`"},
      {R"({"path":"f","type":"file","overwrite":null})", "expected a boolean"},
      {R"({"path":"f","type":"file","overwrite":"false"})", "expected a boolean"},
      {R"({"path":"f","apply_on":"Always","type":"file"})",
       "unknown variant `Always`, expected `update` or `always`"},
      {R"({"path":"f","apply_on":"on_update","type":"file"})", "unknown variant `on_update`"},
      {R"({"path":"f","apply_on":null,"type":"file"})", "invalid type: null"},
      {R"({"path":"f","apply_on":0,"type":"file"})", "invalid type"},
      {R"({"path":"f","version":0,"type":"file"})", nullptr},
      {R"({"path":"f","version":4294967296,"type":"file"})", "expected u32"},
      {R"({"path":"f","version":-1,"type":"file"})", "expected u32"},
      {R"({"path":"f","version":1.5,"type":"file"})", "invalid type"},
      {R"({"path":"f","type":"config_options","options":[]})", "missing field `config_type`"},
      {R"({"path":"f","type":"config_options"})", "missing field `config_type`"},
      {R"({"path":"f","type":"config_options","config_type":"json"})", "missing field `options`"},
      {R"({"path":"f","type":"config_options","config_type":"TOML","options":[]})",
       "unknown variant `TOML`, expected one of `json`, `yaml`, `toml`, `properties`"},
      {R"({"path":"f","type":"config_options","config_type":"Json","options":[]})",
       "unknown variant `Json`"},
      {R"({"path":"f","type":"config_options","config_type":{},"options":[]})",
       "expected map with a single key"},
      {R"({"path":"f","type":"config_options","config_type":{"json":null,"yaml":null},"options":[]})",
       "expected map with a single key"},
      {R"({"path":"f","type":"config_options","config_type":{"json":1},"options":[]})",
       "expected unit"},
      {R"({"path":"f","type":"config_options","config_type":5,"options":[]})",
       "expected string or map"},
      {R"({"path":"f","type":"config_options","config_type":"json","options":{"key":"a","value":1}})",
       "expected a sequence"},
      {R"({"path":"f","type":"directory","objects":null})", "expected a sequence"},
      {R"(["f","update",null,"file"])", "expected struct ContentRule"},
  });
}

TEST(ConfigOption, KeyPaths) {
  struct KeyCase {
    const char* input;
    const char* written;  // nullptr: error
  };
  // A number is a valid part only inside a list, so [7] is read and a bare 7 is not. Quoting
  // decides the kind: ["7"] is the member name "7" and is written back as "7", while [7] stays an
  // index. 18446744073709551615 is the largest uint64_t and must survive unchanged. A key with
  // several parts, or with none, stays a list.
  const KeyCase cases[] = {
      {R"({"key":"fov","value":1})", R"({"key":"fov","value":1})"},
      {R"({"key":["fov"],"value":1})", R"({"key":"fov","value":1})"},
      {R"({"key":["a",0,"b"],"value":1})", R"({"key":["a",0,"b"],"value":1})"},
      {R"({"key":[],"value":1})", R"({"key":[],"value":1})"},
      {R"({"key":[7],"value":1})", R"({"key":[7],"value":1})"},
      {R"({"key":["7"],"value":1})", R"({"key":"7","value":1})"},
      {R"({"key":[18446744073709551615],"value":1})",
       R"({"key":[18446744073709551615],"value":1})"},
      {R"({"key":["a","b"],"value":null,"comment":"x"})", R"({"key":["a","b"],"value":null})"},
      {R"([["a",1],{"z":1,"a":[true,-2,0.5]}])",
       R"({"key":["a",1],"value":{"z":1,"a":[true,-2,0.5]}})"},
      {R"({"key":7,"value":1})", nullptr},
      {R"({"key":["a",-1],"value":1})", nullptr},
      {R"({"key":["a",1.5],"value":1})", nullptr},
      {R"({"key":[true],"value":1})", nullptr},
      {R"({"key":[null],"value":1})", nullptr},
      {R"({"key":[["a"]],"value":1})", nullptr},
  };
  for (const auto& c : cases) {
    auto got = json_read<ConfigOption>(c.input);
    if (c.written) {
      ASSERT_TRUE(got) << c.input << " -> " << got.error().display();
      EXPECT_EQ(json_write(*got), c.written);
    } else {
      ASSERT_FALSE(got) << c.input;
      // Whatever the list reader stumbled on, be it a negative index, a fraction, a boolean or a
      // nested list, the user sees this one message, since the key reader clears the inner error
      // and reports its own.
      EXPECT_NE(
          got.error().display().find("data did not match any variant of untagged enum VecOrSingle"),
          std::string::npos)
          << got.error().display();
    }
  }
}

// The kind of a number follows from its spelling: 1 is unsigned, -1 is signed, and 1.0 stays a
// float although it is whole. This matters when the value is later written into a configuration
// file.
TEST(ConfigOption, ValueKeepsNumberKinds) {
  auto got = json_read<ConfigOption>(R"({"key":"k","value":[1,-1,1.0,18446744073709551615]})");
  ASSERT_TRUE(got);
  const JsonValue& v = *got->value;
  EXPECT_TRUE(v[0].is_number_unsigned());
  // Unsigned numbers count as integers too, so the second condition is what shows that -1 is held
  // as signed.
  EXPECT_TRUE(v[1].is_number_integer() && !v[1].is_number_unsigned());
  EXPECT_TRUE(v[2].is_number_float());
  // A double has 53 bits of precision and could not hold this number exactly, so the check also
  // shows that no conversion to floating point took place.
  EXPECT_EQ(v[3].get<uint64_t>(), UINT64_MAX);
}

TEST(ConfigOption, InvalidOptions) {
  // An option in array form needs exactly two elements, the key and then the value. The value has
  // no default, so leaving it out is an error, although an explicit null is a valid value.
  expect_json_cases<ConfigOption>({
      {R"({"value":1})", "missing field `key`"},
      {R"({"key":"a"})", "missing field `value`"},
      {R"({})", "missing field `key`"},
      {R"({"key":"a","key":"a","value":1})", "duplicate field `key`"},
      {R"({"key":"a","value":1,"value":1})", "duplicate field `value`"},
      {R"(["a"])", "invalid length 1, expected struct ConfigOption with 2 elements"},
      {R"(["a",1,2])", ""},
      {R"("a")", "expected struct ConfigOption"},
  });
}

TEST(Object, InvalidObjects) {
  // All four members are required in both the object and the array form. A size must be written as
  // a non-negative integer, so 1.0 and "1" are refused. The URL must be absolute: an empty text or
  // "files/a" has no base to be resolved against.
  expect_json_cases<Object>({
      {kObj, nullptr},
      {R"(["p","s",0,"https://h.example/"])", nullptr},
      {R"(["p","s",0])", "invalid length 3, expected struct Object with 4 elements"},
      {R"(["p","s",0,"https://h.example/",1])", ""},
      {R"({"path":"p","sha1":"s"})", "missing field `size`"},
      {R"({"sha1":"s","size":1,"url":"https://h.example/"})", "missing field `path`"},
      {R"({"path":"p","sha1":"s","size":"1","url":"https://h.example/"})", "invalid type"},
      {R"({"path":"p","sha1":"s","size":-1,"url":"https://h.example/"})", "expected u64"},
      {R"({"path":"p","sha1":"s","size":1.0,"url":"https://h.example/"})", "invalid type"},
      {R"({"path":"p","sha1":"s","size":1,"url":""})", "relative URL without a base"},
      {R"({"path":"p","sha1":"s","size":1,"url":"files/a"})", "relative URL without a base"},
      {R"({"path":"p","sha1":"s","size":1,"url":5})", "expected a string representing an URL"},
      {R"({"path":null,"sha1":"s","size":1,"url":"https://h.example/"})", "invalid type: null"},
      {R"({"path":"p","path":"p","sha1":"s","size":1,"url":"https://h.example/"})",
       "duplicate field `path`"},
      {"null", "expected struct Object"},
  });
}

TEST(ModEntry, ReadsAndWrites) {
  // Members come out as mod_id, object, os, whatever their order in the input. An empty os list is
  // left out when written, so it reads back the same as a missing one. In the array form os may be
  // omitted at the end, and an empty mod_id is accepted.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(R"({"object":)") + kObj + R"(,"mod_id":"m"})",
       std::string(R"({"mod_id":"m","object":)") + kObj + "}"},
      {std::string(R"({"mod_id":"m","os":[],"object":)") + kObj + "}",
       std::string(R"({"mod_id":"m","object":)") + kObj + "}"},
      {std::string(R"(["m",)") + kObj + R"(,["linux","windows"]])",
       std::string(R"({"mod_id":"m","object":)") + kObj + R"(,"os":["linux","windows"]})"},
      {std::string(R"(["",)") + kObj + "]", std::string(R"({"mod_id":"","object":)") + kObj + "}"},
  };
  for (const auto& [input, written] : cases) EXPECT_EQ(round<ModEntry>(input), written);
  // A std::string is needed here because two C string pointers cannot be joined with +.
  const std::string obj = kObj;
  // The os list may be missing but not null, and a single name without a list is refused. Unknown
  // members such as "extra" are skipped, whatever they contain.
  expect_json_cases<ModEntry>({
      {R"({"mod_id":"m","os":null,"object":)" + obj + "}", "invalid type: null"},
      {R"({"mod_id":"m","os":"windows","object":)" + obj + "}", "expected a sequence"},
      {R"({"mod_id":"m","os":[1],"object":)" + obj + "}", "expected a string"},
      {R"({"mod_id":"m"})", "missing field `object`"},
      {R"({"object":)" + obj + "}", "missing field `mod_id`"},
      {R"({"mod_id":"m","mod_id":"m","object":)" + obj + "}", "duplicate field `mod_id`"},
      {R"({"mod_id":"m","extra":{"a":[]},"object":)" + obj + "}", nullptr},
      {R"(["m"])", "invalid length 1"},
      {R"(["m",)" + obj + R"(,[],1])", ""},
  });
}

}  // namespace
}  // namespace korvel
