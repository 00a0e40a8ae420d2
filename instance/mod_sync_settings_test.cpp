/*
 * Checks the JSON forms of the sync settings, the resource sync mode, localized strings and Java
 * runtimes. Accepted inputs are read, written back and compared with an exact text, which fixes
 * the member order and shows that defaults are written out. Other inputs go to a shared case
 * helper, paired with the error text they should produce.
 */
#include "instance/mod_sync_settings.hpp"

#include <gtest/gtest.h>

#include "instance/java_runtime.hpp"
#include "testing/reader_cases.hpp"

namespace korvel {
namespace {

using testing::expect_json_cases;

TEST(ModSyncSettings, ReadsFormsAndWritesAllMembers) {
  // The array forms fill members by position and may stop early, so ["delta"] leaves the three
  // lists empty. A mode may also be spelled as an object with one key and null, and an unknown key
  // such as x is skipped whatever it holds. Two sets with the id s are both kept, in input order.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"mode":"mirror"})",
       R"({"mode":"mirror","required":[],"blocked":[],"optional_sets":[]})"},
      {R"(["delta"])", R"({"mode":"delta","required":[],"blocked":[],"optional_sets":[]})"},
      {R"(["delta",["a"],["b","a"]])",
       R"({"mode":"delta","required":["a"],"blocked":["b","a"],"optional_sets":[]})"},
      {R"({"mode":{"mirror_fast":null},"x":[{}]})",
       R"({"mode":"mirror_fast","required":[],"blocked":[],"optional_sets":[]})"},
      {R"({"mode":"delta","optional_sets":[{"mod_ids":["m"],"display_name":"S","id":"s"},)"
       R"(["t",{"ru":"Т","en":"T"},true,[]],{"id":"s","display_name":"Again","mod_ids":[]}]})",
       R"({"mode":"delta","required":[],"blocked":[],"optional_sets":[)"
       R"({"id":"s","display_name":"S","enabled_by_default":false,"mod_ids":["m"]},)"
       R"({"id":"t","display_name":{"en":"T","ru":"Т"},"enabled_by_default":true,"mod_ids":[]},)"
       R"({"id":"s","display_name":"Again","enabled_by_default":false,"mod_ids":[]}]})"},
  };
  for (const auto& [input, written] : cases) {
    auto got = json_read<ModSyncSettings>(input);
    ASSERT_TRUE(got) << input << " -> " << got.error().display();
    EXPECT_EQ(json_write(*got), written);
    // Reading the written text again must give an equal value, which catches a member that is lost
    // or changed in writing.
    auto again = json_read<ModSyncSettings>(json_write(*got));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *got);
  }
}

TEST(ModSyncSettings, InvalidSettings) {
  // Tags are matched with their case, so Mirror is as unknown as full. A default covers an absent
  // key only: required given as null is an error, not an empty list. In the array form,
  // ["s","S",true] stops before the required mod_ids and fails as length 3, while a fifth element
  // after the four settings members is refused too.
  expect_json_cases<ModSyncSettings>({
      {"{}", "missing field `mode`"},
      {"[]", "invalid length 0"},
      {R"(["delta",[],[],[],1])", ""},
      {R"({"mode":null})", "invalid type: null"},
      {R"({"mode":"Mirror"})",
       "unknown variant `Mirror`, expected one of `delta`, `mirror`, `mirror_fast`"},
      {R"({"mode":"full"})", "unknown variant `full`"},
      {R"({"mode":{"mirror_fast":true}})", "expected unit"},
      {R"({"mode":{"mirror":null,"delta":null}})", "expected map with a single key"},
      {R"({"mode":"delta","mode":"delta"})", "duplicate field `mode`"},
      {R"({"mode":"delta","required":null})", "invalid type: null"},
      {R"({"mode":"delta","required":[1]})", "expected a string"},
      {R"({"mode":"delta","optional_sets":[{"display_name":"S","mod_ids":[]}]})",
       "missing field `id`"},
      {R"({"mode":"delta","optional_sets":[{"id":"s","mod_ids":[]}]})",
       "missing field `display_name`"},
      {R"({"mode":"delta","optional_sets":[{"id":"s","display_name":"S"}]})",
       "missing field `mod_ids`"},
      {R"({"mode":"delta","optional_sets":[{"id":"s","display_name":null,"mod_ids":[]}]})",
       "data did not match any variant of untagged enum LocalizedString"},
      {R"({"mode":"delta","optional_sets":[{"id":"s","display_name":"S","mod_ids":[],"enabled_by_default":null}]})",
       "expected a boolean"},
      {R"({"mode":"delta","optional_sets":[["s","S",true]]})", "invalid length 3"},
  });
}

TEST(ResourceSyncMode, Tags) {
  // A null expectation marks input that must be read without error, including the object form of a
  // tag.
  expect_json_cases<ResourceSyncMode>({
      {R"("on_update")", nullptr},
      {R"("always")", nullptr},
      {R"("always_fast")", nullptr},
      {R"({"always":null})", nullptr},
      {R"("On_update")",
       "unknown variant `On_update`, expected one of `on_update`, `always`, `always_fast`"},
      {"null", "invalid type: null"},
  });
  EXPECT_EQ(json_write(ResourceSyncMode::AlwaysFast), R"("always_fast")");
}

TEST(LocalizedStringJson, Forms) {
  // Keys are written in byte order, not input order, so B comes before a and b. A repeated
  // language keeps the later text, B here, whereas a repeated key in a record is an error.
  const std::pair<const char*, const char*> cases[] = {
      {R"("Plain \"text\" \u00e9")", R"("Plain \"text\" é")"},
      {R"({"ru":"A","en":"B"})", R"({"en":"B","ru":"A"})"},
      {R"({"en":"A","en":"B"})", R"({"en":"B"})"},
      {"{}", "{}"},
      {R"({"b":"1","B":"2","a":"3"})", R"({"B":"2","a":"3","b":"1"})"},
  };
  for (const auto& [input, written] : cases) {
    auto got = json_read<LocalizedString>(input);
    ASSERT_TRUE(got) << input << " -> " << got.error().display();
    EXPECT_EQ(json_write(*got), written);
  }
  // A number inside the map gives the same message as a bare number: the value then fits neither
  // form, and the message does not say which language was at fault.
  expect_json_cases<LocalizedString>({
      {"null", "data did not match any variant of untagged enum LocalizedString"},
      {"5", "data did not match any variant of untagged enum LocalizedString"},
      {"true", "data did not match any variant of untagged enum LocalizedString"},
      {R"(["a"])", "data did not match any variant of untagged enum LocalizedString"},
      {R"({"en":1})", "data did not match any variant of untagged enum LocalizedString"},
      {R"({"en":"a")", ""},
  });
}

TEST(JavaRuntime, ReadsFormsAndNormalisesUrl) {
  // The first runtime is an object with an extra sha256 key, which is dropped; the second is an
  // array. URLs are parsed rather than kept as text, so scheme and host become lower case and
  // /a/./b/../jdk.zip resolves to /a/jdk.zip.
  auto got = json_read<std::vector<JavaRuntime>>(
      R"([{"name":"jdk.zip","version":"17","os":"windows","arch":"x64","archive_type":"zip",)"
      R"("url":"HTTPS://Java.Example/a/./b/../jdk.zip","sha256":"x"},)"
      R"(["jdk.tar.gz","21","linux","x64","tar.gz","https://java.example/jdk.tar.gz"]])");
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(
      json_write(*got),
      R"([{"name":"jdk.zip","version":"17","os":"windows","arch":"x64","archive_type":"zip",)"
      R"("url":"https://java.example/a/jdk.zip"},)"
      R"({"name":"jdk.tar.gz","version":"21","os":"linux","arch":"x64","archive_type":"tar.gz",)"
      R"("url":"https://java.example/jdk.tar.gz"}])");
  // Completes the objects below with valid members, so that the error can only come from the part
  // written in the case.
  const std::string tail = R"(,"archive_type":"zip","url":"https://j.example/"})";
  // All six members are needed, and no value is converted: the number 17 is not taken as the
  // version "17". The URL must be absolute, since there is no base to resolve jdk.zip against.
  expect_json_cases<JavaRuntime>({
      {R"({"name":"n","version":"17","arch":"x64","archive_type":"zip"})", "missing field `os`"},
      {R"({"name":"n","version":17,"os":"w","arch":"x64")" + tail, "invalid type: integer `17`"},
      {R"({"name":null,"version":"17","os":"w","arch":"x64")" + tail, "invalid type: null"},
      {R"({"name":"n","version":"17","os":"w","arch":"x","arch":"x")" + tail,
       "duplicate field `arch`"},
      {R"({"name":"n","version":"17","os":"w","arch":"x","archive_type":"zip","url":"jdk.zip"})",
       "relative URL without a base"},
      {R"(["a","b","c","d","e"])", "invalid length 5, expected struct JavaRuntime with 6 elements"},
      {R"(["a","b","c","d","e","https://j.example/","g"])", ""},
      {R"("jdk")", "expected struct JavaRuntime"},
  });
  expect_json_cases<std::vector<JavaRuntime>>({
      {"[]", nullptr},
      {"null", "expected a sequence"},
      {R"([{"name":"n","version":"17","os":"w","arch":"x64","archive_type":"zip","url":"https://j.example/"},])",
       ""},
  });
}

}  // namespace
}  // namespace korvel
