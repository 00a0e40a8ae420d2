/*
 * Checks how an asset index is read and turned into paths, object tasks and files laid out by
 * name, using literal documents and maps built in memory. The reader tests pin the exact error
 * texts as well as the values. The maps are unordered, so the task tests compare through a sorted
 * map, by counts, or against a second pass over the same map, and do not assume a fixed order.
 */
#include "instance/assets.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "testing/log_capture.hpp"
#include "testing/reader_cases.hpp"
#include "utils/paths.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Dereferences the result unchecked: a text that is no URL must not be passed.
Url url(std::string_view text) { return *Url::parse(text); }

TEST(AssetIndexPath, SingleSegmentIdsOnly) {
  EXPECT_EQ(asset_index_file_path("/d", "17"), fs::path("/d/assets/indexes/17.json"));
  // The backslash is refused on every platform, not just where it separates paths, so an id means
  // the same everywhere.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "../x"}) {
    EXPECT_FALSE(asset_index_file_path("/d", bad)) << bad;
  }
  auto task = asset_index_check_task(AssetIndex{"5", "abc", url("https://e.com/5.json")}, "/d");
  ASSERT_TRUE(task);
  // The first member is the expected size, which stays empty because the task is built without
  // one.
  EXPECT_EQ(*task, (FileCheckTask{std::nullopt, url("https://e.com/5.json"),
                                  fs::path("/d/assets/indexes/5.json"), "abc"}));
  EXPECT_FALSE(asset_index_check_task(AssetIndex{"..", "abc", url("https://e.com/")}, "/d"));
}

TEST(AssetsMetadataJson, ReadsObjectsAndReportsErrors) {
  // The map key "a" comes twice and the last one wins as a whole: hash bb22 and no size, not the
  // earlier 3. That leaves three objects. The unknown "x" is skipped, and "c" gives its fields by
  // position, hash first.
  auto meta = de_assets_metadata(
      R"({"objects":{"a":{"hash":"0a11","size":3,"x":1},"b":{"hash":"0a11"},"c":["ff00",null],)"
      R"("a":{"hash":"bb22","size":null}},"map_to_resources":true})");
  ASSERT_TRUE(meta) << meta.error().display();
  ASSERT_EQ(meta->objects.size(), 3u);
  EXPECT_EQ(meta->objects.at("a"), (ObjectData{"bb22", std::nullopt}));
  EXPECT_EQ(meta->objects.at("b").size, std::nullopt);
  EXPECT_EQ(meta->objects.at("c").hash, "ff00");
  EXPECT_TRUE(de_assets_metadata(R"({"objects":{}})")->objects.empty());
  // Here the index itself is an array whose one element is the objects map, and its object is an
  // array that stops after the hash, so the size stays unset.
  EXPECT_EQ(de_assets_metadata(R"([{"x":["ab"]}])")->objects.at("x").hash, "ab");

  // A field repeated within one record is an error, unlike a repeated asset name in the map above.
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

TEST(AssetsMetadataJson, LegacyFlagsAreReadFromTheObjectFormAndWrittenWhenSet) {
  struct Case {
    const char* doc;
    bool is_virtual, map_to_resources;
    const char* written;
  };
  // A flag read as false is dropped on writing, and the array form comes back as an object, so the
  // written text can differ from the one read.
  const Case cases[] = {
      {R"({"objects":{}})", false, false, R"({"objects":{}})"},
      {R"({"virtual":true,"objects":{}})", true, false, R"({"objects":{},"virtual":true})"},
      {R"({"objects":{},"map_to_resources":true})", false, true,
       R"({"objects":{},"map_to_resources":true})"},
      {R"({"objects":{},"virtual":false,"map_to_resources":true})", false, true,
       R"({"objects":{},"map_to_resources":true})"},
      {R"([{}])", false, false, R"({"objects":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    auto meta = de_assets_metadata(c.doc);
    ASSERT_TRUE(meta) << meta.error().display();
    EXPECT_EQ(meta->is_virtual, c.is_virtual);
    EXPECT_EQ(meta->map_to_resources, c.map_to_resources);
    EXPECT_EQ(meta->by_name(), c.is_virtual || c.map_to_resources);
    EXPECT_EQ(json_write(*meta), c.written);
  }
  // The array form has room for the objects alone, so a flag given as a second element is refused,
  // not read as "virtual".
  const std::pair<const char*, const char*> errors[] = {
      {R"({"objects":{},"virtual":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"objects":{},"virtual":true,"virtual":true})", "duplicate field `virtual`"},
      {R"([{}, true])", "trailing characters"},
      {R"(7)", "invalid type: integer `7`, expected struct AssetsMetadata"},
  };
  testing::expect_reader_errors(errors, de_assets_metadata);
}

TEST(AssetVirtualDir, SingleSegmentIdsOnly) {
  EXPECT_EQ(asset_virtual_dir("/d", "legacy"), fs::path("/d/assets/virtual/legacy"));
  for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) {
    EXPECT_FALSE(asset_virtual_dir("/d", bad)) << bad;
  }
}

TEST(AssetTreeFiles, EveryObjectUnderEachDirectoryByItsName) {
  const std::string a(40, 'a');
  const std::string b = "0b" + std::string(38, 'b');
  // Two entries are usable. Three have names that cannot be joined below a directory, and the last
  // has a good name but an unusable hash, which is skipped before its name is looked at and so is
  // not counted in the warning.
  std::unordered_map<std::string, ObjectData> objects{
      {"sounds/step/grass1.ogg", {a, 10}}, {"READ_ME.txt", {b, std::nullopt}},
      {"../escape.ogg", {a, 10}},          {"/abs.ogg", {a, 10}},
      {"bad\\name.ogg", {a, 10}},          {"unusable.ogg", {"../x", 1}},
  };
  testing::LogCapture logs;
  auto files = asset_tree_files(objects, "/d", url("https://res.example.com/"),
                                {"/d/assets/virtual/legacy", "/g/resources"});
  ASSERT_TRUE(files) << files.error().display();
  // Sorting by target path makes the result independent of the map's order.
  std::map<fs::path, AssetTreeFile> by_path;
  for (auto& f : *files) by_path.emplace(f.file.path, f);
  const auto object_a = fs::path("/d/assets/objects/aa") / a;
  const auto object_b = fs::path("/d/assets/objects/0b") / b;
  const auto url_a = url("https://res.example.com/aa/" + a);
  const auto url_b = url("https://res.example.com/0b/" + b);
  const std::map<fs::path, AssetTreeFile> expected{
      {"/d/assets/virtual/legacy/sounds/step/grass1.ogg",
       {object_a, {10, url_a, "/d/assets/virtual/legacy/sounds/step/grass1.ogg", a}}},
      {"/d/assets/virtual/legacy/READ_ME.txt",
       {object_b, {std::nullopt, url_b, "/d/assets/virtual/legacy/READ_ME.txt", b}}},
      {"/g/resources/sounds/step/grass1.ogg",
       {object_a, {10, url_a, "/g/resources/sounds/step/grass1.ogg", a}}},
      {"/g/resources/READ_ME.txt",
       {object_b, {std::nullopt, url_b, "/g/resources/READ_ME.txt", b}}},
  };
  EXPECT_EQ(by_path, expected);
  // emplace drops a second file with the same path, so the count is checked too: two usable
  // objects below two directories make four.
  EXPECT_EQ(files->size(), 4u);
  size_t refused = 0;
  for (const auto& line : logs.messages("instance::assets")) {
    // Each refused name counts once although there are two directories, hence 3 and not 6. The
    // name quoted as the example depends on the map's order, so the match stops before it.
    refused += line.starts_with("Leaving out 3 asset file(s) whose name is no plain path");
  }
  EXPECT_EQ(refused, 1u);

  // A mailto URL parses but cannot be a base for relative ones. That fails the whole call, where a
  // bad name or hash just leaves out its object.
  auto opaque = asset_tree_files(objects, "/d", url("mailto:a@b"), {"/d/v"});
  ASSERT_FALSE(opaque);
  EXPECT_TRUE(opaque.error().display().starts_with("failed to build asset object URL: "));
}

TEST(AssetObjectTasks, PathsUrlsAndChecksums) {
  // Two names share one hash. Both keep their task, with the same path and URL: duplicates are not
  // merged here.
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
  // By the rules for relative URLs, a base without a trailing slash loses its last segment, so
  // "base" is replaced and not extended.
  EXPECT_EQ((*checked)[0].url.as_str(), "https://res.example.com/ab/ab12");

  // These fail for different reasons: no letter or digit at the start, too short, empty, and a
  // slash after a good start. The result is an empty list, not an error.
  auto unusable = asset_object_download_tasks(
      {{"a", {"../../x", 1}}, {"b", {"a", 1}}, {"c", {"", 1}}, {"d", {"ab/cd", 1}}}, "/d",
      url("https://res.example.com/"), true);
  ASSERT_TRUE(unusable);
  EXPECT_TRUE(unusable->empty());

  auto opaque = asset_object_download_tasks({{"x", {"ab12", 1}}}, "/d", url("mailto:a@b"), true);
  ASSERT_FALSE(opaque);
  EXPECT_TRUE(opaque.error().display().starts_with("failed to build asset object URL: "));
  // The URL error stays reachable as the cause of the wrapping error.
  EXPECT_NE(opaque.error().source(), nullptr);
}

// An index of a game's size is spread over threads: the tasks still come in
// the map's order, with the unusable hashes left out, and the error is the
// one a single pass meets first.
TEST(AssetObjectTasks, LargeIndexGivesTheTasksOfOnePass) {
  std::unordered_map<std::string, ObjectData> objects;
  for (int i = 0; i < 3000; ++i) {
    // Two hex digits and 38 more make 40, the length of a SHA-1. For 300 they are 2c, as 300 % 256
    // is 44, and then 12c padded with zeros, so the hashes are all different and spread over 256
    // directories.
    std::string hash = fmt::format("{:02x}{:038x}", i % 256, i);
    // Hits 7, 507, 1007, 1507, 2007 and 2507, the six left out of the count below.
    if (i % 500 == 7) hash = "../" + hash;
    objects.emplace("asset/" + std::to_string(i), ObjectData{hash, static_cast<uint64_t>(i)});
  }
  const Url base = url("https://res.example.com/");
  for (bool with_sha1 : {false, true}) {
    auto tasks = asset_object_download_tasks(objects, "/d", base, with_sha1);
    ASSERT_TRUE(tasks);
    auto one_pass = asset_object_tasks(objects, "/d", base, with_sha1);
    ASSERT_TRUE(one_pass);
    EXPECT_EQ(tasks->size(), 3000u - 6u);
    // Both calls walk the same unchanged map, so the order must agree as well as the contents.
    EXPECT_EQ(*tasks, *one_pass);
  }
  auto opaque = asset_object_download_tasks(objects, "/d", url("mailto:a@b"), true);
  ASSERT_FALSE(opaque);
  EXPECT_EQ(opaque.error().display(),
            "failed to build asset object URL: relative URL with a cannot-be-a-base base");
}

}  // namespace
}  // namespace korvel
