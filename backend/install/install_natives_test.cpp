// Extracting the game version's native libraries after an install of its
// files: the ".extracted" marker, when the jars are extracted again, and
// the errors of a broken jar.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "backend/install/install_files.hpp"
#include "testing/backend/install_files_fixture.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"
#include "utils/file_check.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing::install_files;
using testing::zip_entry;

// One fixture goes through the whole sequence for each platform, so every step starts from the
// natives directory and marker the step before it left behind.
TEST(InstallFiles, NativesExtractOnceThenSkipUnlessForcedStaleOrDownloaded) {
  for (const auto& platform : {GamePlatform::windows_x86_64(), GamePlatform::linux_x86_64()}) {
    SCOPED_TRACE(platform.os_name);
    Fixture f(platform);
    f.add_natives();
    const std::string os = platform.os_name;
    // The jars are passed with lwjgl first, and the check below expects glfw first, so the sorting
    // is tested too. Paths are joined by a newline with none at the end.
    const std::string expected_marker =
        natives_marker_text({f.native_jar("lwjgl"), f.native_jar("glfw")});
    EXPECT_EQ(expected_marker,
              f.native_jar("glfw").string() + "\n" + f.native_jar("lwjgl").string());

    // First run: every jar of the platform, META-INF left out.
    auto first = f.run();
    ASSERT_TRUE(first.outcome) << first.error();
    const auto* natives = first.entry_of(TaskKind::ExtractingNatives);
    ASSERT_NE(natives, nullptr);
    EXPECT_EQ(*natives->label, "Extracting native libraries");
    EXPECT_FALSE(natives->byte_progress);
    // The total counts jars, not bytes or extracted files: 2 here, for lwjgl and glfw.
    EXPECT_EQ(natives->total, 2u);
    EXPECT_EQ(natives->done, 2u);
    EXPECT_TRUE(natives->finished);
    // The listing is compared as a whole, so a META-INF entry or any other extra file would fail
    // it.
    EXPECT_EQ(names_in(f.natives()),
              (std::set<std::string>{".extracted", "glfw." + os, "lwjgl." + os}));
    EXPECT_EQ(read_text(f.marker()), expected_marker);

    // Nothing changed: skipped, with no entry.
    write_text(f.natives() / "left-over", "");
    testing::LogCapture logs;
    auto second = f.run();
    ASSERT_TRUE(second.outcome) << second.error();
    EXPECT_EQ(second.entry_of(TaskKind::ExtractingNatives), nullptr);
    EXPECT_TRUE(
        logs.contains("Skipping natives extraction for " + f.natives().string() + ": up to date"));
    // The stray file is a probe: it survives only if the directory was not made again. It also
    // shows that an extra file does not by itself make the natives stale.
    EXPECT_TRUE(fs::exists(f.natives() / "left-over"));

    // Forced: the directory is made afresh.
    f.request.force = true;
    auto forced = f.run();
    ASSERT_TRUE(forced.outcome) << forced.error();
    ASSERT_NE(forced.entry_of(TaskKind::ExtractingNatives), nullptr);
    EXPECT_FALSE(fs::exists(f.natives() / "left-over"));
    EXPECT_EQ(read_text(f.marker()), expected_marker);
    // Cleared so that the runs below extract because of the marker or a download, not because they
    // are forced.
    f.request.force = false;

    // The same jars listed in another order are a stale marker.
    write_text(f.marker(), f.native_jar("lwjgl").string() + "\n" + f.native_jar("glfw").string());
    // The marker now names the right two jars with lwjgl first. Extraction runs again because the
    // text must match exactly, and the rewritten marker has glfw first.
    auto reordered = f.run();
    ASSERT_NE(reordered.entry_of(TaskKind::ExtractingNatives), nullptr);
    EXPECT_EQ(read_text(f.marker()), expected_marker);

    // A jar fetched by this run is extracted again even with a fresh marker.
    auto jar_bytes = read_text(f.native_jar("glfw"));
    // The bytes were read beforehand and are served back unchanged to the same path. The marker
    // text therefore still matches, and only the download can cause the extraction.
    fs::remove(f.native_jar("glfw"));
    const std::string jar_url = fmt::format("/glfw-3.3.1-natives-{}.jar", os);
    f.server.serve_file(jar_url, jar_bytes);
    SyncPlan plan;
    plan.check = {FileCheckTask{jar_bytes.size(), f.server.url_of(jar_url), f.native_jar("glfw"),
                                sha1_hex_of(jar_bytes)}};
    write_text(f.natives() / "left-over", "");
    auto downloaded = f.run(plan);
    ASSERT_TRUE(downloaded.outcome) << downloaded.error();
    ASSERT_NE(downloaded.entry_of(TaskKind::ExtractingNatives), nullptr);
    // The probe is gone, so the whole directory was made again, not just the files of the fetched
    // jar.
    EXPECT_FALSE(fs::exists(f.natives() / "left-over"));

    // A download of something else keeps the skip.
    plan.check = {f.served("other.bin", "o", true)};
    auto other = f.run(plan);
    ASSERT_TRUE(other.outcome) << other.error();
    EXPECT_EQ(other.entry_of(TaskKind::ExtractingNatives), nullptr);
  }
}

TEST(InstallFiles, VersionWithoutNativesGetsAnEmptyMarker) {
  Fixture f;
  // Natives only for another platform, and a library with none at all.
  Library mac = native_library("lwjgl", f.server.base_url());
  // The only key is "osx", which the fixture's default platform does not match, so neither library
  // adds a jar.
  mac.natives = StringMap{{"osx", "natives-macos"}};
  Library plain;
  plain.name = "org.a:a:1";
  f.metadata.versions[0].libraries = {mac, plain};
  auto first = f.run();
  ASSERT_TRUE(first.outcome) << first.error();
  const auto* natives = first.entry_of(TaskKind::ExtractingNatives);
  ASSERT_NE(natives, nullptr);
  // The step still gets an entry with nothing to extract, because no marker exists yet.
  EXPECT_EQ(natives->total, 0u);
  EXPECT_TRUE(natives->finished);
  EXPECT_EQ(names_in(f.natives()), (std::set<std::string>{".extracted"}));
  // No jars give an empty marker text, but the file is still written. Its presence tells a
  // finished directory from one never extracted, which is why the next run skips.
  EXPECT_EQ(fs::file_size(f.marker()), 0u);
  EXPECT_EQ(f.run().entry_of(TaskKind::ExtractingNatives), nullptr);
}

// A forced run with no jars whose directory already holds only the empty
// marker writes nothing there; anything else in it is still made afresh.
TEST(InstallFiles, ForcedRunWithoutNativesLeavesAFinishedDirectoryAsItIs) {
  Fixture f;
  Library plain;
  plain.name = "org.a:a:1";
  f.metadata.versions[0].libraries = {plain};
  ASSERT_TRUE(f.run().outcome);
  // Inode and modification time together catch both kinds of change: a file rewritten in place
  // keeps its inode but gets a new time, and adding or removing a name changes the directory's
  // time.
  auto identity = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return std::tuple(st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  };
  const auto dir_before = identity(f.natives());
  const auto marker_before = identity(f.marker());

  f.request.force = true;
  auto forced = f.run();
  ASSERT_TRUE(forced.outcome) << forced.error();
  const auto* natives = forced.entry_of(TaskKind::ExtractingNatives);
  ASSERT_NE(natives, nullptr);
  EXPECT_EQ(natives->total, 0u);
  EXPECT_TRUE(natives->finished);
  EXPECT_EQ(identity(f.natives()), dir_before);
  EXPECT_EQ(identity(f.marker()), marker_before);

  // The request is still forced here. Without that, the empty marker would match and the stray
  // file would stay.
  write_text(f.natives() / "left-over", "");
  auto cleaned = f.run();
  ASSERT_TRUE(cleaned.outcome) << cleaned.error();
  EXPECT_EQ(names_in(f.natives()), (std::set<std::string>{".extracted"}));
  EXPECT_EQ(fs::file_size(f.marker()), 0u);
  EXPECT_NE(identity(f.natives()), dir_before);
}

TEST(InstallFiles, BrokenJarLeavesNoMarkerAndTheNextRunExtractsEveryJar) {
  Fixture f;
  f.add_natives();
  ASSERT_TRUE(f.run().outcome);
  auto good = read_text(f.native_jar("glfw"));
  write_text(f.native_jar("glfw"), "not a zip");
  // Forcing is needed because the marker lists paths, not contents: the damaged jar has the same
  // path, so an ordinary run would skip it.
  f.request.force = true;
  auto broken = f.run();
  ASSERT_FALSE(broken.outcome);
  EXPECT_TRUE(broken.error().starts_with("failed to read zip archive: ")) << broken.error();
  const auto* natives = broken.entry_of(TaskKind::ExtractingNatives);
  ASSERT_NE(natives, nullptr);
  // The entry stays open after the failure. The files left show that lwjgl was extracted first,
  // although the marker's sorted text begins with glfw.
  EXPECT_FALSE(natives->finished);
  // The first jar went in before the second failed.
  EXPECT_EQ(names_in(f.natives()), (std::set<std::string>{"lwjgl.windows"}));

  write_text(f.native_jar("glfw"), good);
  // With force off, the missing marker alone makes this run extract both jars again.
  f.request.force = false;
  auto next = f.run();
  ASSERT_TRUE(next.outcome) << next.error();
  ASSERT_NE(next.entry_of(TaskKind::ExtractingNatives), nullptr);
  EXPECT_EQ(names_in(f.natives()),
            (std::set<std::string>{".extracted", "glfw.windows", "lwjgl.windows"}));
}

TEST(InstallFiles, NativesErrors) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"no version", [](Fixture& f) { f.metadata.versions.clear(); }, "Missing version metadata"},
      {"a first version id that leaves the natives directory",
       [](Fixture& f) { f.metadata.versions[0].id = ".."; },
       "invalid natives directory name \"..\""},
      {"a first version id that names the natives directory itself",
       [](Fixture& f) { f.metadata.versions[0].id = "."; }, "invalid natives directory name \".\""},
      {"a first version id that is a path", [](Fixture& f) { f.metadata.versions[0].id = "a/b"; },
       "invalid natives directory name \"a/b\""},
      {"a native jar URL without a file name",
       [](Fixture& f) {
         auto lib = native_library("lwjgl", f.server.base_url());
         // The URL ends in a slash, so its last segment, where the jar's file name would be, is
         // empty.
         lib.downloads->classifiers->at("natives-windows").url = f.server.url_of("/dir/");
         f.metadata.versions[0].libraries = {lib};
       },
       "failed while processing version library metadata: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps one broken version from affecting the next.
    Fixture f;
    c.change(f);
    auto run = f.run();
    ASSERT_FALSE(run.outcome);
    // Only the start is compared, since the library error goes on with details after its colon.
    EXPECT_TRUE(run.error().starts_with(c.error)) << run.error();
    EXPECT_EQ(run.entry_of(TaskKind::ExtractingNatives), nullptr);
    // These errors come before the extraction step starts, so there is no entry and not even the
    // parent directory is created.
    EXPECT_FALSE(fs::exists(f.dir / "natives"));
  }
}

TEST(InstallFiles, NativesMarkerTextIsSortedByBytes) {
  EXPECT_EQ(natives_marker_text({}), "");
  EXPECT_EQ(natives_marker_text({"/d/b.jar"}), "/d/b.jar");
  // "B" (0x42) sorts before "a" (0x61), so the order ignores language rules, and the repeated path
  // is kept twice.
  EXPECT_EQ(natives_marker_text({"/d/b.jar", "/d/B.jar", "/d/a.jar", "/d/a.jar"}),
            "/d/B.jar\n/d/a.jar\n/d/a.jar\n/d/b.jar");
  // The byte 0xFF is not valid UTF-8 and is written as U+FFFD, the bytes EF BF BD. Either form
  // sorts after "z" (0x7A).
  EXPECT_EQ(natives_marker_text({fs::path("/d/\xff.jar"), "/d/z.jar"}),
            "/d/z.jar\n/d/\xEF\xBF\xBD.jar");
}

}  // namespace
}  // namespace korvel
