/*
 * Pins the exact text, paths and errors the path helpers produce, mostly through tables of inputs
 * and expected results. Text and URL cases need no disk; the directory and long-path tests work in
 * a temporary directory of their own. The refusal tests also fix which error wins when an input
 * breaks several rules, so reordering the checks in safe_join shows up here.
 */
#include "utils/paths.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

// Covers each way the two sides can meet. The last case shows that a second leading slash
// survives.
TEST(PathsTest, JoinsRelativeSegments) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"natives", "/x", "natives/x"},
      {"natives", "x", "natives/x"},
      {"natives/", "x", "natives/x"},
      {"", "x", "x"},
      {"", "/x/y", "x/y"},
      {"a", "//x", "a//x"},
  };
  for (const auto& [rel, seg, expected] : cases) {
    EXPECT_EQ(join_rel(rel, seg), expected) << rel << " + " << seg;
  }
}

// Passing the separator by hand lets both styles be checked on any host. A root ending with a
// backslash gets a doubled one, empty components vanish, and "." and ".." stay as written.
TEST(PathsTest, ResolvesAgainstRootWithEitherSeparator) {
  const std::tuple<const char*, const char*, char, const char*> cases[] = {
      {"C:\\data", "instances/survival/minecraft", '\\',
       "C:\\data\\instances\\survival\\minecraft"},
      {"", "instances/a", '\\', "instances\\a"},
      {"C:\\data\\", "instances", '\\', "C:\\data\\\\instances"},
      {"/data", "a//b/./../c/", '/', "/data/a/b/./../c"},
      {"/data", "", '/', "/data"},
  };
  for (const auto& [root, rel, sep, expected] : cases) {
    EXPECT_EQ(resolve_rel_text(root, rel, sep), expected) << root << " + " << rel;
  }
}

// instance_dir takes the data directory, while the helpers after it take the instance directory,
// so its result is fed to them.
TEST(PathsTest, InstanceDirectoryLayout) {
  EXPECT_EQ(instances_dir("/data"), "/data/instances");
  auto dir = instance_dir("/data", "survival");
  EXPECT_EQ(dir, "/data/instances/survival");
  EXPECT_EQ(instance_minecraft_dir(dir), "/data/instances/survival/minecraft");
  EXPECT_EQ(local_instance_file_path(dir), "/data/instances/survival/local_instance.json");
  EXPECT_EQ(instance_settings_path(dir), "/data/instances/survival/settings.json");
  EXPECT_EQ(instance_optional_mods_dir(dir), "/data/instances/survival/optional_mods");
  EXPECT_EQ(instance_meta_path(dir), "/data/instances/survival/meta.json");
}

TEST(PathsTest, GameFileNames) {
  EXPECT_EQ(version_jar_path("versions", "1.20.1"), "versions/1.20.1/1.20.1.jar");
  EXPECT_EQ(version_json_path("versions", "1.20.1"), "versions/1.20.1/1.20.1.json");
  EXPECT_EQ(asset_index_path("assets", "17"), "assets/indexes/17.json");
  EXPECT_EQ(natives_dir("1.20.1"), "natives/1.20.1");
  EXPECT_EQ(java_executable_path("java/21", platform::Os::Windows), "java/21/bin/java.exe");
  EXPECT_EQ(java_executable_path("java/21", platform::Os::Linux), "java/21/bin/java");
  EXPECT_EQ(logs_dir_name(), "logs");
  EXPECT_EQ(libraries_dir_name(), "libraries");

  // Forty characters, the length of a SHA-1 in hex.
  std::string hash = "ab" + std::string(38, '0');
  EXPECT_EQ(asset_object_rel_path(hash), "assets/objects/ab/" + hash);
  auto url = resources_base_url().join(asset_object_url_ref(hash));
  ASSERT_TRUE(url);
  // The server's path is "/", so the reference lands directly below it, without the
  // "assets/objects" used on disk.
  EXPECT_EQ(url->path(), "/ab/" + hash);
  EXPECT_EQ(resources_base_url().path(), "/");
}

// asset_object_tasks is a template that reads only hash and size from each entry, so a vector of
// pairs can replace the map. It also fixes the order that the index checks rely on.
struct FakeObject {
  std::string hash;
  std::optional<uint64_t> size;
};

TEST(PathsTest, AssetObjectTasks) {
  std::string hash = "ab" + std::string(38, 'c');
  // Seven objects, two of them usable: the first and "unsized". One hash has a single character,
  // one has none, and three contain a character that is neither a letter nor a digit.
  std::vector<std::pair<std::string, FakeObject>> objects = {
      {"icons/a.png", {hash, 12}},
      {"short", {"a", 1}},
      {"empty", {"", 1}},
      {"escape", {"ab/../../../../etc/passwd", 1}},
      {"doubled", {"ab//x", 1}},
      {"backslash", {"ab\\x", 1}},
      {"unsized", {"0a1b", std::nullopt}},
  };
  auto base = Url::parse("http://127.0.0.1:1234/objects/");
  ASSERT_TRUE(base);
  // Unusable hashes get no task and never become paths.
  auto with = asset_object_tasks(objects, "/data", *base, true);
  ASSERT_TRUE(with);
  ASSERT_EQ(with->size(), 2u);
  EXPECT_EQ((*with)[0].path, "/data/assets/objects/ab/" + hash);
  EXPECT_EQ((*with)[0].url.as_str(), "http://127.0.0.1:1234/objects/ab/" + hash);
  EXPECT_EQ((*with)[0].size, 12u);
  EXPECT_EQ((*with)[0].sha1, hash);
  // Skipped objects leave no gap, so the seventh object is the second task. Its missing size is
  // passed on as missing.
  EXPECT_EQ((*with)[1].path, "/data/assets/objects/0a/0a1b");
  EXPECT_EQ((*with)[1].size, std::nullopt);
  auto without = asset_object_tasks(objects, "/data", *base, false);
  ASSERT_TRUE(without);
  EXPECT_EQ((*without)[0].sha1, std::nullopt);

  // An opaque URL parses but cannot serve as a base. The first object has a usable hash, so it
  // reaches the join, and its error ends the whole call without a partial list.
  auto opaque = Url::parse("mailto:x");
  auto url_error = asset_object_tasks(objects, "/data", *opaque, true);
  ASSERT_FALSE(url_error);
  EXPECT_EQ(url_error.error().display(), "relative URL with a cannot-be-a-base base");
}

// The base path is given its trailing slash before the join, so "m" stays a directory: "../x"
// climbs from "/m/" to "/x", and "?q" keeps "/m/". The base's own query does not reach the result
// when the reference has a path.
TEST(PathsTest, UrlJoinKeepsLastSegmentOfBase) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"https://maven.example/maven", "a/b.jar", "https://maven.example/maven/a/b.jar"},
      {"https://maven.example/maven/", "a/b.jar", "https://maven.example/maven/a/b.jar"},
      {"https://maven.example", "a/b.jar", "https://maven.example/a/b.jar"},
      {"https://maven.example/m?x=1", "a", "https://maven.example/m/a"},
      {"https://maven.example/m", "?q", "https://maven.example/m/?q"},
      {"https://maven.example/m", "../x", "https://maven.example/x"},
  };
  for (const auto& [base, rel, expected] : cases) {
    auto b = Url::parse(base);
    ASSERT_TRUE(b);
    EXPECT_EQ(url_join_expect(*b, rel).as_str(), expected) << base << " + " << rel;
  }
  auto b = Url::parse("https://maven.example/m");
  // A reference starting with "//" brings its own host and port, and 99999 is above the largest
  // port, 65535, so the join itself fails.
  auto bad = url_join(*b, "//host:99999/");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "invalid port number");
  // EXPECT_EXIT runs the call in a child process, so ending the process does not end the test run;
  // the text is matched against its stderr.
  EXPECT_EXIT(url_join_expect(*b, "//host:99999/"), ::testing::ExitedWithCode(101),
              "valid url join");
}

// Only a component that is exactly ".." is refused; "..a" and "b.." are ordinary names.
TEST(PathsTest, SafeJoinAcceptsPlainComponents) {
  auto p = safe_join("/root", "a/b.c/d");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, "/root/a/b.c/d");
  auto dots = safe_join("/root", "..a/b..");
  ASSERT_TRUE(dots);
  EXPECT_EQ(*dots, "/root/..a/b..");
}

TEST(PathsTest, SafeJoinRefusesEscapes) {
  // Each kind is the start of the error's debug text. Several inputs break two rules to fix the
  // order: "//a" is Absolute rather than Empty, and "a/." with a NUL after it is Nul. The inputs
  // are std::string with a length where a NUL would cut a C string short.
  const std::pair<std::string, const char*> cases[] = {
      {"", "Empty"},
      {"a//b", "Empty"},
      {"a/", "Empty"},
      {"saves/w1//", "Empty"},
      {".", "CurrentDir"},
      {"./a", "CurrentDir"},
      {"saves/.", "CurrentDir"},
      {"a/./b", "CurrentDir"},
      {"a/./../b", "CurrentDir"},
      {"/etc/passwd", "Absolute"},
      {"//a", "Absolute"},
      {"..", "ParentDir"},
      {"a/../../b", "ParentDir"},
      {"C:/Windows", "DrivePrefix"},
      {"a/c:x", "DrivePrefix"},
      {"a\\..\\b", "Backslash"},
      {std::string("a\0b", 3), "Nul"},
      {std::string("a/.\0", 4), "Nul"},
      {"a\\.", "Backslash"},
  };
  for (const auto& [rel, kind] : cases) {
    auto p = safe_join("/root", rel);
    ASSERT_FALSE(p) << rel;
    EXPECT_TRUE(p.error().debug(false).starts_with(kind)) << p.error().debug(false);
  }
  EXPECT_EQ(safe_join("/r", "a/../b").error().display(),
            "unsafe path \"a/../b\": parent directory component");
  EXPECT_EQ(safe_join("/r", "saves/.").error().display(),
            "unsafe path \"saves/.\": current directory component");
  EXPECT_EQ(safe_join("/r", "saves//w1").error().display(),
            "unsafe path \"saves//w1\": empty path component");
}

// Unlike safe_join, any slash is refused here, so "a/b" fails although each half would pass.
TEST(PathsTest, SafeSegmentIsOnePlainName) {
  for (std::string_view ok : {"a", "client-1.12.xml", "..a", "b..", ".hidden"}) {
    EXPECT_TRUE(is_safe_segment(ok)) << ok;
  }
  const std::string_view bad_names[] = {
      "", ".", "..", "a/b", "a/", "/a", "a\\b", "c:x", std::string_view("a\0b", 3)};
  for (auto bad : bad_names) {
    EXPECT_FALSE(is_safe_segment(bad)) << bad;
  }
}

// The display form is for messages, the debug form names the variant and quotes its field; no
// underlying error is attached.
TEST(PathsTest, LibraryPathErrorForms) {
  LibraryPathError e(LibraryPathError::InvalidLibraryPath{"a:b"});
  EXPECT_EQ(e.display(), "Invalid library path: a:b");
  EXPECT_EQ(e.debug(false), "InvalidLibraryPath { path: \"a:b\" }");
  EXPECT_EQ(e.source(), nullptr);
}

TEST(PathsTest, EnsureDirCreatesAndReportsFailure) {
  testing::TempDir tmp;
  auto dir = instance_dir(tmp.path(), "x");
  // The parent "instances" does not exist yet, so this also checks that missing parents are
  // created.
  ASSERT_TRUE(ensure_dir(dir));
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "instances/x"));
  ASSERT_TRUE(ensure_dir(dir));  // exists already

  // A regular file where a parent directory is needed makes creation fail whatever the user's
  // permissions. The temporary stream closes at the end of this statement, before ensure_dir runs.
  std::ofstream(tmp.path() / "file") << "x";
  auto bad = ensure_dir(tmp.path() / "file/sub");
  ASSERT_FALSE(bad);
  // Only the start is compared, because the rest is the system's own text.
  EXPECT_TRUE(bad.error().display().starts_with("Failed to create directory " +
                                                (tmp.path() / "file/sub").string() + ": "))
      << bad.error().display();
}

TEST(PathsTest, LongPathNameOfMissingPathFails) {
  testing::TempDir tmp;
  // Expects an existing path to come back unchanged, so the temporary directory must already be in
  // its long form.
  EXPECT_EQ(long_path_name(tmp.path()).value(), tmp.path());
  auto missing = long_path_name(tmp.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
}

}  // namespace
}  // namespace korvel
