/*
 * Pins down the paths, URLs, tasks and error messages derived from library names and download
 * entries. Most tests run tables of literal inputs through one function and compare exact text, so
 * a changed message or separator shows up here. The task tests read their libraries from JSON
 * through `library_ok`, which makes them depend on the library codecs as well. Paths under "/d" or
 * "/data" are only computed and compared.
 */
#include "instance/library_paths.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Dereferences the result unchecked, so it is meant for literals known to parse.
Url url(std::string_view text) { return *Url::parse(text); }

// A text that does not parse is recorded as a failure, and the default `Library` returned then
// lets the calling test go on without dereferencing an error.
Library library_ok(std::string_view text) {
  auto lib = json_read<Library>(text);
  EXPECT_TRUE(lib) << text << ": " << (lib ? "" : lib.error().display());
  return lib ? *lib : Library{};
}

TEST(LibraryRelativePath, MavenLayout) {
  // The trailing colon makes an empty fourth piece, which adds no classifier. The last three show
  // that "@jar" is cut from the version alone: "@zip" stays in both directory and file name, and a
  // classifier keeps its "@jar".
  const std::pair<const char*, const char*> cases[] = {
      {"org.lwjgl:lwjgl:3.2.2", "org/lwjgl/lwjgl/3.2.2/lwjgl-3.2.2.jar"},
      {"org.lwjgl:lwjgl:3.2.2:natives-windows",
       "org/lwjgl/lwjgl/3.2.2/lwjgl-3.2.2-natives-windows.jar"},
      {"org.lwjgl:lwjgl:3.2.2:", "org/lwjgl/lwjgl/3.2.2/lwjgl-3.2.2.jar"},
      {"a.b.c:d:1", "a/b/c/d/1/d-1.jar"},
      {"g:a:1.0@jar", "g/a/1.0/a-1.0.jar"},
      {"g:a:1.0@zip", "g/a/1.0@zip/a-1.0@zip.jar"},
      {"g:a:1.0:natives@jar", "g/a/1.0/a-1.0-natives@jar.jar"},
  };
  for (const auto& [name, path] : cases) {
    auto rel = library_relative_path(name);
    ASSERT_TRUE(rel) << name << ": " << rel.error().display();
    EXPECT_EQ(*rel, path);
  }
}

TEST(LibraryRelativePath, RefusesBadNames) {
  // The first three have two or five pieces and fail on the count. The rest have a valid count but
  // a piece that is empty, "..", or holds a slash or backslash, and their messages show the path
  // as it was built. The name with a quote is escaped only where the message puts it in double
  // quotes.
  const std::pair<const char*, const char*> cases[] = {
      {"g:a",
       "library 'g:a': invalid library name (expected group:artifact:version[:classifier], got "
       "\"g:a\")"},
      {"g:a:1:c:e",
       "library 'g:a:1:c:e': invalid library name (expected group:artifact:version[:classifier], "
       "got \"g:a:1:c:e\")"},
      {"g\"q:a",
       "library 'g\"q:a': invalid library name (expected group:artifact:version[:classifier], got "
       "\"g\\\"q:a\")"},
      {"g:..:1", "library 'g:..:1': invalid library path 'g/../1/..-1.jar'"},
      {"g:a:../../x", "library 'g:a:../../x': invalid library path 'g/a/../../x/a-../../x.jar'"},
      {"g:a:1:x/y", "library 'g:a:1:x/y': invalid library path 'g/a/1/a-1-x/y.jar'"},
      {"g..h:a:1", "library 'g..h:a:1': invalid library path 'g//h/a/1/a-1.jar'"},
      {"g:a\\b:1", "library 'g:a\\b:1': invalid library path 'g/a\\b/1/a\\b-1.jar'"},
      {":a:1", "library ':a:1': invalid library path '/a/1/a-1.jar'"},
      {"g::1", "library 'g::1': invalid library path 'g//1/-1.jar'"},
  };
  for (const auto& [name, message] : cases) {
    auto rel = library_relative_path(name);
    ASSERT_FALSE(rel) << name;
    EXPECT_EQ(rel.error().display(), message);
    // These errors arise from the name itself, so there is no underlying error to report.
    EXPECT_EQ(rel.error().source(), nullptr);
  }
  // The explicit length keeps the text after the NUL. Built from the literal alone, the view would
  // end at "g:a" and fail on the piece count instead of on the unsafe piece.
  auto nul = library_relative_path(std::string_view("g:a\0b:1", 7));
  ASSERT_FALSE(nul);
  EXPECT_TRUE(nul.error().is<LibraryMetadataError::InvalidLibraryPath>());
}

// The text joiner must give exactly the path joiner's text: sync code
// builds paths with one and compares them with paths from the other.
TEST(JoinRelativePath, TextJoinMatchesPathJoin) {
  // The bases cover the separator cases: one to add, one already there, the root, and an empty
  // base that must not gain a slash. The last one shows that dot segments are left as they are.
  const char* bases[] = {"/data/game", "/data/game/", "/", "", "rel", "/data/./x/.."};
  // Slashes that lead, trail or repeat must disappear, while ".", ".." and backslashes pass
  // through unchanged, since neither joiner normalizes or checks its pieces.
  const char* relatives[] = {"a/b.txt",
                             "a//b",
                             "/lead",
                             "trail/",
                             "",
                             "/",
                             "./a/../b",
                             "a\\b",
                             ".",
                             "..",
                             "many/parts/to/join/here.jar",
                             "//x//"};
  for (const char* base : bases) {
    for (const char* relative : relatives) {
      SCOPED_TRACE(std::string(base) + " + " + relative);
      // A fresh copy for each pair, because the append changes its argument.
      std::string text = base;
      append_relative_path(text, relative);
      // Compares the path's text, because comparing two paths goes element by element and would
      // accept "a//b" for "a/b".
      EXPECT_EQ(text, join_relative_path(base, relative).native());
    }
  }
}

TEST(LibraryFilePath, UnderBaseLibraries) {
  auto path = library_file_path("org.lwjgl:lwjgl:3.3.3", "/data");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, fs::path("/data") / "libraries" / "org" / "lwjgl" / "lwjgl" / "3.3.3" /
                       "lwjgl-3.3.3.jar");
}

TEST(LibraryArtifactUrl, ResolvesAgainstRepository) {
  Library lib{.name = "g.h:a:1", .url = url("https://maven.example.com/repo/")};
  EXPECT_EQ(library_artifact_url(lib)->as_str(), "https://maven.example.com/repo/g/h/a/1/a-1.jar");
  // Without the trailing slash "repo" counts as the last segment and is replaced by the relative
  // path, so it is gone from the expected URL.
  lib.url = url("https://maven.example.com/repo");
  EXPECT_EQ(library_artifact_url(lib)->as_str(), "https://maven.example.com/g/h/a/1/a-1.jar");
  lib.url.reset();
  auto missing = library_artifact_url(lib);
  ASSERT_FALSE(missing);
  EXPECT_EQ(
      missing.error().display(),
      "library 'g.h:a:1': missing download URL (no `url` base URL and no `downloads.artifact`)");
  // A mailto URL has an opaque path, against which no relative path can be resolved. The parser's
  // error is kept as the source of the library's error.
  lib.url = url("mailto:someone@example.com");
  auto opaque = library_artifact_url(lib);
  ASSERT_FALSE(opaque);
  EXPECT_TRUE(opaque.error().is<LibraryMetadataError::Url>());
  EXPECT_NE(opaque.error().source(), nullptr);
}

TEST(MoveLibraryServerDownloads, VendorUrlsMoveBelowTheBaseOthersStay) {
  const std::string vendor = "https://libraries.minecraft.net/org/lwjgl/lwjgl/3.3.1/";
  const struct {
    const char* name;
    std::string from;
    const char* base;
    std::string to;
  } cases[] = {
      {"vendor jar, base with a directory", vendor + "lwjgl-3.3.1.jar",
       "http://127.0.0.1:8080/libs/",
       "http://127.0.0.1:8080/libs/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar"},
      {"base without a trailing slash", vendor + "lwjgl-3.3.1.jar", "http://127.0.0.1:8080/libs",
       "http://127.0.0.1:8080/libs/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar"},
      {"written with its default port, escapes and query kept",
       "https://libraries.minecraft.net:443/a/b%20c.jar?x=1", "http://127.0.0.1:8080/",
       "http://127.0.0.1:8080/a/b%20c.jar?x=1"},
      {"the vendor's own base", vendor + "lwjgl-3.3.1.jar", "https://libraries.minecraft.net/",
       vendor + "lwjgl-3.3.1.jar"},
      {"another host",
       "https://build.lwjgl.org/release/3.3.1/bin/lwjgl/lwjgl-natives-linux-arm64.jar",
       "http://127.0.0.1:8080/libs/",
       "https://build.lwjgl.org/release/3.3.1/bin/lwjgl/lwjgl-natives-linux-arm64.jar"},
      {"a host that only starts alike", "https://libraries.minecraft.net.example.com/a/b.jar",
       "http://127.0.0.1:8080/libs/", "https://libraries.minecraft.net.example.com/a/b.jar"},
      {"the vendor's host over plain http", "http://libraries.minecraft.net/a/b.jar",
       "http://127.0.0.1:8080/libs/", "http://libraries.minecraft.net/a/b.jar"},
      {"another port", "https://libraries.minecraft.net:8443/a/b.jar",
       "http://127.0.0.1:8080/libs/", "https://libraries.minecraft.net:8443/a/b.jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The jar and a classifier download of one library, and a library
    // without downloads.
    Library lib{.name = "org.lwjgl:lwjgl:3.3.1"};
    // The artifact and the classifier get the same URL, so one expected value covers both branches
    // of the move.
    lib.downloads = LibraryDownloads{Download{"a", url(c.from), 1},
                                     std::unordered_map<std::string, Download>{
                                         {"natives-linux", Download{"n", url(c.from), 2}}}};
    std::vector<Library> libs{lib, Library{.name = "g:a:1"}};
    // The move works in place, so the originals are copied first for the comparisons below.
    const std::vector<Library> before = libs;

    move_library_server_downloads(libs, url(c.base));
    EXPECT_EQ(libs[0].downloads->artifact->url.as_str(), c.to);
    EXPECT_EQ(libs[0].downloads->classifiers->at("natives-linux").url.as_str(), c.to);
    // Only the URLs change.
    Library unmoved = libs[0];
    // With the old URLs put back, the whole library must equal the copy; a change to a checksum, a
    // size or the name would show up here.
    unmoved.downloads->artifact->url = before[0].downloads->artifact->url;
    unmoved.downloads->classifiers->at("natives-linux").url = url(c.from);
    EXPECT_EQ(unmoved, before[0]);
    EXPECT_EQ(libs[1], before[1]);
  }
}

TEST(NativesKey, ForPlatform) {
  EXPECT_EQ(natives_key_for_platform("windows", "x86_64"), "windows");
  EXPECT_EQ(natives_key_for_platform("windows", "arm64"), "windows-arm64");
  EXPECT_EQ(natives_key_for_platform("linux", "arm32"), "linux-arm32");
  // Only the exact texts "arm64" and "arm32" add a suffix, so "aarch64" falls through to the bare
  // os name.
  EXPECT_EQ(natives_key_for_platform("linux", "aarch64"), "linux");
  EXPECT_EQ(natives_key_for_platform("linux", "x86_64"), "linux");
}

TEST(LibraryNativesPath, ClassifierDirectoryAndUrlFileName) {
  // The query and fragment are there to show that the file name is taken from the URL's path
  // alone.
  Download d{"s", url("https://e.com/x/lwjgl-3.2.2-natives-windows.jar?q=1#f"), 1};
  EXPECT_EQ(*library_natives_path("org.lwjgl:lwjgl:3.2.2", "natives-windows", d),
            "libraries/org/lwjgl/lwjgl/3.2.2/natives-windows/lwjgl-3.2.2-natives-windows.jar");
  // The empty download URL has no path and so no file name. That is reported as a bad URL, not as
  // a bad path.
  auto no_name =
      library_natives_path("g:a:1", "natives-linux", Download{"", empty_download_url(), 0});
  ASSERT_FALSE(no_name);
  EXPECT_EQ(no_name.error().display(),
            "library 'g:a:1': invalid native URL in classifier download");
  // A classifier of ".." would lead out of the version directory. The name and URL are valid here,
  // so the classifier check is what refuses it.
  auto escape = library_natives_path("g:a:1", "..", d);
  ASSERT_FALSE(escape);
  EXPECT_TRUE(escape.error().is<LibraryMetadataError::InvalidLibraryPath>());
}

TEST(DownloadTask, FromDownload) {
  auto task = download_task_from_download(Download{"", empty_download_url(), 7}, "/t");
  EXPECT_EQ(task.size, 7u);
  EXPECT_EQ(task.url.as_str(), EMPTY_DOWNLOAD_URL);
  EXPECT_EQ(task.path, fs::path("/t"));
  // The empty checksum becomes an unset optional, which differs from a task holding an empty text.
  EXPECT_FALSE(task.sha1);
  EXPECT_EQ(download_task_from_download(Download{"abc", empty_download_url(), 7}, "/t").sha1,
            "abc");
}

TEST(LibraryDownloadTasks, JarFromRepositoryKeepsOwnSizeAndSha1) {
  auto lib = library_ok(R"({"name":"g:a:1","url":"https://m.example.com/"})");
  auto tasks = library_download_tasks(lib, "/d", std::nullopt);
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->size(), 1u);
  EXPECT_EQ((*tasks)[0].url.as_str(), "https://m.example.com/g/a/1/a-1.jar");
  EXPECT_EQ((*tasks)[0].path, fs::path("/d/libraries/g/a/1/a-1.jar"));
  // The JSON gives neither size nor checksum, and the task must leave both unset instead of
  // filling in zero or an empty text.
  EXPECT_FALSE((*tasks)[0].size);
  EXPECT_FALSE((*tasks)[0].sha1);
  // In the repository case the optional is copied as it stands, so a value that is set stays set,
  // unlike in `download_task_from_download`.
  lib.sha1 = "";
  EXPECT_EQ((*library_download_tasks(lib, "/d", std::nullopt))[0].sha1, "");

  // With neither `downloads` nor `url` there is nowhere to fetch the jar from, so the whole call
  // fails and returns no tasks.
  auto bare = library_download_tasks(library_ok(R"({"name":"g:a:1"})"), "/d", std::nullopt);
  ASSERT_FALSE(bare);
  EXPECT_TRUE(bare.error().is<LibraryMetadataError::MissingLibraryUrl>());
}

TEST(LibraryDownloadTasks, NativesForPlatformOrAll) {
  // There is no artifact, so each task counted below is a native jar. The "osx" entry names a
  // classifier that has no download.
  auto lib = library_ok(
      R"({"name":"org.lwjgl:lwjgl:3.2.2","natives":{"windows":"natives-windows",)"
      R"("linux":"natives-linux","osx":"natives-macos"},"downloads":{"classifiers":{)"
      R"("natives-windows":{"sha1":"w","url":"https://e.com/l-natives-windows.jar","size":1},)"
      R"("natives-linux":{"sha1":"l","url":"https://e.com/l-natives-linux.jar","size":2}}}})");
  auto windows = library_download_tasks(lib, "/d", GamePlatform::windows_x86_64());
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 1u);
  EXPECT_EQ((*windows)[0].path,
            fs::path("/d/libraries/org/lwjgl/lwjgl/3.2.2/natives-windows/l-natives-windows.jar"));
  auto linux = library_download_tasks(lib, "/d", GamePlatform::linux_x86_64());
  ASSERT_EQ(linux->size(), 1u);
  EXPECT_EQ((*linux)[0].sha1, "l");
  // The key "osx" is found, but "natives-macos" is not among the classifiers, so the list is empty
  // and there is no error.
  EXPECT_TRUE(library_download_tasks(lib, "/d", GamePlatform{"osx", "x86_64"})->empty());
  // The lookup uses "linux-arm64" and does not fall back to the "linux" entry.
  EXPECT_TRUE(library_download_tasks(lib, "/d", GamePlatform{"linux", "arm64"})->empty());
  // Without a platform all three natives entries are tried, and the two that have a download give
  // a task.
  EXPECT_EQ(library_download_tasks(lib, "/d", std::nullopt)->size(), 2u);

  // Without an artifact and without natives tasks a bad name is never looked at.
  EXPECT_TRUE(
      library_download_tasks(library_ok(R"({"name":"bad","downloads":{}})"), "/d", std::nullopt)
          ->empty());
}

TEST(LibraryDownloadTasks, ArtifactTargetFollowsName) {
  auto lib = library_ok(
      R"({"name":"g:a:1","downloads":{"artifact":{"sha1":"","url":"https://e.com/elsewhere.jar","size":3}}})");
  auto tasks = library_download_tasks(lib, "/d", GamePlatform::windows_x86_64());
  ASSERT_EQ(tasks->size(), 1u);
  // The target comes from the library's name, so the URL's "elsewhere.jar" has no effect on it.
  // Native jars differ: they keep the URL's file name.
  EXPECT_EQ((*tasks)[0].path, fs::path("/d/libraries/g/a/1/a-1.jar"));
  EXPECT_EQ((*tasks)[0].size, 3u);
  EXPECT_FALSE((*tasks)[0].sha1);
}

}  // namespace
}  // namespace korvel
