/*
 * Checks the small helpers behind instance generation against tables of inputs: path text, logged
 * installer output, duplicate mod ids, version segments, string lists and the manifest address,
 * and also how a requested loader version is normalized. Error cases compare the whole displayed
 * message, so a change in wording or in the nesting of errors fails here. The canonical path test
 * works in a temporary directory, and the logging test makes a new capture for each case so that
 * records don't carry over.
 */
#include "generate/generator_helpers.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "generate/endpoints.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Sets only the id and the OS list. In the cases below an empty list overlaps with a named OS, so
// it stands for every OS.
ModEntry mod(std::string id, std::vector<std::string> os) {
  ModEntry e;
  e.mod_id = std::move(id);
  e.os = std::move(os);
  return e;
}

TEST(GeneratorHelpersTest, CanonicalPathString) {
  testing::TempDir dir;
  fs::create_directories(dir / "a" / "b");
  fs::create_directory_symlink(dir / "a" / "b", dir / "link");
  // The path holds ".", ".." and a symlink at once: it first reduces to "link", and following that
  // gives "a/b".
  auto text = canonical_path_string(dir / "a" / "." / ".." / "link");
  ASSERT_TRUE(text) << text.error().display();
  // The temporary directory is canonicalized too, since its own path may run through a symlink.
  EXPECT_EQ(*text, fs::canonical(dir.path()).string() + "/a/b");

  auto missing = canonical_path_string(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "failed to canonicalize path for Forge command: " +
                IoError(std::make_error_code(std::errc::no_such_file_or_directory)).display());
}

TEST(GeneratorHelpersTest, LogForgeOutput) {
  const struct {
    std::string_view out, err;
    std::vector<std::string> lines;
  } cases[] = {
      {"", " \r\n\t \n", {}},
      {"x", "", {"Forge installer stdout:\nx"}},
      // Unicode white space counts as blank; the text is logged untrimmed.
      {"\xE2\x80\x83\n", " boom\n", {"Forge installer stderr:\n boom\n"}},
      {"a\xff", "b", {"Forge installer stdout:\na\xEF\xBF\xBD", "Forge installer stderr:\nb"}},
  };
  for (const auto& c : cases) {
    testing::LogCapture logs;
    log_forge_output("Forge installer", c.out, c.err);
    // The comparison includes order, stdout before stderr, and a blank stream leaves no record.
    // The byte 0xFF isn't valid UTF-8 and comes out as U+FFFD.
    EXPECT_EQ(logs.messages("generate::loader::forge"), c.lines);
    for (const auto& record : logs.records()) EXPECT_EQ(record.level, LogLevel::Error);
  }
}

TEST(GeneratorHelpersTest, FindDuplicateModId) {
  // Ids clash only when their OS lists overlap, and they compare case-sensitively. In the "b" case
  // entry 0 matches entry 3 before entries 1 and 2 are compared, so "b" is reported although the
  // "a" pair ends earlier in the list.
  const struct {
    std::vector<ModEntry> entries;
    std::optional<std::string> duplicate;
  } cases[] = {
      {{mod("a", {"windows"}), mod("b", {"windows"}), mod("a", {"linux", "osx"})}, std::nullopt},
      {{mod("a", {"windows"}), mod("a", {"osx", "windows"})}, "a"},
      {{mod("a", {}), mod("b", {}), mod("a", {"linux"})}, "a"},
      // The first entry's pairs are tried first.
      {{mod("b", {"osx"}), mod("a", {}), mod("a", {}), mod("b", {"osx"})}, "b"},
      {{mod("a", {"windows"}), mod("A", {"windows"})}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = find_duplicate_mod_id(c.entries);
    if (!c.duplicate) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->display(),
              "mod id appears in more than one jar for the same OS: " + *c.duplicate);
  }
}

TEST(GeneratorHelpersTest, VersionSegments) {
  // "1..2" passes because ".." is refused only as the whole segment.
  for (std::string_view ok : {"1.20.1", "47.2.0", "1..2", "a b", "0.15.11+build.1"}) {
    EXPECT_TRUE(check_version_segment(ok)) << ok;
  }
  // The NUL case gives its length explicitly, since a view made from the bare literal would end at
  // "1". Messages show the text escaped, so one backslash appears as two.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"", "unsafe path \"\": empty path component"},
      {".", "unsafe path \".\": not a single path component"},
      {"..", "unsafe path \"..\": parent directory component"},
      {"1/2", "unsafe path \"1/2\": not a single path component"},
      {"1\\2", "unsafe path \"1\\\\2\": backslash"},
      {std::string_view("1\0", 2), "unsafe path \"1\\0\": NUL character"},
      {"C:", "unsafe path \"C:\": drive prefix"},
  };
  for (const auto& [text, message] : refused) {
    auto checked = check_version_segment(text);
    ASSERT_FALSE(checked) << text;
    EXPECT_EQ(checked.error().display(), message);
  }
}

TEST(GeneratorHelpersTest, TextHelpers) {
  EXPECT_EQ(relative_path_components("a/./b//c/"), (std::vector<std::string>{"a", ".", "b", "c"}));
  // The leading "/" leaves no trace in the result, so a caller that must refuse absolute paths has
  // to test for that itself.
  EXPECT_EQ(relative_path_components("/../x"), (std::vector<std::string>{"..", "x"}));
  EXPECT_TRUE(relative_path_components("").empty());
  EXPECT_EQ(join_with_dots({"only"}), "only");
  EXPECT_EQ(join_with_dots({}), "");
  EXPECT_EQ(join_with_dots({"com", "example"}), "com.example");
  EXPECT_EQ(join_with_dash("1.20.1", "47.2.0"), "1.20.1-47.2.0");
  const std::vector<std::string> texts = {"b", "B", "a"};
  EXPECT_EQ(first_string_view(texts), "b");
  EXPECT_FALSE(first_string_view({}));
  EXPECT_TRUE(string_list_contains(texts, "B"));
  EXPECT_FALSE(string_list_contains(texts, "c"));
  // Byte order puts "B" (0x42) before "a" (0x61). The input keeps its own order, as the next check
  // shows.
  EXPECT_EQ(sort_strings(texts), (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(strs_from_strings(texts), (std::vector<std::string_view>{"b", "B", "a"}));
}

TEST(GeneratorHelpersTest, StripPathPrefix) {
  auto rest = strip_path_prefix("/w/libraries/com/x.jar", "/w/libraries/");
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, fs::path("com/x.jar"));
  // The prefix matches by whole components: "libraries2" starts with the text "libraries" but is
  // another directory.
  EXPECT_FALSE(strip_path_prefix("/w/libraries2/x.jar", "/w/libraries"));
  EXPECT_FALSE(strip_path_prefix("/w", "/w/libraries"));
}

TEST(GeneratorHelpersTest, ManifestAddressIsBuiltOnce) {
  const Url& first = version_manifest_url();
  // Equal addresses show that both calls return a reference to the same object.
  EXPECT_EQ(&first, &version_manifest_url());
  EXPECT_EQ(first.as_str(), "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json");
  EXPECT_EQ(GenerateEndpoints::production().version_manifest, first);
}

}  // namespace
}  // namespace korvel

#include "generate/generate_spec.hpp"

namespace korvel {
namespace {

TEST(GenerateSpecTest, LoaderVersionOfARequest) {
  EXPECT_EQ(normalized_loader_version(std::string(" 47.2.0\t")), "47.2.0");
  // U+2003 counts as white space, so this trims to nothing and gives the same answer as an absent
  // version.
  EXPECT_FALSE(normalized_loader_version(std::string(" \xE2\x80\x83 ")));
  EXPECT_FALSE(normalized_loader_version(std::nullopt));
}

}  // namespace
}  // namespace korvel
