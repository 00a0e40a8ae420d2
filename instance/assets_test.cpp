#include "instance/assets.hpp"

#include <gtest/gtest.h>

#include "testing/reader_cases.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

Url url(std::string_view text) { return *Url::parse(text); }

TEST(AssetIndexPath, SingleSegmentIdsOnly) {
  EXPECT_EQ(asset_index_file_path("/d", "17"), fs::path("/d/assets/indexes/17.json"));
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "../x"}) {
    EXPECT_FALSE(asset_index_file_path("/d", bad)) << bad;
  }
  auto task = asset_index_check_task(AssetIndex{"5", "abc", url("https://e.com/5.json")}, "/d");
  ASSERT_TRUE(task);
  EXPECT_EQ(*task, (FileCheckTask{std::nullopt, url("https://e.com/5.json"),
                                  fs::path("/d/assets/indexes/5.json"), "abc"}));
  EXPECT_FALSE(asset_index_check_task(AssetIndex{"..", "abc", url("https://e.com/")}, "/d"));
}

TEST(AssetsMetadataJson, ReadsObjectsAndReportsErrors) {
  auto meta = de_assets_metadata(
      R"({"objects":{"a":{"hash":"0a11","size":3,"x":1},"b":{"hash":"0a11"},"c":["ff00",null],)"
      R"("a":{"hash":"bb22","size":null}},"map_to_resources":true})");
  ASSERT_TRUE(meta) << meta.error().display();
  ASSERT_EQ(meta->objects.size(), 3u);
  EXPECT_EQ(meta->objects.at("a"), (ObjectData{"bb22", std::nullopt}));
  EXPECT_EQ(meta->objects.at("b").size, std::nullopt);
  EXPECT_EQ(meta->objects.at("c").hash, "ff00");
  EXPECT_TRUE(de_assets_metadata(R"({"objects":{}})")->objects.empty());
  EXPECT_EQ(de_assets_metadata(R"([{"x":["ab"]}])")->objects.at("x").hash, "ab");

  const std::pair<const char*, const char*> cases[] = {
      {R"({"other":{}})", "missing field `objects`"},
      {R"({"objects":{"a":{"size":1}}})", "missing field `hash`"},
      {R"({"objects":{"a":{"hash":"ab","hash":"cd"}}})", "duplicate field `hash`"},
      {R"([])", "invalid length 0, expected struct AssetsMetadata with 1 element"},
      {R"({"objects":{"a":[]}})", "invalid length 0, expected struct ObjectData with 2 elements"},
      {R"({"objects":{"a":{"hash":"ab","size":-1}}})", "invalid value: integer `-1`, expected u64"},
      {R"({"objects":{}} x)", "trailing characters"},
  };
  testing::expect_reader_errors(cases, de_assets_metadata);
}

TEST(AssetObjectTasks, PathsUrlsAndChecksums) {
  std::unordered_map<std::string, ObjectData> objects{
      {"one", {"0a1b2c", 10}}, {"two", {"0a1b2c", 10}}, {"three", {"ffee", std::nullopt}}};
  auto tasks = asset_object_download_tasks(objects, "/d", url("https://res.example.com/"), false);
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->size(), 3u);
  size_t same = 0;
  for (const auto& t : *tasks) {
    EXPECT_FALSE(t.sha1);
    if (t.url.as_str() == "https://res.example.com/0a/0a1b2c") {
      ++same;
      EXPECT_EQ(t.path, fs::path("/d/assets/objects/0a/0a1b2c"));
      EXPECT_EQ(t.size, 10u);
    } else {
      EXPECT_EQ(t.url.as_str(), "https://res.example.com/ff/ffee");
      EXPECT_EQ(t.size, std::nullopt);
    }
  }
  EXPECT_EQ(same, 2u);

  auto checked = asset_object_download_tasks({{"x", {"ab12", 1}}}, "/d",
                                             url("https://res.example.com/base"), true);
  ASSERT_EQ(checked->size(), 1u);
  EXPECT_EQ((*checked)[0].sha1, "ab12");
  EXPECT_EQ((*checked)[0].url.as_str(), "https://res.example.com/ab/ab12");

  auto unusable = asset_object_download_tasks(
      {{"a", {"../../x", 1}}, {"b", {"a", 1}}, {"c", {"", 1}}, {"d", {"ab/cd", 1}}}, "/d",
      url("https://res.example.com/"), true);
  ASSERT_TRUE(unusable);
  EXPECT_TRUE(unusable->empty());

  auto opaque = asset_object_download_tasks({{"x", {"ab12", 1}}}, "/d", url("mailto:a@b"), true);
  ASSERT_FALSE(opaque);
  EXPECT_TRUE(opaque.error().display().starts_with("failed to build asset object URL: "));
  EXPECT_NE(opaque.error().source(), nullptr);
}

}  // namespace
}  // namespace korvel
