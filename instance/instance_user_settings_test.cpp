/*
 * Checks the settings JSON in both directions and the file functions around it. The first tests
 * compare exact text and a full round trip, then a table runs accepted and rejected inputs through
 * the parser. The file tests work in a temporary directory and run each task to its end with
 * block_on, because later steps read what earlier ones wrote.
 */
#include "instance/instance_user_settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/temp_dir.hpp"
#include "utils/uuid.hpp"

namespace korvel {
namespace {

// Lower case with hyphens, the form to_string gives, so it can be compared with output directly.
constexpr std::string_view kId = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

TEST(InstanceUserSettingsTest, DefaultRecordIsWrittenWithEveryKey) {
  EXPECT_EQ(write_instance_user_settings({}),
            "{\n"
            "  \"selected_account\": null,\n"
            "  \"account_override\": null,\n"
            "  \"xmx_mb\": null,\n"
            "  \"jvm_opts\": null,\n"
            "  \"jvm_gc_opts\": \"default\",\n"
            "  \"java_path\": null,\n"
            "  \"use_native_glfw\": null,\n"
            "  \"optional_mod_sets\": {}\n"
            "}");
}

TEST(InstanceUserSettingsTest, FullRecordRoundTrips) {
  InstanceUserSettings s;
  s.selected_account = AccountRef{*Uuid::parse(kId), "Steve"};
  // The largest uint64_t value; a trip through a double would round it and break the final
  // comparison.
  s.xmx_mb = 18446744073709551615ull;
  s.jvm_opts = "-Xss2m";
  s.jvm_gc_opts = JvmGcPreset::G1gc;
  s.java_path = "/usr/bin/java";
  s.use_native_glfw = true;
  s.optional_mod_sets = {{"shaders", true}, {"maps", false}};
  auto text = write_instance_user_settings(s);
  // Checks the layout too: the account is an array with one element per line.
  EXPECT_NE(text.find("  \"selected_account\": [\n    \"6ba7b810-9dad-11d1-80b4-00c04fd430c8\",\n"
                      "    \"Steve\"\n  ],"),
            std::string::npos)
      << text;
  auto back = parse_instance_user_settings(text);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, s);
}

TEST(InstanceUserSettingsTest, ReaderRules) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  // 4096.0 and 1e3 are whole numbers in value but are refused for how they are written, while a
  // plain 0 is accepted. The "later" row shows that an unknown key is skipped together with its
  // nested value.
  const Case cases[] = {
      {"{}", true},
      {"{\"jvm_flags\": \"-X\"}", true},
      {"{\"jvm_opts\": \"-X\", \"jvm_flags\": \"-Y\"}", false},
      {"{\"xmx_mb\": 1, \"xmx_mb\": 2}", false},
      {"{\"later\": [1, {\"a\": null}]}", true},
      {"{\"jvm_gc_opts\": null}", false},
      {"{\"jvm_gc_opts\": \"ZGC\"}", false},
      {"{\"jvm_gc_opts\": \"g1\"}", false},
      {"{\"optional_mod_sets\": null}", false},
      {"{\"optional_mod_sets\": {\"a\": 1}}", false},
      {"{\"optional_mod_sets\": {\"a\": null}}", false},
      {"{\"selected_account\": [\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\"]}", false},
      {"{\"selected_account\": [\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\", \"a\", \"b\"]}", false},
      {"{\"selected_account\": [\"not-a-uuid\", \"a\"]}", false},
      {"{\"selected_account\": [\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\", 5]}", false},
      {"{\"xmx_mb\": -1}", false},
      {"{\"xmx_mb\": 4096.0}", false},
      {"{\"xmx_mb\": 1e3}", false},
      {"{\"xmx_mb\": 0}", true},
      {"{} x", false},
      {"\xEF\xBB\xBF{}", false},
      {"", false},
      {"null", false},
      {"{", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_instance_user_settings(c.text).has_value(), c.ok) << c.text;
  }
}

TEST(InstanceUserSettingsTest, DuplicateAliasIsReportedAsJvmOpts) {
  // With the alias first, the clash is found at jvm_opts, which shares its slot in the reader.
  auto r = parse_instance_user_settings("{\"jvm_flags\": \"-X\", \"jvm_opts\": \"-Y\"}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "duplicate field `jvm_opts`");
}

// Braces and upper case are accepted on input but not kept: the record stores the parsed id, not
// its text.
TEST(InstanceUserSettingsTest, UuidFormsAreWrittenBackHyphenatedLowerCase) {
  auto r = parse_instance_user_settings(
      "{\"account_override\": [\"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}\", \"x\"]}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->account_override->provider_id.to_string(), kId);
}

TEST(InstanceUserSettingsTest, FileReaderGivesDefaultsForMissingOrMalformed) {
  testing::TempDir dir;
  auto settings = block_on(read_instance_settings(dir.path() / "nothing"));
  ASSERT_TRUE(settings);
  EXPECT_EQ(*settings, InstanceUserSettings{});
  { std::ofstream(dir.path() / "settings.json") << "{\"jvm_gc_opts\": \"ZGC\"}"; }
  // One bad value discards the whole record, not just its own field.
  settings = block_on(read_instance_settings(dir.path()));
  ASSERT_TRUE(settings);
  EXPECT_EQ(*settings, InstanceUserSettings{});
  // The malformed file is left as it was until the next write.
  InstanceUserSettings changed;
  changed.jvm_gc_opts = JvmGcPreset::Zgc;
  ASSERT_TRUE(block_on(write_instance_settings(dir.path(), changed)));
  settings = block_on(read_instance_settings(dir.path()));
  ASSERT_TRUE(settings);
  EXPECT_EQ(*settings, changed);
}

TEST(InstanceUserSettingsTest, UnreadableFileIsAnError) {
  testing::TempDir dir;
  // A directory in place of the file makes the read fail with an error other than not-found, so no
  // defaults are given.
  std::filesystem::create_directories(dir.path() / "settings.json");
  EXPECT_FALSE(block_on(read_instance_settings(dir.path())));
}

}  // namespace
}  // namespace korvel
