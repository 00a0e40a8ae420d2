/*
 * Runs the asset stage against a local HTTP server and a temporary directory, and checks both the
 * tasks it returns and what it leaves on disk. Fixture serves one index and names it, with its
 * matching SHA-1, in one version; a test then alters the version, the served body or the stored
 * file before it runs the stage. Request counts show whether the network was used, and the listing
 * of assets/indexes shows whether stray files stayed behind. No object is served, since the stage
 * plans objects without fetching them.
 */
#include "instance/asset_sync.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>

#include "testing/http_server.hpp"
#include "testing/temp_dir.hpp"
#include "utils/file_check.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The parse result is dereferenced unchecked, so the text must be a valid URL.
Url url(std::string_view text) { return *Url::parse(text); }

// Two-second limits make a stalled connection fail the test soon instead of holding up the run.
HttpClient test_client() {
  HttpClientOptions o;
  o.connect_timeout = 2s;
  o.stall_timeout = 2s;
  return HttpClient(o);
}

// Binary mode keeps line ends as stored, so a comparison with kIndex is byte for byte. A file that
// cannot be opened reads as an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of its statement, so the bytes are in the file
// before the stage looks at it.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The body is kept as served, blanks and all.
const std::string kIndex =
    "{ \"objects\": {\n"
    "  \"icons/a.png\": {\"hash\": \"aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11\", \"size\": 10},\n"
    "  \"sounds/b.ogg\": {\"hash\": \"bb22bb22bb22bb22bb22bb22bb22bb22bb22bb22\", \"size\": 20}\n"
    "} }\n";

struct Fixture {
  testing::TempDir dir;
  testing::HttpTestServer server;
  HttpClient client = test_client();
  SyncContext context;
  std::vector<VersionMetadata> versions;
  fs::path index_file;

  Fixture() {
    server.serve_file("/indexes/5.json", kIndex);
    context.root = dir.path();
    context.instance_path = "instances/a";
    VersionMetadata version;
    version.id = "1.20";
    // The hash is taken from the served text, so a fetched copy counts as current. A test that
    // serves another valid body has to set sha1 again.
    version.asset_index = AssetIndex{"5", sha1_hex_of(kIndex), server.url_of("/indexes/5.json")};
    versions.push_back(version);
    index_file = dir / "assets/indexes/5.json";
  }

  // The stage takes its arguments by reference. The temporary URL lives to the end of the full
  // expression, and block_on returns only when the stage has ended, so no reference dangles.
  Result<std::vector<FileCheckTask>, AssetsMetadataError> plan() {
    return block_on(plan_asset_tasks(versions, url("https://res.example/"), client, context));
  }
  std::vector<std::string> files_in_indexes() const {
    std::vector<std::string> names;
    // directory_iterator throws on a missing directory, so that case gives an empty list first.
    if (!fs::exists(index_file.parent_path())) return names;
    for (const auto& e : fs::directory_iterator(index_file.parent_path())) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
};

TEST(PlanAssetTasks, MissingIndexIsFetchedOnceAndStoredAsServed) {
  Fixture f;
  auto tasks = f.plan();
  ASSERT_TRUE(tasks) << tasks.error().display();
  EXPECT_EQ(f.server.request_count("/indexes/5.json"), 1u);
  EXPECT_EQ(read(f.index_file), kIndex);
  // A temporary file left next to the index would show up as a second name.
  EXPECT_EQ(f.files_in_indexes(), std::vector<std::string>{"5.json"});
  std::set<fs::path> targets;
  for (const auto& t : *tasks) {
    targets.insert(t.path);
    EXPECT_EQ(t.sha1, std::nullopt);
  }
  // The first two characters of a hash name its directory: aa11... lies below aa, bb22... below
  // bb.
  EXPECT_EQ(targets, (std::set<fs::path>{
                         f.dir / "assets/objects/aa/aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11",
                         f.dir / "assets/objects/bb/bb22bb22bb22bb22bb22bb22bb22bb22bb22bb22"}));
}

TEST(PlanAssetTasks, CurrentIndexIsReadWithoutTheNetwork) {
  Fixture f;
  write(f.index_file, kIndex);
  // Forced: every object is checked against its hash.
  f.context.force = true;
  auto tasks = f.plan();
  ASSERT_TRUE(tasks) << tasks.error().display();
  // Forcing adds hashes to the object tasks but does not refetch an index whose file already
  // matches.
  EXPECT_EQ(f.server.total_requests(), 0u);
  ASSERT_EQ(tasks->size(), 2u);
  for (const auto& t : *tasks) {
    ASSERT_TRUE(t.sha1);
    EXPECT_EQ(t.path.filename().string(), *t.sha1);
  }
}

TEST(PlanAssetTasks, ChangedIndexIsFetchedAgainAndReplaced) {
  Fixture f;
  std::string changed = kIndex;
  // The first "10" in the text is the size of icons/a.png, which becomes 90. The file stays valid
  // JSON of the same length, so just its hash tells that it is stale.
  changed[changed.find("10")] = '9';
  write(f.index_file, changed);
  auto tasks = f.plan();
  ASSERT_TRUE(tasks) << tasks.error().display();
  EXPECT_EQ(f.server.request_count("/indexes/5.json"), 1u);
  EXPECT_EQ(read(f.index_file), kIndex);
  EXPECT_EQ(f.files_in_indexes(), std::vector<std::string>{"5.json"});
}

TEST(PlanAssetTasks, FailedFetchLeavesTheOldFile) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string prefix;
  };
  // The 503 carries a valid index, so its status alone must fail the fetch. The cut-off body comes
  // with status 200 and must fail to parse before it can replace the old file.
  const Case cases[] = {
      {"not found", 404, "{}", "network request failed while fetching assets metadata: "},
      {"server error", 503, kIndex, "network request failed while fetching assets metadata: "},
      {"bad body", 200, "{\"objects\": [", "failed to parse downloaded assets metadata JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.server.set_response("/indexes/5.json", {c.status, c.body});
    // These bytes do not have the expected hash, which forces the fetch that then fails.
    write(f.index_file, "stale");
    auto tasks = f.plan();
    ASSERT_FALSE(tasks);
    EXPECT_TRUE(tasks.error().display().starts_with(c.prefix)) << tasks.error().display();
    EXPECT_EQ(read(f.index_file), "stale");
    EXPECT_EQ(f.files_in_indexes(), std::vector<std::string>{"5.json"});
  }
}

TEST(PlanAssetTasks, EveryVersionWithAnIndexCountsAndUnsafeIdsFail) {
  Fixture f;
  VersionMetadata without;
  without.id = "loader";
  f.versions.insert(f.versions.begin(), without);
  // The copy names the same index again. push_back may take an element of its own vector, even
  // when it reallocates.
  f.versions.push_back(f.versions.back());
  auto tasks = f.plan();
  ASSERT_TRUE(tasks) << tasks.error().display();
  // The version without an index adds nothing, and the other two give two tasks each.
  EXPECT_EQ(tasks->size(), 4u);
  // The second version found the index current.
  EXPECT_EQ(f.server.request_count("/indexes/5.json"), 1u);

  for (const char* id : {"..", "a/b", "a\\b", ""}) {
    Fixture g;
    g.versions[0].asset_index->id = id;
    auto bad = g.plan();
    ASSERT_FALSE(bad) << id;
    EXPECT_TRUE(bad.error().display().starts_with("asset index id is not a plain file name: "));
    EXPECT_EQ(g.server.total_requests(), 0u);
    // The id is refused before a directory is made or a request sent.
    EXPECT_FALSE(fs::exists(g.dir / "assets"));
  }
}

// The tree by name of an old index: below assets/virtual/<id> for either
// flag, and below the game directory's "resources" for map_to_resources.
TEST(PlanInstanceAssets, OldIndexesAreLaidOutByNameToo) {
  // The outer brace is left open so that the flags can be spliced in before the closing " }".
  const std::string body =
      "{ \"objects\": {\n"
      "  \"icons/a.png\": {\"hash\": \"aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11\", "
      "\"size\": 10},\n"
      "  \"sounds/b.ogg\": {\"hash\": \"bb22bb22bb22bb22bb22bb22bb22bb22bb22bb22\", "
      "\"size\": 20}\n}";
  struct Case {
    std::string flags;
    std::vector<std::string> dirs;
  };
  const Case cases[] = {
      {"", {}},
      {", \"virtual\": true", {"assets/virtual/5"}},
      {", \"map_to_resources\": true", {"assets/virtual/5", "instances/a/minecraft/resources"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Fixture f;
    const std::string index = body + c.flags + " }";
    f.server.serve_file("/indexes/5.json", index);
    // Each case serves a different text, so the expected hash follows it.
    f.versions[0].asset_index->sha1 = sha1_hex_of(index);
    auto plan = block_on(
        plan_instance_assets(f.versions, url("https://res.example/"), f.client, f.context));
    ASSERT_TRUE(plan) << plan.error().display();
    EXPECT_EQ(plan->objects.size(), 2u);
    std::set<fs::path> expected;
    for (const auto& dir : c.dirs) {
      expected.insert(f.dir / dir / "icons/a.png");
      expected.insert(f.dir / dir / "sounds/b.ogg");
    }
    std::set<fs::path> got;
    for (const auto& t : plan->tree) {
      got.insert(t.file.path);
      // Checked by hash whether or not the sync is forced, and made from
      // the object of that hash.
      ASSERT_TRUE(t.file.sha1);
      EXPECT_EQ(t.object, f.dir / "assets/objects" / t.file.sha1->substr(0, 2) / *t.file.sha1);
      EXPECT_EQ(t.file.url.as_str(),
                "https://res.example/" + t.file.sha1->substr(0, 2) + "/" + *t.file.sha1);
    }
    EXPECT_EQ(got, expected);
    // The sets would hide a path planned twice; the count does not. Two directories with two
    // objects give four files.
    EXPECT_EQ(plan->tree.size(), expected.size());

    // The stage of the generator plans the objects alone.
    auto objects = f.plan();
    ASSERT_TRUE(objects);
    EXPECT_EQ(objects->size(), 2u);
  }
}

}  // namespace
}  // namespace korvel
