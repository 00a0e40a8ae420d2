/*
 * Runs rebase_version_downloads on small records and checks the URLs, hashes and sizes that come
 * back. The helpers parse libraries from JSON, wrap them in a version record and block on the
 * returned task, so each test reads as plain synchronous code. The temporary directory plays the
 * game directory: a jar written there beforehand counts as already present. Tests that need a
 * Maven repository start a local HTTP server and put its address into the library's JSON.
 */
#include "instance/rebase_downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/http_server.hpp"
#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Takes the parse result without checking it, so the text must be a valid URL.
Url url(std::string_view text) { return *Url::parse(text); }

// Uses EXPECT because gtest's ASSERT macros cannot return from a function with a result; a parse
// failure is recorded and an empty Library returned.
Library library_ok(std::string_view text) {
  auto lib = json_read<Library>(text);
  EXPECT_TRUE(lib) << text << ": " << (lib ? "" : lib.error().display());
  return lib ? *lib : Library{};
}

// Takes the record by value, so a test can rebase the same one against several bases.
Result<VersionMetadata, VersionMetadataError> rebase(VersionMetadata v, std::string_view base,
                                                     const fs::path& dir) {
  return block_on(rebase_version_downloads(std::move(v), HttpClient(), url(base), dir));
}

// The id becomes part of the client jar's path: versions/1.20.1/1.20.1.jar.
VersionMetadata version_with(std::vector<Library> libraries) {
  VersionMetadata v;
  v.id = "1.20.1";
  v.main_class = "M";
  v.libraries = std::move(libraries);
  return v;
}

TEST(RebaseVersionDownloads, ClientJarAndAssetIndex) {
  testing::TempDir dir;
  auto v = version_with({});
  v.downloads = Downloads{Download{"c", url("https://old.example.com/client.jar"), 5}};
  v.asset_index = AssetIndex{"5", "a", url("https://old.example.com/5.json")};
  // The base ends in a slash, so "mirror/" is a directory and stays in front of the new paths.
  auto dir_base = rebase(v, "https://mirror.example.com/mirror/", dir.path());
  ASSERT_TRUE(dir_base);
  EXPECT_EQ(dir_base->downloads->client->url.as_str(),
            "https://mirror.example.com/mirror/versions/1.20.1/1.20.1.jar");
  EXPECT_EQ(dir_base->downloads->client->sha1, "c");
  EXPECT_EQ(dir_base->asset_index->url.as_str(),
            "https://mirror.example.com/mirror/assets/indexes/5.json");
  // Without the final slash, "mirror" is the last segment and is replaced, as in ordinary relative
  // URL resolution.
  auto file_base = rebase(v, "https://mirror.example.com/mirror", dir.path());
  EXPECT_EQ(file_base->downloads->client->url.path(), "/versions/1.20.1/1.20.1.jar");
  EXPECT_EQ(file_base->asset_index->url.path(), "/assets/indexes/5.json");

  // A record with neither a client jar nor an asset index must not gain one.
  auto bare = version_with({});
  bare.downloads = Downloads{};
  auto kept = rebase(bare, "https://m.example.com/", dir.path());
  EXPECT_EQ(kept->downloads, Downloads{});
  EXPECT_FALSE(kept->asset_index);
}

TEST(RebaseVersionDownloads, LibrariesWithoutTheNetwork) {
  testing::TempDir dir;
  fs::create_directories(dir / "libraries/g/b/1");
  // The temporary stream closes at the end of this statement, so all five bytes are on disk before
  // the rebase measures the jar.
  std::ofstream(dir / "libraries/g/b/1/b-1.jar") << "12345";
  // In order: a name alone; a repository with SHA-1 and size; a repository with SHA-1 only; a full
  // artifact with a rule; a native classifier only; a malformed name with nothing to download,
  // which must not fail the call.
  auto v = version_with({
      library_ok(R"({"name":"g:only:1"})"),
      library_ok(R"({"name":"g:a:1","url":"https://maven.example.com/","sha1":"s","size":9})"),
      library_ok(R"({"name":"g:b:1","url":"https://maven.example.com/","sha1":"t"})"),
      library_ok(R"({"name":"g:c:1","rules":[{"action":"allow"}],"downloads":{"artifact":)"
                 R"({"sha1":"u","url":"https://old.example.com/x/y.jar","size":3}}})"),
      library_ok(
          R"({"name":"g:n:1","natives":{"linux":"natives-linux"},"downloads":{"classifiers":)"
          R"({"natives-linux":{"sha1":"v","url":"https://old.example.com/n-linux.jar","size":4}}}})"),
      library_ok(R"({"name":"two:pieces","downloads":{}})"),
  });
  auto out = rebase(v, "https://m.example.com/base/", dir.path());
  ASSERT_TRUE(out) << out.error().display();
  const auto& libs = out->libraries;
  ASSERT_EQ(libs.size(), 6u);
  // With no repository and no artifact there is nothing to point at the mirror, so the library
  // gains only an empty downloads object.
  EXPECT_EQ(json_write(libs[0]),
            R"({"name":"g:only:1","downloads":{"artifact":null,"classifiers":null},"rules":null,)"
            R"("url":null,"sha1":null,"size":null,"natives":null})");
  EXPECT_EQ(libs[1].downloads->artifact,
            (Download{"s", url("https://m.example.com/base/libraries/g/a/1/a-1.jar"), 9}));
  // The repository fields have moved into the artifact and are cleared.
  EXPECT_FALSE(libs[1].url || libs[1].sha1 || libs[1].size);
  // The missing size comes from the file on disk, while the record's own "t" is kept although it
  // is not that file's hash.
  EXPECT_EQ(libs[2].downloads->artifact->size, 5u);
  EXPECT_EQ(libs[2].downloads->artifact->sha1, "t");
  // The path is built from the library's name; "x/y.jar" of the old URL is gone.
  EXPECT_EQ(libs[3].downloads->artifact,
            (Download{"u", url("https://m.example.com/base/libraries/g/c/1/c-1.jar"), 3}));
  EXPECT_EQ(libs[3].rules, v.libraries[3].rules);
  // A native jar keeps the file name of its old URL, below a natives-linux directory, and no main
  // artifact is made up for it.
  EXPECT_FALSE(libs[4].downloads->artifact);
  EXPECT_EQ(libs[4].downloads->classifiers->at("natives-linux").url.as_str(),
            "https://m.example.com/base/libraries/g/n/1/natives-linux/n-linux.jar");
  EXPECT_EQ(libs[4].natives, v.libraries[4].natives);
  // SHA-1 and size were both given, so nothing was fetched for this library.
  EXPECT_FALSE(fs::exists(dir / "libraries/g/a"));
}

TEST(RebaseVersionDownloads, MissingJarIsFetchedMeasuredAndHashed) {
  testing::TempDir dir;
  testing::HttpTestServer server;
  server.serve_file("/maven/g/d/1/d-1.jar", "jar-bytes");
  auto v =
      version_with({library_ok(R"({"name":"g:d:1","url":")" + server.url("/maven/") + R"("})")});
  auto out = rebase(v, "https://m.example.com/", dir.path());
  ASSERT_TRUE(out) << out.error().display();
  // Nine is the length of "jar-bytes", and the hash is the SHA-1 of those bytes.
  EXPECT_EQ(out->libraries[0].downloads->artifact,
            (Download{"04e2ebe8b7b182c63c2834f4984aae2901150df1",
                      url("https://m.example.com/libraries/g/d/1/d-1.jar"), 9}));
  // The fetched jar stays in the libraries directory, and one request serves for both hash and
  // size.
  EXPECT_TRUE(fs::exists(dir / "libraries/g/d/1/d-1.jar"));
  EXPECT_EQ(server.request_count("/maven/g/d/1/d-1.jar"), 1u);
}

TEST(RebaseVersionDownloads, FailuresEndTheCall) {
  testing::TempDir dir;
  testing::HttpTestServer server;
  server.set_response("/maven/g/e/1/e-1.jar", {.status = 404, .body = "no"});
  // The failing library sits between two good ones: one failure gives an error for the whole call
  // instead of a partial record.
  auto v = version_with({library_ok(R"({"name":"g:ok:1"})"),
                         library_ok(R"({"name":"g:e:1","url":")" + server.url("/maven/") + R"("})"),
                         library_ok(R"({"name":"g:later:1"})")});
  auto failed = rebase(v, "https://m.example.com/", dir.path());
  ASSERT_FALSE(failed);
  ASSERT_TRUE(failed.error().is<VersionMetadataError::DownloadLibrary>());
  // Only the start of the message is compared, leaving the underlying cause open.
  EXPECT_TRUE(failed.error().display().starts_with(
      "failed to download library " + server.url("/maven/g/e/1/e-1.jar") + " to hash it: "))
      << failed.error().display();
  // The 404 body must not be left behind as a jar, or a later call could measure and hash it.
  EXPECT_FALSE(fs::exists(dir / "libraries/g/e/1/e-1.jar"));

  // The same malformed name passes when there is nothing to download; here an artifact needs a
  // path, which cannot be made from two pieces.
  auto bad_name = rebase(
      version_with({library_ok(
          R"({"name":"two:pieces","downloads":{"artifact":{"sha1":"","url":"","size":0}}})")}),
      "https://m.example.com/", dir.path());
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(
      bad_name.error().display(),
      "failed while processing version library metadata: library 'two:pieces': invalid library "
      "name (expected group:artifact:version[:classifier], got \"two:pieces\")");
}

}  // namespace
}  // namespace korvel
