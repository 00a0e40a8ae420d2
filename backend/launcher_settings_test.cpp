/*
 * Pins the JSON form of the launcher settings from both sides: the exact text the writer gives,
 * and which texts the reader takes or refuses. The reader is checked on literal strings, not on
 * the writer's output, so a change to the format has to be made in both places here.
 */
#include "backend/launcher_settings.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(LauncherSettingsTest, WrittenFormIsPrettyWithEveryMember) {
  Settings s;
  s.backend_urls = {*Url::parse("https://a.example"), *Url::parse("http://b.example/m.json")};
  s.language = "ru";
  EXPECT_EQ(write_launcher_settings(s),
            "{\n"
            "  \"backend_urls\": [\n"
            "    \"https://a.example/\",\n"
            "    \"http://b.example/m.json\"\n"
            "  ],\n"
            "  \"hide_window_after_launch\": false,\n"
            "  \"hide_usernames_in_cards\": false,\n"
            "  \"language\": \"ru\"\n"
            "}");
  EXPECT_EQ(write_launcher_settings(Settings{}),
            "{\n"
            "  \"backend_urls\": [],\n"
            "  \"hide_window_after_launch\": false,\n"
            "  \"hide_usernames_in_cards\": false,\n"
            "  \"language\": null\n"
            "}");
}

TEST(LauncherSettingsTest, ReaderRules) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  // Members may be missing or unknown, but a known one must have its type and appear once. Null
  // passes for the optional language, not for the list. A line break may follow the object, a
  // second value may not.
  const Case cases[] = {
      {"{}", true},
      {"{\"language\": null}", true},
      {"{\"backend_urls\": [], \"hide_window_after_launch\": false, \"language\": \"ru\"}\n", true},
      {"{\"other\": {\"x\": [1, 2]}}", true},
      {"{\"hide_window_after_launch\": 1}", false},
      {"{\"backend_urls\": [\"word\"]}", false},
      {"{\"backend_urls\": null}", false},
      {"{\"language\": \"ru\", \"language\": \"en\"}", false},
      {"{} {}", false},
      {"", false},
      {"[]", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_launcher_settings(c.text).has_value(), c.ok) << c.text;
}

TEST(LauncherSettingsTest, ErrorTexts) {
  auto dup = parse_launcher_settings("{\"language\": \"ru\", \"language\": \"en\"}");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "duplicate field `language`");
  auto not_object = parse_launcher_settings("5");
  ASSERT_FALSE(not_object);
  // Only this part of the message is fixed; the words around it may change.
  EXPECT_NE(not_object.error().message().find("struct Settings"), std::string::npos);
}

TEST(LauncherSettingsTest, MissingBackendListIsEmptyNotTheDefault) {
  auto s = parse_launcher_settings("{\"language\": \"en\"}");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->backend_urls.empty());
  auto d = default_settings();
  // Stops the test here on an empty list, before element 0 is read.
  ASSERT_EQ(d.backend_urls.size(), 1u);
  EXPECT_EQ(d.backend_urls[0].scheme(), "https");
  EXPECT_EQ(d.backend_urls[0].path(), "/data/instance_manifest.json");
  EXPECT_FALSE(d.language.has_value());
}

}  // namespace
}  // namespace korvel
