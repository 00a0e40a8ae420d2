/*
 * Checks how jars beside an installed version become publishable library records. Path filtering,
 * record building and coordinate parsing are each tested alone, then the asynchronous conversion
 * is run to its end with block_on over a mixed list of files. Sizes and hashes come from disk, so
 * the tests that expect records write their jars into a temporary directory first. The path and
 * coordinate tests use made-up paths that no test creates.
 */
#include "generate/forge_libraries.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/file_check.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Creates the parent directories first, because an ofstream does not and would fail without a
// word. Binary mode keeps the byte count equal to `data`, which the size checks rely on. The
// temporary stream closes at the end of its statement, so the file is complete when the next call
// reads it.
void write(const fs::path& path, std::string_view data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// Dereferences the parse result unchecked, so `text` must be a valid URL.
Url base_url(std::string_view text) { return *Url::parse(text); }

TEST(ForgeLibrariesTest, JarPathsKeepOnlyJarsBelowTheDirectory) {
  const fs::path libs = "/w/libraries";
  // Five of the seven inputs drop out: ".JAR" differs in case, "b-1.jar.sha1" has the extension
  // ".sha1", "a/.jar" is a dot file without an extension, "notes.txt" is no jar and "a/.." has no
  // extension. "x.y.z.jar" stays because only the last dot counts.
  auto jars = forge_library_jar_paths(
      {libs / "a/b/1/b-1.jar", libs / "a/b/1/b-1.JAR", libs / "a/b/1/b-1.jar.sha1", libs / "a/.jar",
       libs / "x.y.z.jar", libs / "notes.txt", libs / "a/.."},
      libs);
  ASSERT_TRUE(jars);
  EXPECT_EQ(*jars, (std::vector<fs::path>{"a/b/1/b-1.jar", "x.y.z.jar"}));

  // The valid first jar does not save the list.
  auto outside = forge_library_jar_paths({libs / "ok.jar", "/elsewhere/x.jar"}, libs);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().display(),
            "generated library path is outside installer libraries directory: prefix not found");
}

TEST(ForgeLibrariesTest, RecordsPairFilesWithHashes) {
  testing::TempDir dir;
  write(dir / "a.jar", "abc");
  write(dir / "b.jar", "");
  write(dir / "c.jar", "x");
  // The second relative path starts with "/" and must still land below "libraries/", not at the
  // root of the host. The third file gets no hash in the calls below, so pairing stops at the
  // shorter list: three files and two hashes give two records.
  std::vector<ExtraForgeLibFile> files = {
      {dir / "a.jar", "com/a/1/a-1.jar", "com:a:1"},
      {dir / "b.jar", "/com/b/1/b-1.jar", "com:b:1"},
      {dir / "c.jar", "c.jar", "c:c:1"},
  };
  auto records =
      extra_forge_library_records(files, {"sha-a", "sha-b"}, base_url("https://host/pub/inst"));
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  const Library& a = (*records)[0];
  EXPECT_EQ(a.name, "com:a:1");
  ASSERT_TRUE(a.downloads && a.downloads->artifact);
  // A base without a trailing "/" loses its last segment.
  EXPECT_EQ(a.downloads->artifact->url.as_str(), "https://host/pub/libraries/com/a/1/a-1.jar");
  // The hash is taken over as given, while the size is read from the file: "abc" has 3 bytes.
  EXPECT_EQ(a.downloads->artifact->sha1, "sha-a");
  EXPECT_EQ(a.downloads->artifact->size, 3u);
  EXPECT_FALSE(a.downloads->classifiers);
  EXPECT_FALSE(a.url || a.sha1 || a.size || a.rules || a.natives);
  EXPECT_EQ((*records)[1].downloads->artifact->url.as_str(),
            "https://host/pub/libraries/com/b/1/b-1.jar");
  EXPECT_EQ((*records)[1].downloads->artifact->size, 0u);

  // The file vanishes between two calls with the same list, which shows that sizes are read during
  // the call and that a missing file is an error, not a size of 0.
  fs::remove(dir / "b.jar");
  auto gone = extra_forge_library_records(files, {"1", "2"}, base_url("https://host/"));
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is<ExtraForgeLibsError::Io>());
}

TEST(ForgeLibrariesTest, MavenCoordinates) {
  const fs::path libs = "/w/libraries";
  // The two directories above the jar are version and artifact, and those above them form the
  // group. "lib/1.0/" therefore gives an empty group and the name ":lib:1.0", while "1.0/" alone
  // is one directory short. The file name must start with artifact and version, and "lib-1.0x"
  // fails because what follows the version has no dash before it.
  const struct {
    fs::path path;
    std::string expected;  // empty: refused with `error`
    std::string error;
  } cases[] = {
      {libs / "com/example/lib/1.0/lib-1.0-natives-windows.jar",
       "com.example:lib:1.0:natives:windows", ""},
      {libs / "com/example/lib/1.0/lib-1.0.jar", "com.example:lib:1.0", ""},
      {libs / "lib/1.0/lib-1.0.jar", ":lib:1.0", ""},
      {libs / "1.0/lib-1.0.jar", "",
       "invalid forge library layout under libraries dir: /w/libraries/1.0/lib-1.0.jar"},
      {libs / "com/example/lib/1.0/other-1.0.jar", "",
       "invalid forge library layout under libraries dir: "
       "/w/libraries/com/example/lib/1.0/other-1.0.jar"},
      {libs / "com/example/lib/1.0/lib-1.0x.jar", "",
       "invalid forge library layout under libraries dir: "
       "/w/libraries/com/example/lib/1.0/lib-1.0x.jar"},
      {"/other/lib/1.0/lib-1.0.jar", "",
       "extra forge library path is outside libraries dir: /other/lib/1.0/lib-1.0.jar"},
  };
  for (const auto& c : cases) {
    auto name = maven_coordinate_for_library_path(libs, c.path);
    // The ASSERT lines leave the whole test at the first failure, so later cases do not run then;
    // the streamed path tells which case it was.
    if (c.expected.empty()) {
      ASSERT_FALSE(name) << c.path;
      EXPECT_EQ(name.error().display(), c.error);
    } else {
      ASSERT_TRUE(name) << c.path << ": " << name.error().display();
      EXPECT_EQ(*name, c.expected);
    }
  }
}

TEST(ForgeLibrariesTest, ConversionSkipsAndRecords) {
  testing::TempDir dir;
  const fs::path libs = dir / "libraries";
  write(libs / "com/example/lib/1.0/lib-1.0-natives-windows.jar", "n");
  write(libs / "com/example/lib/1.0/lib-1.0.jar", "jar");
  write(libs / "com/example/lib/1.0/readme.txt", "t");
  write(libs / "net/neoforged/installertools/installertools/2.1/installertools-2.1.jar", "i");
  write(libs / "net/minecraftforge/installertools/1.4/installertools-1.4-fatjar.jar", "i");
  write(libs / "org/known/known/2/known-2.jar", "k");
  // The two jars to keep stand first and last with four skipped files between them, so the checks
  // on records and log lines also cover input order.
  std::vector<fs::path> extra = {
      libs / "com/example/lib/1.0/lib-1.0-natives-windows.jar",
      libs / "com/example/lib/1.0/readme.txt",
      libs / "net/neoforged/installertools/installertools/2.1/installertools-2.1.jar",
      libs / "net/minecraftforge/installertools/1.4/installertools-1.4-fatjar.jar",
      libs / "org/known/known/2/known-2.jar",
      libs / "com/example/lib/1.0/lib-1.0.jar",
  };
  testing::LogCapture logs;
  // Only "org.known:known:2" is in the name set. The two installertools jars are not, yet they are
  // skipped with the same message.
  auto records = block_on(
      extra_forge_libraries(libs, extra, {"org.known:known:2"}, base_url("https://host/inst/")));
  ASSERT_TRUE(records) << records.error().display();
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].name, "com.example:lib:1.0:natives:windows");
  EXPECT_EQ((*records)[0].downloads->artifact->sha1, sha1_hex_of("n"));
  // The base ends with "/", so its "inst" segment stays in the URL.
  EXPECT_EQ((*records)[0].downloads->artifact->url.as_str(),
            "https://host/inst/libraries/com/example/lib/1.0/lib-1.0-natives-windows.jar");
  EXPECT_EQ((*records)[1].name, "com.example:lib:1.0");
  EXPECT_EQ((*records)[1].downloads->artifact->size, 3u);
  EXPECT_EQ(logs.messages("generate::instance"),
            (std::vector<std::string>{
                "Skipping non-jar file: " + (libs / "com/example/lib/1.0/readme.txt").string(),
                "Skipping extra forge lib already covered elsewhere: "
                "net.neoforged.installertools:installertools:2.1",
                "Skipping extra forge lib already covered elsewhere: "
                "net.minecraftforge:installertools:1.4:fatjar",
                "Skipping extra forge lib already covered elsewhere: org.known:known:2"}));

  // This jar was never written either, yet the error is about its path: coordinates are worked out
  // before anything is hashed.
  auto bad = block_on(extra_forge_libraries(libs, {dir / "x/y/z.jar"}, {}, base_url("https://h/")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(),
            "failed to parse extra forge library paths: extra forge library path is outside "
            "libraries dir: " +
                (dir / "x/y/z.jar").string());
  // A well-formed path below the directory gets past the coordinate step, so the missing file
  // shows up only when it is hashed.
  auto missing =
      block_on(extra_forge_libraries(libs, {libs / "a/b/1/b-1.jar"}, {}, base_url("https://h/")));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<ExtraForgeLibsError::HashFiles>());
}

}  // namespace
}  // namespace korvel
