/*
 * Checks reading a version file from a temporary game directory: one good file, three ways a read
 * fails, and ids that must be refused.
 */
#include "instance/local_version_metadata.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ReadLocalVersionMetadata, ReadsVersionsIdIdJson) {
  testing::TempDir dir;
  // The unknown member and the white space after the object must not fail the read.
  write_file(dir.path() / "versions" / "1.20.1" / "1.20.1.json",
             R"({"id":"1.20.1","libraries":[],"mainClass":"M","extra":{"a":1}})"
             "\n  ");
  auto v = block_on(read_local_version_metadata(dir.path(), "1.20.1"));
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ(v->id, "1.20.1");
  EXPECT_EQ(v->main_class, "M");
}

TEST(ReadLocalVersionMetadata, FailuresAreReadFileParsed) {
  testing::TempDir dir;
  auto missing = block_on(read_local_version_metadata(dir.path(), "1.20.1"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().display().starts_with(
      "failed to read local version metadata JSON: failed to read JSON file from disk: "))
      << missing.error().display();
  // source() gives the cause behind the message, so the kind of read error can be tested by type.
  const auto* read_error = dynamic_cast<const JsonReadError*>(missing.error().source());
  ASSERT_NE(read_error, nullptr);
  EXPECT_TRUE(read_error->is<JsonReadError::Io>());
  ASSERT_NE(read_error->source(), nullptr);

  write_file(dir.path() / "versions" / "e" / "e.json", "");
  auto empty = block_on(read_local_version_metadata(dir.path(), "e"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(),
            "failed to read local version metadata JSON: failed to parse JSON file from disk: EOF "
            "while parsing a value at line 1 column 0");

  // The first object is complete; a second one behind it makes the file invalid.
  write_file(dir.path() / "versions" / "t" / "t.json",
             R"({"id":"t","libraries":[],"mainClass":"M"}{"id":"u"})");
  auto trailing = block_on(read_local_version_metadata(dir.path(), "t"));
  ASSERT_FALSE(trailing);
  EXPECT_NE(trailing.error().display().find("trailing characters"), std::string::npos);
  // A file that does not parse stays where it is, unlike a bad instance descriptor.
  EXPECT_TRUE(fs::exists(dir.path() / "versions" / "t" / "t.json"));
}

TEST(ReadLocalVersionMetadata, RefusesIdsThatLeaveTheVersionsDirectory) {
  testing::TempDir dir;
  write_file(dir.path() / "x.json", R"({"id":"x","libraries":[],"mainClass":"M"})");
  // Covers the parent directory, both separators and the empty id.
  for (const char* id : {"..", "../..", "a/b", "", "a\\b"}) {
    auto v = block_on(read_local_version_metadata(dir.path() / "versions" / "q", id));
    ASSERT_FALSE(v) << id;
    // A refused id is wrapped in JsonReadError like a failed read, so both have this kind.
    EXPECT_TRUE(v.error().is<VersionMetadataError::ReadFileParsed>());
  }
}

}  // namespace
}  // namespace korvel
