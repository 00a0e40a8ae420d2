/*
 * Checks the launcher profiles reader on whole JSON texts: what it accepts or skips, and the exact
 * message for each kind of text it refuses.
 */
#include "instance/launcher_profiles.hpp"

#include <gtest/gtest.h>

#include "testing/reader_cases.hpp"

namespace korvel {
namespace {

TEST(LauncherProfiles, Reads) {
  EXPECT_TRUE(de_launcher_profiles(R"({"profiles":{}})")->profiles.empty());
  // The repeated `forge` key keeps its later value, so two profiles remain. `icon`, `type` and
  // `settings` are skipped, and the array `["b"]` fills `last_version_id` by position.
  auto read = de_launcher_profiles(
      R"({"profiles":{"forge":{"lastVersionId":"a","icon":"x","type":"custom"},)"
      R"("forge":{"lastVersionId":"1.20.1-forge-47.2.0"},"other":["b"]},"settings":{"x":1}})");
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->profiles.size(), 2u);
  EXPECT_EQ(read->profiles.at("forge").last_version_id, "1.20.1-forge-47.2.0");
  EXPECT_EQ(read->profiles.at("other").last_version_id, "b");
}

TEST(LauncherProfiles, Errors) {
  // An array is accepted in place of an object, so an empty one fails on its length and not on a
  // missing field.
  const std::pair<const char*, const char*> cases[] = {
      {R"({})", "missing field `profiles`"},
      {R"({"profiles":{"p":{}}})", "missing field `lastVersionId`"},
      {R"({"profiles":{"p":{"lastVersionId":null}}})", "invalid type: null, expected a string"},
      {R"([])", "invalid length 0, expected struct LauncherProfiles with 1 element"},
      {R"({"profiles":{"p":[]}})", "invalid length 0, expected struct ProfileInfo with 1 element"},
      {R"({"profiles":{},"profiles":{}})", "duplicate field `profiles`"},
      {R"({"profiles":{}} {})", "trailing characters"},
  };
  testing::expect_reader_errors(cases, de_launcher_profiles);
}

}  // namespace
}  // namespace korvel
