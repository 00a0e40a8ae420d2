/*
 * Exercises the Java runtime download from the platform tags to an installed home, one stage at a
 * time and then as a whole. The early tests check the metadata query and the temporary archive
 * name, the middle ones feed hand-built archives straight to the installer, and the last ones run
 * complete downloads against a local HTTP server. Tests that touch the disk work in their own
 * temporary directory and judge the result by what is left there, so a stray file counts as a
 * failure just as a wrong return value does. Coroutines are driven to their end with `block_on`,
 * except in the cancellation test, which steps its own `io_context`.
 */
#include "utils/java_download.hpp"

#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>

#include <fstream>
#include <map>
#include <thread>

#include "testing/http_server.hpp"
#include "testing/java_fakes.hpp"
#include "testing/recording_task_sink.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;
using testing::HttpTestServer;
using testing::java_runtime_entries;
using testing::make_tar_gz;
using testing::TarEntry;

// Copied while this file's globals are initialised, so the table has to be constant-initialised;
// otherwise the copy could be taken before the row is filled. The query test below pins what the
// row holds: linux-glibc, x64 and tar.gz.
const JavaPackagePlatform kLinux = kJavaPackagePlatforms[1];

// The tag "linux" and the vendor's "linux-glibc" differ, which is why a row carries `query_os`
// beside `os`.
TEST(JavaDownloadTest, PlatformTagsAndTheirRows) {
  EXPECT_EQ(java_platform_tags(platform::Os::Windows),
            (std::pair<std::string, std::string>("windows", "x64")));
  EXPECT_EQ(java_platform_tags(platform::Os::Linux),
            (std::pair<std::string, std::string>("linux", "x64")));
  EXPECT_EQ(find_java_package_platform("windows", "x64", "zip")->query_os, "windows");
  EXPECT_EQ(find_java_package_platform("linux", "x64", "tar.gz")->query_os, "linux-glibc");
  EXPECT_EQ(find_java_package_platform("macos", "aarch64", "tar.gz")->query_os, "macos");
  // The archive type is part of the lookup key: Windows x64 has a zip row but no tar.gz row, and
  // Linux x64 the reverse. A miss is an empty optional, not an error.
  EXPECT_FALSE(find_java_package_platform("windows", "x64", "tar.gz").has_value());
  EXPECT_FALSE(find_java_package_platform("linux", "aarch64", "tar.gz").has_value());
  EXPECT_FALSE(find_java_package_platform("linux", "x64", "zip").has_value());
}

TEST(JavaDownloadTest, QueriesTheExactUrl) {
  HttpTestServer server;
  // The second element is an empty object that would fail as a package. The query still succeeds,
  // since the first element alone decides the answer.
  server.set_response(
      "/metadata/v1/zulu/packages/",
      {200, R"([{"name":"zulu17.tar.gz","download_url":"http://h/zulu17.tar.gz"},{}])",
       "application/json"});
  auto got = block_on(query_java_package(HttpClient(), server.url_of("/"), "17", kLinux));
  ASSERT_TRUE(got.has_value()) << got.error().display();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->name, "zulu17.tar.gz");
  EXPECT_EQ((*got)->download_url.as_str(), "http://h/zulu17.tar.gz");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/metadata/v1/zulu/packages/");
  // The server hands the query back as a map, so this comparison catches missing, extra and
  // wrongly decoded parameters but not their order. The string comparison further down fixes the
  // order as well.
  const std::map<std::string, std::string> query = {
      {"java_version", "17"},     {"os", "linux-glibc"},        {"arch", "x64"},
      {"archive_type", "tar.gz"}, {"java_package_type", "jre"}, {"javafx_bundled", "false"},
      {"latest", "true"},         {"release_status", "ga"}};
  EXPECT_EQ(requests[0].query, query);
  EXPECT_EQ(java_metadata_query("17", kLinux),
            "java_version=17&os=linux-glibc&arch=x64&archive_type=tar.gz&java_package_type=jre&"
            "javafx_bundled=false&latest=true&release_status=ga");
}

// A base URL may point at a mirror below some path. The metadata path has to be appended to that
// path with exactly one slash between them, whether or not the base ends in one; replacing the
// path would send the request to the server's root.
TEST(JavaDownloadTest, BaseWithAPathKeepsItBeforeTheMetadataPath) {
  HttpTestServer server;
  server.set_response("/mirror/metadata/v1/zulu/packages/", {200, "[]", "application/json"});
  for (const char* base : {"/mirror", "/mirror/"}) {
    auto got = block_on(query_java_package(HttpClient(), server.url_of(base), "17", kLinux));
    ASSERT_TRUE(got.has_value()) << base << ": " << got.error().display();
    EXPECT_FALSE(got->has_value()) << base;
  }
  // The base's own query gives way to the package query.
  auto got = block_on(query_java_package(HttpClient(), server.url_of("/mirror?x=1"), "17", kLinux));
  ASSERT_TRUE(got.has_value()) << got.error().display();
  auto requests = server.requests();
  // Two requests come from the loop and one from the base that has a query of its own.
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.path, "/mirror/metadata/v1/zulu/packages/");
    EXPECT_EQ(r.query.count("x"), 0u);
    EXPECT_EQ(r.query.at("java_version"), "17");
  }
}

// Separates "the vendor has no package" from "the answer is unusable". An empty list is a success
// holding an empty optional, while a wrong shape, a missing field or an error status is an error
// with its own text.
TEST(JavaDownloadTest, VendorAnswersThatAreNoPackage) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string error;  // display prefix; empty: no package
  };
  // Some bodies are chosen to catch a wrong order of checks. The 503 carries a complete package
  // and the 404 an empty list, so reading the body before the status would turn them into a
  // package and "no package". In first_without_name the second entry is complete, yet the answer
  // is still an error: the parser does not move on to a later entry that would do.
  const Case cases[] = {
      {"empty_list", 200, "[]", ""},
      {"object", 200, R"({"versions":[]})",
       "Java metadata response does not contain a versions array"},
      {"not_json", 200, "<html>", "failed to parse Java metadata JSON: "},
      {"first_without_name", 200,
       R"([{"download_url":"http://h/a.zip"},{"name":"b.zip","download_url":"http://h/b.zip"}])",
       "Java metadata response is missing package name"},
      {"first_not_object", 200, R"([1])", "Java metadata response is missing package name"},
      {"url_is_number", 200, R"([{"name":"a.zip","download_url":5}])",
       "Java metadata response is missing download URL"},
      {"relative_url", 200, R"([{"name":"a.zip","download_url":"/a.zip"}])",
       "failed to parse Java download URL: relative URL without a base"},
      {"not_found", 404, "[]", "network request failed while downloading Java: "},
      {"server_error", 503, R"([{"name":"a.zip","download_url":"http://h/a.zip"}])",
       "network request failed while downloading Java: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.set_response("/metadata/v1/zulu/packages/", {c.status, c.body, "application/json"});
    auto got = block_on(query_java_package(HttpClient(), server.url_of(""), "17", kLinux));
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().display();
      EXPECT_FALSE(got->has_value());
    } else {
      ASSERT_FALSE(got.has_value());
      // Compared by prefix, because some messages end in text that comes from the JSON parser or
      // the HTTP layer.
      EXPECT_TRUE(got.error().display().starts_with(c.error)) << got.error().display();
    }
  }
}

TEST(JavaDownloadTest, TemporaryArchivesAreUniqueAndNamedByTheTwoTokens) {
  testing::TempDir dir;
  auto a = block_on(java_download_temp_path(dir / "data", "tar.gz"));
  auto b = block_on(java_download_temp_path(dir / "data", "tar.gz"));
  // The type ends up in a file name, so it must not be pasted in as given. An unknown type gets
  // the .zip suffix, and the "../" parts never reach the path: the parent directory is still .tmp.
  auto c = block_on(java_download_temp_path(dir / "data", "../../evil"));
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), dir / "data" / ".tmp");
  EXPECT_TRUE(fs::is_directory(dir / "data" / ".tmp"));
  EXPECT_TRUE(a->filename().string().starts_with("java_download."));
  EXPECT_TRUE(a->filename().string().ends_with(".tar.gz"));
  EXPECT_EQ(c->parent_path(), dir / "data" / ".tmp");
  EXPECT_TRUE(c->filename().string().ends_with(".zip"));
}

TEST(JavaDownloadTest, TaskHandleRelabels) {
  auto sink = testing::RecordingTaskSink::create();
  sink->handle().set_label_str("Unpacking Java");
  EXPECT_EQ(sink->label(), "Unpacking Java");
  // A default-constructed handle has no sink behind it; relabelling it must do nothing rather than
  // crash.
  TaskHandle().set_label_str("ignored");
}

// Creates missing parent directories first. The stream is a temporary, so it is flushed and closed
// at the end of its statement and the file can be read as soon as the path is returned.
fs::path write_file(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
  return path;
}

TEST(JavaInstallTest, TarGzRuntimeInstallsAndValidates) {
  testing::TempDir dir;
  auto data = dir / "data";
  auto archive =
      write_file(dir / "a.tar.gz", make_tar_gz(java_runtime_entries("zulu17", "17.0.9")));
  auto got = block_on(install_java_runtime(archive, "tar.gz", "zulu17.tar.gz", "17", data));
  ASSERT_TRUE(got.has_value()) << got.error().display();
  // The version is the full one the runtime reports, while the directory is named after the
  // requested "17".
  EXPECT_EQ(*got, (JavaInstallation{"17.0.9", data / "java" / "17" / "bin" / "java"}));
  // The archive's top directory is moved to its new name, not copied, so its old name must not
  // remain beside java/17.
  EXPECT_FALSE(fs::exists(data / "java" / "zulu17"));
  // The launcher has to keep its owner's execute bit to be of use, and a set-uid bit must not come
  // out of an archive.
  auto perms = fs::status(got->path).permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(perms & fs::perms::set_uid, fs::perms::none);
}

// In a macOS-style bundle the home is Contents/Home, two levels below the archive's top directory.
// That inner directory becomes java/17, so bin/java sits directly below it.
TEST(JavaInstallTest, BundleHomeIsInstalledAndTheRestRemoved) {
  testing::TempDir dir;
  auto data = dir / "data";
  auto entries = java_runtime_entries("zulu17/Contents/Home", "17.0.2");
  // The parents go in front, so that each directory entry comes before what it holds.
  entries.insert(entries.begin(), {{"zulu17/", "", AE_IFDIR}, {"zulu17/Contents/", "", AE_IFDIR}});
  // Lies beside Home and so is not part of the runtime; it has to go together with the rest of
  // zulu17.
  entries.push_back({"zulu17/Contents/Info.plist", "x"});
  auto archive = write_file(dir / "a.tar.gz", make_tar_gz(entries));
  auto got = block_on(install_java_runtime(archive, "tar.gz", "zulu17.tar.gz", "17", data));
  ASSERT_TRUE(got.has_value()) << got.error().display();
  EXPECT_EQ(got->path, data / "java" / "17" / "bin" / "java");
  EXPECT_FALSE(fs::exists(data / "java" / "zulu17"));
}

// Two promises are checked. An archive name that is refused must be refused before the java
// directory is touched, and a runtime installed earlier must survive a failed replacement.
TEST(JavaInstallTest, FailuresKeepWhatTheyMust) {
  testing::TempDir dir;
  auto good =
      write_file(dir / "good.tar.gz", make_tar_gz(java_runtime_entries("zulu17", "17.0.9")));
  auto wrong =
      write_file(dir / "wrong.tar.gz", make_tar_gz(java_runtime_entries("zulu17", "21.0.1")));
  auto garbage = write_file(dir / "garbage.tar.gz", "<html>not found</html>");
  struct Case {
    std::string name;
    fs::path archive;
    std::string archive_name;
    bool old_runtime;  // java/17 installed before
    std::string error;
    bool java_root_untouched;
  };
  // The name without its suffix is the expected top directory, so it has to be a single plain path
  // component. "...tar.gz" minus ".tar.gz" leaves "..", which would mean the parent directory, and
  // ".tar.gz" leaves nothing at all. The suffix is matched with its case. "other.tar.gz" passes
  // the name check but fails later, because the archive's top directory is zulu17 and not other.
  const Case cases[] = {
      {"suffix_case", good, "zulu17.TAR.GZ", false,
       "archive name does not have the expected file extension", true},
      {"empty_stem", good, ".tar.gz", false,
       "archive name does not have the expected file extension", true},
      {"separator", good, "a/zulu17.tar.gz", false,
       "archive name does not have the expected file extension", true},
      {"dot_dot_stem", good, "...tar.gz", true,
       "archive name does not have the expected file extension", true},
      {"wrong_major", wrong, "zulu17.tar.gz", false,
       "downloaded Java installation did not pass validation", false},
      {"top_directory_differs", good, "other.tar.gz", true,
       "file I/O failed while downloading/installing Java: ", false},
      {"not_an_archive", garbage, "zulu17.tar.gz", true,
       "file I/O failed while downloading/installing Java: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir base;
    auto data = base / "data";
    // Not a working runtime, just a marker file: if java/17 were removed or replaced too early, it
    // would be gone.
    if (c.old_runtime) write_file(data / "java" / "17" / "old", "old");
    auto got = block_on(install_java_runtime(c.archive, "tar.gz", c.archive_name, "17", data));
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().display().starts_with(c.error)) << got.error().display();
    if (c.java_root_untouched) {
      // With no earlier runtime the java directory must not even have been created; with one, it
      // exists because the test made it.
      EXPECT_EQ(fs::exists(data / "java"), c.old_runtime);
    }
    if (c.old_runtime) {
      EXPECT_TRUE(fs::exists(data / "java" / "17" / "old"));
    }
  }
}

// A sound runtime comes first and entries pointing elsewhere follow it. The install is expected to
// succeed without them, so a bad extra entry is dropped rather than failing the whole archive.
TEST(JavaInstallTest, HostileTarWritesNothingOutsideTheJavaRoot) {
  testing::TempDir dir;
  auto data = dir / "data";
  auto outside = dir / "outside";
  write_file(outside / "target", "secret");
  auto entries = java_runtime_entries("zulu17", "17.0.9");
  entries.push_back({"zulu17/../../escape-dotdot", "x"});
  entries.push_back({(dir / "escape-absolute").string(), "x"});
  // Works as a pair with the next entry: a link to a directory further up, then a file named
  // through that link. If the link were followed while unpacking, the file would land outside the
  // runtime although its own name holds no "..". The "abs" pair does the same with an absolute
  // target.
  entries.push_back({"zulu17/up", "", AE_IFLNK, 0777, "../../.."});
  entries.push_back({"zulu17/up/escape-through-link", "x"});
  entries.push_back({"zulu17/abs", "", AE_IFLNK, 0777, outside.string()});
  entries.push_back({"zulu17/abs/escape-through-abs", "x"});
  // A regular-file entry with a link target is a hard link. One that reached the outside file
  // would share its contents, so a later write inside the runtime would change it.
  entries.push_back({"zulu17/hard", "", AE_IFREG, 0644, "../../outside/target"});
  // Stays inside the runtime, so it must be kept: real runtimes contain such links, and dropping
  // all links would break them.
  entries.push_back({"zulu17/inner", "", AE_IFLNK, 0777, "bin/java"});
  auto archive = write_file(dir / "a.tar.gz", make_tar_gz(entries));
  auto got = block_on(install_java_runtime(archive, "tar.gz", "zulu17.tar.gz", "17", data));
  ASSERT_TRUE(got.has_value()) << got.error().display();
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(dir.path())) top.push_back(e.path().filename());
  std::sort(top.begin(), top.end());
  // Listing the whole directory catches a stray file under any name, which checks for single paths
  // could miss.
  EXPECT_EQ(top, (std::vector<std::string>{"a.tar.gz", "data", "outside"}));
  EXPECT_FALSE(fs::exists(data / "escape-dotdot"));
  EXPECT_FALSE(fs::exists(outside / "escape-through-abs"));
  // Asks whether it is a link, not whether it exists: a real directory named "up" would do no
  // harm.
  EXPECT_FALSE(fs::is_symlink(data / "java" / "17" / "up"));
  EXPECT_FALSE(fs::exists(data / "java" / "17" / "hard"));
  EXPECT_TRUE(fs::is_symlink(data / "java" / "17" / "inner"));
  std::ifstream in(outside / "target");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "secret");
}

// Every entry below `root` (links not followed): "d" for a directory, the
// contents of a file, "-> target" for a link.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  // A root that cannot be opened gives an empty map instead of an exception, so a caller must not
  // take an empty result as proof that the directory exists.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    auto rel = it->path().lexically_relative(root).string();
    // Has to come before the directory test: `is_directory` follows links, so a link to a
    // directory would be recorded as "d" and its target lost.
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "d";
    } else if (!it->is_regular_file()) {
      // Pipes and the like are recorded without being opened, since opening a pipe for reading
      // waits for a writer.
      out[rel] = "other";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      out[rel] = std::string((std::istreambuf_iterator<char>(in)), {});
    }
  }
  return out;
}

// Sorted because the order of a directory listing is unspecified. A directory that cannot be read
// yields an empty list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// The same runtime as a zip archive: its directories and files, modes kept.
std::string zip_of(const std::vector<TarEntry>& entries) {
  std::vector<testing::ZipEntrySpec> specs;
  for (const auto& e : entries) {
    auto spec = testing::zip_entry(e.name, e.data);
    // A Unix mode holds the file type in its high bits and the permissions in the low nine, so a
    // file with 0755 becomes 0100755. Whatever is not a directory is stored as a regular file, so
    // links in `entries` would lose their meaning here.
    spec.unix_mode = (e.type == AE_IFDIR ? 0040000u : 0100000u) | (e.mode & 0777);
    specs.push_back(spec);
  }
  return testing::build_zip(specs);
}

// Hostile runtime archives for Java 8, unpacked beside an installed Java 17:
// whatever they hold, java/17 and everything outside java/8 stay as they
// were, and no link left in java/8 leads out of it.
TEST(JavaInstallTest, HostileArchivesChangeNothingButTheirOwnRuntime) {
  // Java 8 reports itself as 1.8, so these cases also need the installer to accept "1.8.0_392" for
  // a requested "8".
  auto runtime = [](std::string top = "zulu8") {
    return java_runtime_entries(std::move(top), "1.8.0_392");
  };
  // Appends, so that the additions are unpacked after a complete runtime and can refer to files
  // and directories already there.
  auto with = [](std::vector<TarEntry> entries, std::vector<TarEntry> more) {
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
  };
  auto bundle = runtime("zulu8/Contents/Home");
  bundle.insert(bundle.begin(), {{"zulu8/", "", AE_IFDIR}, {"zulu8/Contents/", "", AE_IFDIR}});
  auto link = [](std::string name, std::string target) {
    return TarEntry{std::move(name), "", AE_IFLNK, 0777, std::move(target)};
  };
  auto hard = [](std::string name, std::string target) {
    return TarEntry{std::move(name), "", AE_IFREG, 0644, std::move(target)};
  };
  auto dir = [](std::string name) { return TarEntry{std::move(name), "", AE_IFDIR}; };
  // A second top directory named like the installed version. Unpacked directly into the java
  // directory, it would overwrite java/17/bin/java, which is why the archive has to be opened in a
  // directory of its own first.
  auto evil17 =
      std::vector<TarEntry>{dir("17/"), dir("17/bin/"), {"17/bin/java", "evil", AE_IFREG, 0755}};

  struct Case {
    std::string name;
    std::vector<TarEntry> entries;
    std::string archive_type = "tar.gz";
    // Without its extension; the call below adds the archive type. Cases where this differs from
    // the top directory are meant to fail.
    std::string archive_name = "zulu8";
    std::string error = "";  // empty: installs
    // Below java/8: what must not exist, and what must.
    std::vector<std::string> absent = {};
    // Lists harmless links beside the dropped ones, so that an installer which simply removed all
    // links would fail too.
    std::vector<std::string> present = {};
  };
  const std::string io = "file I/O failed while downloading/installing Java: ";
  // Targets must be resolved through other links, not as text. With zulu8/a pointing to ".", the
  // target "a/a/.." reads like "a" but leads to the parent of zulu8. The order matters too: "x/.."
  // is harmless until a later entry makes x a link to ".", so links need a check once everything
  // is unpacked. A hard link to a link is the same link at another depth: "../../.." ends at zulu8
  // from a/b/c but leaves it from zulu8/h.
  const Case cases[] = {
      {"chain_through_a_link_to_dot",
       with(runtime(), {link("zulu8/a", "."), link("zulu8/up", "a/a/..")}),
       "tar.gz",
       "zulu8",
       "",
       {"up"},
       {"a"}},
      {"up_to_the_private_directory",
       with(runtime(), {dir("zulu8/a/"), dir("zulu8/a/b/"), link("zulu8/a/b/l", "../../..")}),
       "tar.gz",
       "zulu8",
       "",
       {"a/b/l"},
       {"a/b"}},
      {"through_a_link_then_up",
       with(runtime(), {link("zulu8/b", "bin"), link("zulu8/l", "b/../..")}),
       "tar.gz",
       "zulu8",
       "",
       {"l"},
       {"b"}},
      {"absolute_to_the_data_directory",
       with(runtime(), {link("zulu8/d", "@DATA@")}),
       "tar.gz",
       "zulu8",
       "",
       {"d"}},
      {"relative_to_the_data_directory",
       with(runtime(), {link("zulu8/d", "../../..")}),
       "tar.gz",
       "zulu8",
       "",
       {"d"}},
      {"top_level_links_beside_the_runtime",
       with(runtime(), {link("a", "."), link("b", "a/.."), link("c", "@DATA@")})},
      {"later_link_turns_an_earlier_one_outward",
       with(runtime(), {link("zulu8/b", "x/.."), link("zulu8/x", ".")}),
       "tar.gz",
       "zulu8",
       "",
       {"b"},
       {"x"}},
      {"bundle_link_above_its_home",
       with(bundle, {link("zulu8/Contents/Home/x", "../..")}),
       "tar.gz",
       "zulu8",
       "",
       {"x"}},
      {"hard_link_inside",
       with(runtime(), {hard("zulu8/h", "zulu8/bin/java")}),
       "tar.gz",
       "zulu8",
       "",
       {},
       {"h"}},
      {"hard_link_to_a_link",
       with(runtime(), {dir("zulu8/a/"), dir("zulu8/a/b/"), dir("zulu8/a/b/c/"),
                        link("zulu8/a/b/c/l", "../../.."), hard("zulu8/h", "zulu8/a/b/c/l")}),
       "tar.gz",
       "zulu8",
       "",
       {"h"},
       {"a/b/c/l"}},
      {"hard_link_through_a_link",
       with(runtime(), {link("zulu8/d", "bin"), hard("zulu8/h", "zulu8/d/java")}),
       "tar.gz",
       "zulu8",
       "",
       {"h"}},
      {"pipe", with(runtime(), {TarEntry{"zulu8/p", "", AE_IFIFO}}), "tar.gz", "zulu8", "", {"p"}},
      {"another_runtimes_directory_beside_its_own", with(runtime(), evil17), "tar.gz", "zulu8", io},
      {"only_another_runtimes_directory", runtime("17"), "tar.gz", "zulu8", io},
      {"named_like_another_runtime", runtime("17"), "tar.gz", "17"},
      {"two_top_directories", with(runtime(), {dir("other/"), {"other/x", "x"}}), "tar.gz", "zulu8",
       io},
      {"zip_another_runtimes_directory_beside_its_own", with(runtime(), evil17), "zip", "zulu8",
       io},
      {"zip_named_like_another_runtime", runtime("17"), "zip", "17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir base;
    auto data = base / "data";
    auto outside = base / "outside";
    write_file(outside / "target", "secret");
    // Lies directly in the data directory, where the links replaced by "@DATA@" lead, so that harm
    // done there would show.
    write_file(data / "canary", "canary");
    testing::write_script(data / "java" / "17" / "bin" / "java",
                          "echo 'openjdk version \"17.0.9\"' >&2\n");
    write_file(data / "java" / "17" / "release", "JAVA_VERSION=\"17.0.9\"\n");
    // Taken before the install and compared afterwards. It covers names, contents and link
    // targets, but not permissions.
    auto java17 = tree_of(data / "java" / "17");

    auto entries = c.entries;
    // The data directory is different for each case and unknown when the table is built, so the
    // placeholder is filled in here, on a copy of the entries.
    for (auto& e : entries) {
      if (e.link == "@DATA@") e.link = data.string();
    }
    auto bytes = c.archive_type == "zip" ? zip_of(entries) : make_tar_gz(entries);
    auto archive = write_file(base / "in" / ("a." + c.archive_type), bytes);
    auto got = block_on(install_java_runtime(archive, c.archive_type,
                                             c.archive_name + "." + c.archive_type, "8", data));

    if (c.error.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error().display();
      if (got) {
        EXPECT_EQ(got->path, data / "java" / "8" / "bin" / "java");
      }
      // Sorted as text, so "17" comes before "8". The exact list also shows that the unpack
      // directory is gone; the same holds for the failure branch below.
      EXPECT_EQ(names_in(data / "java"), (std::vector<std::string>{"17", "8"}));
    } else {
      EXPECT_FALSE(got.has_value());
      if (!got) {
        EXPECT_TRUE(got.error().display().starts_with(c.error)) << got.error().display();
      }
      EXPECT_EQ(names_in(data / "java"), (std::vector<std::string>{"17"}));
    }
    EXPECT_EQ(tree_of(data / "java" / "17"), java17);
    EXPECT_EQ(names_in(data), (std::vector<std::string>{"canary", "java"}));
    EXPECT_EQ(names_in(base.path()), (std::vector<std::string>{"data", "in", "outside"}));
    EXPECT_EQ(tree_of(outside), (std::map<std::string, std::string>{{"target", "secret"}}));

    auto home = data / "java" / "8";
    for (const auto& rel : c.absent) {
      // `symlink_status` looks at the link itself. A plain `exists` follows it and would report a
      // dangling link as absent although it is still there.
      EXPECT_FALSE(fs::exists(fs::symlink_status(home / rel))) << rel;
    }
    for (const auto& rel : c.present) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(home / rel))) << rel;
    }
    // Cases that fail to install leave no java/8 to look through.
    if (!fs::exists(home)) continue;
    auto real_home = fs::canonical(home);
    for (const auto& [rel, what] : tree_of(home)) {
      if (!what.starts_with("-> ")) continue;
      // Follows the link, and others on its way, to where it really ends; the weak form also
      // accepts a target that does not exist.
      auto leads_to = fs::weakly_canonical(home / rel);
      auto inside = fs::relative(leads_to, real_home);
      // The relative path begins with ".." when the target lies outside: a link to java/17 gives
      // "../17". A link to the home itself gives "." and is allowed.
      EXPECT_FALSE(inside.empty() || *inside.begin() == "..")
          << rel << " " << what << " leads to " << leads_to;
    }
  }
}

// An install killed while unpacking leaves its unpack directory; the next
// install removes those of ended processes and leaves every other name.
TEST(JavaInstallTest, UnpackDirectoriesOfEndedProcessesGo) {
  // Yields a process id that certainly belonged to a process which has ended. `_exit` keeps the
  // child from running the test program's exit handlers, and the `waitpid` is needed because an
  // unreaped child still holds its id.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  testing::TempDir dir;
  auto data = dir / "data";
  auto java = data / "java";
  auto ended = fmt::format(".unpack.{}.0", child);
  // The id of this very process, which is running, so the directory could belong to an install in
  // progress and must stay. The large counter keeps it apart from the names this process hands out
  // itself.
  auto running = fmt::format(".unpack.{}.999999", platform::current_process_id());
  // The last two do not have the form ".unpack.<pid>.<counter>": one has no number for its
  // process, the other lacks the counter. Names that do not parse have to be left alone.
  for (const auto& name : {ended, running, std::string(".unpack.x.0"), std::string(".unpack.7")}) {
    write_file(java / name / "zulu17" / "release", "left");
  }
  auto archive =
      write_file(dir / "a.tar.gz", make_tar_gz(java_runtime_entries("zulu17", "17.0.9")));
  auto got = block_on(install_java_runtime(archive, "tar.gz", "zulu17.tar.gz", "17", data));
  ASSERT_TRUE(got.has_value()) << got.error().display();
  std::vector<std::string> kept{".unpack.7", running, ".unpack.x.0", "17"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(java), kept);
}

// The player moved java/ to another disk and left a link in its place.
TEST(JavaInstallTest, JavaRootThatIsALinkInstallsBelowWhereItPoints) {
  testing::TempDir dir;
  auto data = dir / "data";
  auto moved = dir / "other-disk" / "java";
  fs::create_directories(moved);
  fs::create_directories(data);
  fs::create_directory_symlink(moved, data / "java");
  auto archive =
      write_file(dir / "a.tar.gz", make_tar_gz(java_runtime_entries("zulu17", "17.0.9")));
  auto got = block_on(install_java_runtime(archive, "tar.gz", "zulu17.tar.gz", "17", data));
  ASSERT_TRUE(got.has_value()) << got.error().display();
  EXPECT_EQ(got->version, "17.0.9");
  // The link itself must survive; replacing it with a real directory would put the runtime back on
  // the first disk.
  EXPECT_TRUE(fs::is_symlink(data / "java"));
  EXPECT_TRUE(fs::is_regular_file(moved / "17" / "bin" / "java"));
  EXPECT_EQ(names_in(moved), std::vector<std::string>{"17"});
}

// A .tmp that was never created counts as empty. If it exists but cannot be read, the answer is
// false.
bool tmp_is_empty(const fs::path& data) {
  std::error_code ec;
  return !fs::exists(data / ".tmp") || fs::is_empty(data / ".tmp", ec);
}

TEST(JavaInstallTest, VendorRuntimeDownloadsWithProgressAndLeavesNoTemporary) {
  testing::TempDir dir;
  auto data = dir / "data";
  HttpTestServer server;
  auto archive = make_tar_gz(java_runtime_entries("zulu17.0.9-linux_x64", "17.0.9"));
  server.serve_file("/zulu17.0.9-linux_x64.tar.gz", archive);
  // The download URL is put in at run time, because the server's address is not known before it is
  // started.
  server.set_response("/metadata/v1/zulu/packages/",
                      {200,
                       R"([{"name":"zulu17.0.9-linux_x64.tar.gz","download_url":")" +
                           server.url("/zulu17.0.9-linux_x64.tar.gz") + R"("}])",
                       "application/json"});
  auto sink = testing::RecordingTaskSink::create();
  auto got = block_on(download_vendor_java_runtime(HttpClient(), server.url_of("/"), "17", data,
                                                   sink->handle(), "Unpacking Java"));
  ASSERT_TRUE(got.has_value()) << got.error().display();
  EXPECT_EQ(got->path, data / "java" / "17" / "bin" / "java");
  auto calls = sink->calls();
  // At least four: the total, one or more progress steps, the total reset and the new label.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.front(),
            (testing::TaskCall{testing::TaskCall::Kind::SetTotal, 1, archive.size()}));
  uint64_t added = 0;
  for (const auto& call : calls) {
    if (call.kind == testing::TaskCall::Kind::AddProgress) added += call.amount;
  }
  // Progress is reported as amounts added, not as a running position, so the sum must equal the
  // archive's size.
  EXPECT_EQ(added, archive.size());
  // The total goes back to 0 before the label changes, so that the unpacking is not shown against
  // the size of the download.
  EXPECT_EQ(calls[calls.size() - 2], (testing::TaskCall{testing::TaskCall::Kind::SetTotal, 1, 0}));
  EXPECT_EQ(calls.back().kind, testing::TaskCall::Kind::SetLabel);
  EXPECT_EQ(sink->label(), "Unpacking Java");
  EXPECT_TRUE(tmp_is_empty(data));
}

TEST(JavaInstallTest, BodyWithoutLengthGivesProgressWithoutTotal) {
  testing::TempDir dir;
  auto data = dir / "data";
  HttpTestServer server;
  auto archive = make_tar_gz(java_runtime_entries("zulu17", "17.0.9"));
  server.serve_file("/zulu17.tar.gz", archive);
  // A chunked response has no Content-Length, so the total is reported as 0 while the bytes are
  // still counted.
  server.set_fault("/zulu17.tar.gz", {.chunked = true});
  ListedJavaArchive listed{"zulu17.tar.gz", "tar.gz", server.url_of("/zulu17.tar.gz")};
  auto sink = testing::RecordingTaskSink::create();
  auto got = block_on(
      download_listed_java_runtime(HttpClient(), listed, "17", data, sink->handle(), "Unpacking"));
  ASSERT_TRUE(got.has_value()) << got.error().display();
  auto calls = sink->calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), (testing::TaskCall{testing::TaskCall::Kind::SetTotal, 1, 0}));
  uint64_t added = 0;
  for (const auto& call : calls) {
    if (call.kind == testing::TaskCall::Kind::AddProgress) added += call.amount;
  }
  EXPECT_EQ(added, archive.size());
  EXPECT_TRUE(tmp_is_empty(data));
}

// The connection ends after 100 bytes, once with a declared length and once chunked. Both must be
// seen as a network error: a short body taken for a complete one would surface later as a broken
// archive.
TEST(JavaInstallTest, DroppedConnectionFailsAndLeavesNoTemporary) {
  testing::TempDir dir;
  auto data = dir / "data";
  HttpTestServer server;
  server.serve_file("/zulu17.tar.gz", make_tar_gz(java_runtime_entries("zulu17", "17.0.9")));
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked);
    server.set_fault("/zulu17.tar.gz", {.cut_after = 100, .chunked = chunked});
    ListedJavaArchive listed{"zulu17.tar.gz", "tar.gz", server.url_of("/zulu17.tar.gz")};
    auto got = block_on(
        download_listed_java_runtime(HttpClient(), listed, "17", data, std::nullopt, "Unpacking"));
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().display().starts_with("network request failed"))
        << got.error().display();
    EXPECT_TRUE(tmp_is_empty(data));
    EXPECT_FALSE(fs::exists(data / "java" / "17"));
  }
}

// The cap is inclusive: 1000 bytes fit a cap of 1000 and fail at 999. The body need not be a real
// archive, because the download step runs here without the install.
TEST(JavaInstallTest, ArchiveStopsAtItsCap) {
  testing::TempDir dir;
  HttpTestServer server;
  const std::string archive(1000, 'a');
  server.serve_file("/zulu17.tar.gz", archive);
  struct Case {
    testing::ServerFault fault;
    uint64_t cap;
    bool fits;
  };
  // A declared length, a chunked body and one that never ends.
  const std::vector<Case> cases = {
      {{}, 1000, true},
      {{}, 999, false},
      {{.chunked = true}, 1000, true},
      {{.chunked = true}, 999, false},
      {{.endless_bytes = 64u << 20}, 4096, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cap << " chunked " << c.fault.chunked << " endless "
                                      << c.fault.endless_bytes);
    server.set_fault("/zulu17.tar.gz", c.fault);
    // Shared by all cases, so it also shows that the file is emptied first. The first case leaves
    // 1000 bytes, and the second could not end at 999 or fewer if they stayed.
    auto path = dir / "archive.tar.gz";
    HttpClient client;
    auto body = block_on(client.open(HttpRequest::get(server.url_of("/zulu17.tar.gz"))));
    ASSERT_TRUE(body.has_value()) << body.error().display();
    auto got = block_on(download_java_archive(*body, path, std::nullopt, c.cap));
    if (c.fits) {
      ASSERT_TRUE(got.has_value()) << got.error().display();
      EXPECT_EQ(fs::file_size(path), archive.size());
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(
          got.error().display().find(fmt::format("response body is larger than {} bytes", c.cap)),
          std::string::npos)
          << got.error().display();
      // The limit has to be checked before a chunk is written; checking afterwards could leave a
      // file larger than the cap.
      EXPECT_LE(fs::file_size(path), c.cap);
    }
  }
}

// The two paths fail at different stages: the 404 before anything is unpacked, the unreadable
// archive only in the installer. The temporary file must be gone after both.
TEST(JavaInstallTest, ListedRuntimeErrorsLeaveNoTemporary) {
  testing::TempDir dir;
  auto data = dir / "data";
  HttpTestServer server;
  server.set_response("/missing.tar.gz", {404, "[]"});
  server.serve_file("/bad.tar.gz", "not gzip");
  for (std::string path : {"/missing.tar.gz", "/bad.tar.gz"}) {
    SCOPED_TRACE(path);
    ListedJavaArchive listed{"zulu17.tar.gz", "tar.gz", server.url_of(path)};
    auto got = block_on(
        download_listed_java_runtime(HttpClient(), listed, "17", data, std::nullopt, "Unpacking"));
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().display().starts_with(
        path == "/missing.tar.gz" ? "network request failed" : "file I/O failed"))
        << got.error().display();
    EXPECT_TRUE(tmp_is_empty(data));
  }
}

TEST(JavaInstallTest, ConcurrentInstallsOfOneVersionDownloadOnce) {
  testing::TempDir dir;
  auto data = dir / "data";
  HttpTestServer server;
  server.serve_file("/zulu17.tar.gz", make_tar_gz(java_runtime_entries("zulu17", "17.0.9")));
  ListedJavaArchive listed{"zulu17.tar.gz", "tar.gz", server.url_of("/zulu17.tar.gz")};
  using asio::experimental::awaitable_operators::operator&&;
  // Both coroutines run on the same context, so one takes the version's lock and the other waits.
  // The waiting one then finds a runtime that validates and returns it, which leaves a single
  // request at the server.
  auto [a, b] =
      block_on(download_listed_java_runtime(HttpClient(), listed, "17", data, std::nullopt, "") &&
               download_listed_java_runtime(HttpClient(), listed, "17", data, std::nullopt, ""));
  ASSERT_TRUE(a.has_value()) << a.error().display();
  ASSERT_TRUE(b.has_value()) << b.error().display();
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(server.request_count("/zulu17.tar.gz"), 1u);
}

TEST(JavaInstallTest, AbandonedDownloadLeavesNoTemporary) {
  testing::TempDir dir;
  auto data = dir / "data";
  HttpTestServer server;
  server.serve_file("/zulu17.tar.gz", std::string(1 << 20, 'x'));
  // Sends 1000 bytes of the 1 MiB body and then pauses for three seconds, so that the cancellation
  // falls in the middle of the download.
  server.set_fault("/zulu17.tar.gz",
                   {.stall_in_body = std::chrono::milliseconds(3000), .stall_offset = 1000});
  ListedJavaArchive listed{"zulu17.tar.gz", "tar.gz", server.url_of("/zulu17.tar.gz")};
  asio::io_context io;
  asio::cancellation_signal cancel;
  bool ended = false;
  asio::co_spawn(io,
                 download_listed_java_runtime(HttpClient(), listed, "17", data, std::nullopt, ""),
                 asio::bind_cancellation_slot(cancel.slot(), [&](auto&&...) { ended = true; }));
  // Runs the context in short slices until the temporary archive appears, for about ten seconds at
  // most. Cancelling before that would test nothing, hence the assertion that follows.
  for (int i = 0; i < 2000 && tmp_is_empty(data); ++i) io.run_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(tmp_is_empty(data));
  // The caller gives up mid-download.
  cancel.emit(asio::cancellation_type::terminal);
  for (int i = 0; i < 1000 && !ended; ++i) io.run_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(ended);
  // The context is no longer run here, so the removal must not depend on it: it has either
  // happened already or finishes on another thread, for which up to five seconds are allowed.
  for (int i = 0; i < 500 && !tmp_is_empty(data); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(tmp_is_empty(data));
}

}  // namespace
}  // namespace korvel
