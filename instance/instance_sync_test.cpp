/*
 * Runs the real planner over a temporary root and a local HTTP server, and checks the tasks,
 * deletions, warnings and errors it returns. Fixture describes a small instance in metadata only;
 * a test changes that metadata, the context or the files on disk and then calls plan(), which
 * blocks until planning ends. Table tests build a new Fixture for each case, so no case sees
 * another's files. Paths are compared relative to the root and in order, so the order of the check
 * list is part of what is tested. The plan is not carried out, except in the last test, which
 * applies it by hand.
 */
#include "instance/instance_sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>

#include "instance/mod_sync.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"
#include "utils/file_check.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Dereferences the parse result without a check, so it takes only text that is a valid URL.
Url url(std::string_view text) { return *Url::parse(text); }

// The exact bytes matter: the fixture serves them, names their SHA-1 in the version metadata, and
// the first test compares the stored index with them. The one object belongs at assets/objects/aa/
// under its full hash.
const std::string kIndex =
    R"({"objects":{"a":{"hash":"aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11","size":4}}})";

// The target path comes from the name alone, so two calls with one name and different hashes
// describe two conflicting tasks for one file.
Library library(std::string name, std::string sha1 = "1111111111111111111111111111111111111111") {
  Library lib;
  lib.name = std::move(name);
  lib.downloads = LibraryDownloads{Download{std::move(sha1), url("https://libs.example/x.jar"), 7},
                                   std::nullopt};
  return lib;
}

// The hash of twos marks a task as one of the mod stage. File rules use threes and the directory
// rule below uses fours, so a test can tell which task of a shared target was kept.
ModEntry mod(std::string id, std::string path) {
  return ModEntry{std::move(id),
                  Object{std::move(path), "2222222222222222222222222222222222222222", 9,
                         url("https://mods.example/m.jar")},
                  {}};
}

// The path serves both as the object's path and as the rule's own. The object takes a copy first,
// and only the return statement moves the string away.
ContentRule file_rule(std::string path, bool overwrite = true) {
  FileRule kind;
  kind.object =
      Object{path, "3333333333333333333333333333333333333333", 5, url("https://files.example/f")};
  kind.overwrite = overwrite;
  return ContentRule{std::move(path), ApplyOn::Always, std::nullopt, kind};
}

// Writes a zip whose only entry is a Fabric manifest, enough for the mod stage to read an id. The
// doubled braces are format escapes: id x gives {"schemaVersion":1,"id":"x","version":"1"}.
void write_mod_jar(const fs::path& path, std::string_view id) {
  fs::create_directories(path.parent_path());
  testing::write_zip(
      path,
      {testing::zip_entry("fabric.mod.json",
                          fmt::format(R"({{"schemaVersion":1,"id":"{}","version":"1"}})", id))});
}

// Every file and directory below the root, with the bytes of the files.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // A directory is stored with a trailing slash and no bytes, so it differs from an empty file of
  // the same name, and a directory that planning creates shows up as a new key.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    auto rel = e.path().lexically_relative(root).string();
    if (e.is_directory()) {
      out[rel + "/"] = "";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}

// A base version and a loader version on top of it, with repeated targets put in on purpose: two
// libraries come again in extra_forge_libs, and the second content rule names the file of the only
// mod entry. It creates nothing in the game directory, so a test that needs files there makes them
// itself.
struct Fixture {
  testing::TempDir dir;
  testing::HttpTestServer server;
  // Short timeouts make a request that gets no answer fail after about two seconds instead of
  // holding up the test run.
  HttpClient client{[] {
    HttpClientOptions o;
    o.connect_timeout = 2s;
    o.stall_timeout = 2s;
    return o;
  }()};
  InstanceMetadata metadata;
  SyncContext context;
  fs::path game;

  Fixture() {
    server.serve_file("/5.json", kIndex);
    context.root = dir.path();
    context.instance_path = "instances/a";
    context.platform = GamePlatform::windows_x86_64();
    game = sync_game_dir(context);

    VersionMetadata vanilla;
    vanilla.id = "1.20";
    // The empty hash stands for no hash, so the client jar's task has a size but no SHA-1.
    vanilla.downloads = Downloads{Download{"", url("https://game.example/client.jar"), 100}};
    vanilla.asset_index = AssetIndex{"5", sha1_hex_of(kIndex), server.url_of("/5.json")};
    vanilla.libraries = {library("org.a:a:1"), library("org.b:b:1")};
    VersionMetadata loader;
    loader.id = "fabric-1.20";
    // The loader has no downloads of its own. The client jar is still named after it, because it
    // is the last version.
    loader.libraries = {library("net.f:loader:2")};
    metadata.versions = {vanilla, loader};
    // Keeps the planner from moving library URLs to another server; the library server test sets
    // this to false where it needs the move.
    metadata.overrides_applied = true;
    // The vendor repeats a library: once alike, once with another hash.
    metadata.extra_forge_libs = {library("org.a:a:1"),
                                 library("org.b:b:1", "9999999999999999999999999999999999999999")};
    metadata.authlib_injector = library("moe.auth:authlib-injector:1");
    metadata.resources_url_base = url("https://res.example/");
    metadata.mod_entries = {mod("m", "mods/m.jar")};
    metadata.mod_sync.mode = ModSyncMode::Mirror;
    metadata.content_rules = {file_rule("options.txt"), file_rule("mods/m.jar")};
  }

  // Reads the metadata and context as they are at the time of the call, so a test can change them
  // and plan again with the same fixture.
  Result<SyncPlan, InstanceMetadataError> plan() {
    return block_on(plan_instance_sync(metadata, client, context));
  }
  std::vector<std::string> check_paths(const SyncPlan& plan) const {
    std::vector<std::string> out;
    for (const auto& t : plan.check) out.push_back(t.path.lexically_relative(dir.path()).string());
    return out;
  }
};

TEST(PlanInstanceSync, CheckOrderNamingAndOnlyIndexesWritten) {
  Fixture f;
  // An installed instance: its metadata file, a mods directory with a
  // broken jar and two jars of one id, and a stored asset object.
  std::ofstream(f.dir / "marker") << "1";
  fs::create_directories(f.game / "mods");
  // This jar's id can't be read. The planner logs that and leaves the file alone, which is why it
  // is missing from the deletions expected below.
  std::ofstream(f.game / "mods/broken.jar") << "not a zip";
  // No mod entry has the id x, so mirror mode plans to delete both jars, with one warning for
  // each.
  write_mod_jar(f.game / "mods/x1.jar", "x");
  write_mod_jar(f.game / "mods/x2.jar", "x");
  fs::create_directories(f.dir / "assets/objects/aa");
  std::ofstream(f.dir / "assets/objects/aa/aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11") << "abcd";
  // Taken after the files are set up and before planning, so every later difference comes from the
  // planner.
  auto before = snapshot(f.dir.path());

  testing::LogCapture logs;
  auto plan = f.plan();
  ASSERT_TRUE(plan) << plan.error().display();
  // Eleven tasks shrink to eight targets: the repeats of org.a:a and org.b:b and the content rule
  // for mods/m.jar each fall to an earlier task. The loader's library comes before those of the
  // base version.
  EXPECT_EQ(f.check_paths(*plan),
            (std::vector<std::string>{
                "versions/fabric-1.20/fabric-1.20.jar", "libraries/net/f/loader/2/loader-2.jar",
                "libraries/org/a/a/1/a-1.jar", "libraries/org/b/b/1/b-1.jar",
                "libraries/moe/auth/authlib-injector/1/authlib-injector-1.jar",
                "assets/objects/aa/aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11",
                "instances/a/minecraft/mods/m.jar", "instances/a/minecraft/options.txt"}));
  // The jar comes from the first version's download, whose empty hash
  // means none.
  EXPECT_EQ(plan->check[0].url.as_str(), "https://game.example/client.jar");
  EXPECT_EQ(plan->check[0].sha1, std::nullopt);
  EXPECT_EQ(plan->check[0].size, 100u);
  // The mod entry's task came first for the target a content rule shares.
  EXPECT_EQ(plan->check[6].sha1, "2222222222222222222222222222222222222222");

  // The two org.b:b tasks disagree on the SHA-1, ones against nines, so this path must be logged
  // exactly once. The repeat of org.a:a is identical and is dropped without a message.
  auto b = (f.dir / "libraries/org/b/b/1/b-1.jar").string();
  size_t conflict_lines = 0;
  for (const auto& line : logs.messages("instance::instance_sync")) {
    conflict_lines += line.find(b) != std::string::npos;
  }
  EXPECT_EQ(conflict_lines, 1u);
  EXPECT_TRUE(logs.contains("Failed to read mod id from " + (f.game / "mods/broken.jar").string()));

  std::set<fs::path> deleted(plan->delete_.begin(), plan->delete_.end());
  EXPECT_EQ(deleted, (std::set<fs::path>{f.game / "mods/x1.jar", f.game / "mods/x2.jar"}));
  EXPECT_EQ(plan->warnings.size(), 2u);

  auto after = snapshot(f.dir.path());
  // Only paths under assets/indexes/ may be new. The "assets/" directory itself passes because the
  // stored object above had already created it.
  for (const auto& [path, bytes] : after) {
    if (path.starts_with("assets/indexes/")) continue;
    EXPECT_EQ(before.count(path), 1u) << "new: " << path;
  }
  // The ASSERT has to come before after[path], since that lookup would insert an empty entry for a
  // file that is gone.
  for (const auto& [path, bytes] : before) {
    ASSERT_EQ(after.count(path), 1u) << "gone: " << path;
    EXPECT_EQ(after[path], bytes) << path;
  }
  EXPECT_EQ(after["assets/indexes/5.json"], kIndex);
}

// A plan of thousands of tasks (keys made on several threads): every
// target keeps its first task and the order of the first tasks stays.
TEST(PlanInstanceSync, LargePlanKeepsTheFirstTaskOfEachTarget) {
  // The built-in mods and rules are cleared, so the expected list comes from the loop alone: 3,000
  // mod targets and one extra file.
  Fixture f;
  f.metadata.mod_entries.clear();
  f.metadata.content_rules.clear();
  DirectoryRule rule;
  rule.delete_extra = false;
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    auto name = "m" + std::to_string(i) + ".jar";
    f.metadata.mod_entries.push_back(mod("id" + std::to_string(i), "mods/" + name));
    // Every second mod is also named by the rule, with another hash and with size 1 instead of 9.
    // That gives 1,500 conflicting targets, and the mod entry's task must win each of them.
    if (i % 2 == 0) {
      rule.objects.push_back(Object{"mods/" + name, "4444444444444444444444444444444444444444", 1,
                                    url("https://files.example/f")});
    }
    expected.push_back("instances/a/minecraft/mods/" + name);
  }
  // No mod entry has this path, so it is the one rule task that stays, and it comes last.
  rule.objects.push_back(Object{"mods/extra.txt", "4444444444444444444444444444444444444444", 1,
                                url("https://files.example/f")});
  expected.push_back("instances/a/minecraft/mods/extra.txt");
  f.metadata.content_rules = {ContentRule{"mods", ApplyOn::Always, std::nullopt, rule}};
  // A launch with on_update skips the game files and assets, which leaves only mod and rule tasks
  // in the plan.
  f.context.launch = true;
  f.metadata.resource_sync = ResourceSyncMode::OnUpdate;

  testing::LogCapture logs;
  auto plan = f.plan();
  ASSERT_TRUE(plan) << plan.error().display();
  EXPECT_EQ(f.check_paths(*plan), expected);
  // Stops before the last task, which is the rule's extra.txt and carries the hash of fours.
  for (size_t i = 0; i + 1 < plan->check.size(); ++i) {
    ASSERT_EQ(plan->check[i].sha1, "2222222222222222222222222222222222222222") << i;
  }
  // Each dropped task differs from the kept one: one line per target.
  EXPECT_EQ(logs.messages("instance::instance_sync").size(), 1500u);
}

TEST(PlanInstanceSync, UpdateBeforeLaunchWithOnUpdateLeavesGameFilesAlone) {
  Fixture f;
  f.context.launch = true;
  f.metadata.resource_sync = ResourceSyncMode::OnUpdate;
  auto plan = f.plan();
  ASSERT_TRUE(plan) << plan.error().display();
  EXPECT_EQ(f.check_paths(*plan), (std::vector<std::string>{"instances/a/minecraft/mods/m.jar",
                                                            "instances/a/minecraft/options.txt"}));
  // The asset index is what planning would fetch from this server, so no request and no assets
  // directory show that the asset stage was skipped as a whole.
  EXPECT_EQ(f.server.total_requests(), 0u);
  EXPECT_FALSE(fs::exists(f.dir / "assets"));

  // Without versions it still plans; outside a launch, or with the
  // resources checked at launch too, the versions are needed first.
  f.metadata.versions.clear();
  EXPECT_TRUE(f.plan());
  // The resources are skipped only when both conditions hold, a launch and on_update. This plan
  // breaks the second condition and the last one breaks the first, and each then needs the
  // versions.
  f.metadata.resource_sync = ResourceSyncMode::Always;
  auto always = f.plan();
  ASSERT_FALSE(always);
  EXPECT_EQ(always.error().display(), "Missing version metadata");
  f.context.launch = false;
  f.metadata.resource_sync = ResourceSyncMode::OnUpdate;
  EXPECT_EQ(f.plan().error().display(), "Missing version metadata");
}

// The id goes into both the file id and the end of the URL, so it is copied, not moved. The size
// 888 and the /log/ part of the URL let the test below pick out this task.
Logging client_logging(std::string id, std::string sha1 = std::string(40, 'c')) {
  LoggingConfig config;
  config.argument = "-Dlog4j.configurationFile=${path}";
  config.file = LoggingFile{id, std::move(sha1), 888, url("https://game.example/log/" + id)};
  return Logging{config};
}

TEST(PlanInstanceSync, TablesAppliedWhilePlanningFetchFromTheLibraryServerGiven) {
  // 1.16.5's LWJGL is replaced by the built-in set, whose Windows natives
  // are classifier downloads; the game's own library is on the vendor's
  // server too.
  const std::string vendor = library_server_base_url().as_str();
  const std::string own = "com/mojang/brigadier/1.0.17/brigadier-1.0.17.jar";
  const std::string jar = "org/lwjgl/lwjgl-glfw/3.2.2/lwjgl-glfw-3.2.2.jar";
  const std::string natives = "org/lwjgl/lwjgl-glfw/3.2.2/lwjgl-glfw-3.2.2-natives-windows.jar";
  // The fourth combination is left out: with the overrides applied the base is not used, so the
  // vendor's base would change nothing.
  const struct {
    const char* name;
    bool overrides_applied;
    bool injected;
  } cases[] = {
      {"tables applied here, base given", false, true},
      {"tables applied here, the vendor's base", false, false},
      {"a record with its overrides applied keeps its URLs", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto& vanilla = f.metadata.versions[0];
    vanilla.id = "1.16.5";
    Library brigadier = library("com.mojang:brigadier:1.0.17");
    // The URL has to lie on the vendor's server, because the one that library() sets would not
    // show whether the planner moves it.
    brigadier.downloads->artifact->url = url(vendor + own);
    vanilla.libraries.push_back(brigadier);
    f.metadata.overrides_applied = c.overrides_applied;
    const std::string base = c.injected ? f.server.url("/libs/") : vendor;
    // Ends in a slash in both cases, as the expected URLs are the base followed directly by the
    // library's path.
    f.context.library_base = url(base);

    auto plan = f.plan();
    ASSERT_TRUE(plan) << plan.error().display();
    std::map<std::string, std::string> urls;
    for (const auto& t : plan->check) {
      // The generic form has forward slashes on every platform, which the keys looked up below
      // need.
      urls[t.path.lexically_relative(f.dir.path()).generic_string()] = t.url.as_str();
    }
    // True only for the first case. In the second the given base is the vendor's own, so the URL
    // is the same whether it is moved or not.
    const bool moves = c.injected && !c.overrides_applied;
    EXPECT_EQ(urls["libraries/" + own], (moves ? base : vendor) + own);
    // With the overrides already applied the planner does not add the built-in LWJGL set, so there
    // is no such jar to compare.
    if (c.overrides_applied) {
      EXPECT_FALSE(urls.contains("libraries/" + jar));
      continue;
    }
    // A task that is missing reads as an empty string here and fails the comparison. The natives
    // jar is stored in a natives-windows directory of its own, though its URL has no such part.
    EXPECT_EQ(urls["libraries/" + jar], base + jar);
    EXPECT_EQ(urls["libraries/org/lwjgl/lwjgl-glfw/3.2.2/natives-windows/"
                   "lwjgl-glfw-3.2.2-natives-windows.jar"],
              base + natives);
    // Goes over all tasks, so a library that none of the lookups above names can't keep the
    // vendor's address unnoticed.
    if (c.injected) {
      for (const auto& [path, task_url] : urls) {
        EXPECT_FALSE(task_url.starts_with(vendor)) << path << " " << task_url;
      }
    }
  }
}

TEST(PlanInstanceSync, LoggingFileOfTheLastVersionThatHasOne) {
  // An id without a value means that this version has no logging section. No expected path means
  // that the plan must succeed without a logging task.
  struct Case {
    const char* name;
    std::optional<std::string> base_id, loader_id;
    bool launch;
    ResourceSyncMode resources;
    std::optional<std::string> expected;  // path below the root
  };
  // The rows from "a parent step" on hold ids that are not a plain file name. Such an id costs
  // only the logging file: the planner warns and goes on with the rest of the plan.
  const Case cases[] = {
      {"the loader's file wins", "client-1.12.xml", "client-1.20.xml", false,
       ResourceSyncMode::OnUpdate, "assets/log_configs/client-1.20.xml"},
      {"the base version's when the loader has none", "client-1.12.xml", std::nullopt, false,
       ResourceSyncMode::OnUpdate, "assets/log_configs/client-1.12.xml"},
      {"none in the chain", std::nullopt, std::nullopt, false, ResourceSyncMode::OnUpdate,
       std::nullopt},
      {"checked before a launch that checks resources", "client-1.12.xml", std::nullopt, true,
       ResourceSyncMode::Always, "assets/log_configs/client-1.12.xml"},
      {"left alone before a launch with on_update", "client-1.12.xml", std::nullopt, true,
       ResourceSyncMode::OnUpdate, std::nullopt},
      {"a parent step", "../evil.xml", std::nullopt, false, ResourceSyncMode::OnUpdate,
       std::nullopt},
      {"a nested path", "sub/x.xml", std::nullopt, false, ResourceSyncMode::OnUpdate, std::nullopt},
      {"a backslash", "a\\b.xml", std::nullopt, false, ResourceSyncMode::OnUpdate, std::nullopt},
      {"the directory itself", ".", std::nullopt, false, ResourceSyncMode::OnUpdate, std::nullopt},
      {"empty", "", std::nullopt, false, ResourceSyncMode::OnUpdate, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.base_id) f.metadata.versions[0].logging = client_logging(*c.base_id);
    if (c.loader_id) f.metadata.versions[1].logging = client_logging(*c.loader_id);
    f.context.launch = c.launch;
    f.metadata.resource_sync = c.resources;
    auto plan = f.plan();
    ASSERT_TRUE(plan) << plan.error().display();
    auto paths = f.check_paths(*plan);
    // These pointers go into plan->check, so the plan must stay unchanged while they are used.
    std::vector<const FileCheckTask*> logging;
    for (const auto& t : plan->check) {
      // Found by URL and not by path, so a task planned for a wrong path is caught too. The client
      // jar is on the same host but not below /log/.
      if (t.url.as_str().starts_with("https://game.example/log/")) logging.push_back(&t);
    }
    if (!c.expected) {
      EXPECT_TRUE(logging.empty());
      continue;
    }
    ASSERT_EQ(logging.size(), 1u);
    EXPECT_EQ(logging[0]->path, f.dir / *c.expected);
    EXPECT_EQ(logging[0]->size, 888u);
    EXPECT_EQ(logging[0]->sha1, std::string(40, 'c'));
    // With the game files, before the assets.
    auto at = std::find(paths.begin(), paths.end(), *c.expected) - paths.begin();
    // The logging file directly follows the authlib-injector library, which is the last library
    // the planner adds.
    EXPECT_EQ(paths[at - 1], "libraries/moe/auth/authlib-injector/1/authlib-injector-1.jar");
  }
}

TEST(PlanInstanceSync, AnyStageFailureDropsThePlan) {
  struct Case {
    // Only the start of the message is compared, since some messages go on with details such as a
    // path or a system error.
    const char* name;
    std::function<void(Fixture&)> change;
    std::string prefix;
  };
  const Case cases[] = {
      {"no client download", [](Fixture& f) { f.metadata.versions[0].downloads.reset(); },
       "Missing client download"},
      {"unusable client jar name", [](Fixture& f) { f.metadata.versions[1].id = ".."; },
       "invalid client jar path: "},
      {"library without a download",
       [](Fixture& f) { f.metadata.extra_forge_libs.push_back(Library{"org.c:c:1"}); },
       "failed while processing version library metadata: library 'org.c:c:1'"},
      {"asset index not served",
       [](Fixture& f) {
         // Replaces the answer the fixture registered for the index. The root is new and holds no
         // stored index, so the planner has to fetch it and gets the 404.
         f.server.set_response("/5.json", {404, "gone"});
       },
       "failed while processing asset metadata: network request failed while fetching assets "
       "metadata: "},
      {"file rule without object",
       [](Fixture& f) {
         // A default FileRule has no object, so the content stage has nothing to place at x.txt.
         f.metadata.content_rules.push_back(
             ContentRule{"x.txt", ApplyOn::Always, std::nullopt, FileRule{}});
       },
       "missing object in include entry: x.txt"},
      {"mod and content stages both failing: the mod stage's error",
       [](Fixture& f) {
         // A plain file where the mods directory belongs makes listing the mods fail. The game
         // directory has to be created first, as the fixture doesn't do it.
         fs::create_directories(f.game);
         std::ofstream(f.game / "mods") << "not a directory";
         // Makes the content stage fail in the same plan. The two stages run together, but the
         // planner looks at the mod result first, so this error must not be the one returned.
         f.metadata.content_rules.push_back(
             ContentRule{"x.txt", ApplyOn::Always, std::nullopt, FileRule{}});
       },
       "mod sync failed: failed to enumerate mod files: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.change(f);
    auto plan = f.plan();
    ASSERT_FALSE(plan);
    EXPECT_TRUE(plan.error().display().starts_with(c.prefix)) << plan.error().display();
  }
}

TEST(PlanInstanceSync, NoModsDirPlansEveryModAsMissing) {
  Fixture f;
  f.metadata.mod_entries.push_back(mod("n", "mods/n.jar"));
  f.metadata.content_rules.clear();
  auto plan = f.plan();
  ASSERT_TRUE(plan) << plan.error().display();
  auto paths = f.check_paths(*plan);
  // With the content rules cleared the mod tasks end the list, in the order of the entries. A
  // missing mods directory counts as empty and is no error.
  EXPECT_EQ(std::vector<std::string>(paths.end() - 2, paths.end()),
            (std::vector<std::string>{"instances/a/minecraft/mods/m.jar",
                                      "instances/a/minecraft/mods/n.jar"}));
  // Planning must not create the game directory, although it plans files inside it.
  EXPECT_FALSE(fs::exists(f.game));
}

// The second round is the one that counts: extra.jar is then on disk under an id that no mod entry
// has, so mirror mode alone would delete it and warn. The planner drops both because a content
// rule names the path.
TEST(PlanInstanceSync, ModsDirFileOfAContentRuleSurvivesRepeatedSyncs) {
  Fixture f;
  f.context.launch = true;
  f.metadata.resource_sync = ResourceSyncMode::OnUpdate;
  f.metadata.content_rules = {file_rule("mods/extra.jar", false)};
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    auto plan = f.plan();
    ASSERT_TRUE(plan) << plan.error().display();
    EXPECT_FALSE(plan->delete_.contains(f.game / "mods/extra.jar"));
    EXPECT_TRUE(plan->warnings.empty());
    // Carries the plan out by hand, deletions first, so a file that was wrongly planned for
    // deletion would be missing in the checks at the end of the round.
    for (const auto& path : plan->delete_) fs::remove_all(path);
    for (const auto& task : plan->check) {
      // Files that exist are kept, and each new jar gets its file name as its id: m.jar holds the
      // id m of the mod entry, extra.jar the unlisted id extra.
      if (!fs::exists(task.path)) write_mod_jar(task.path, task.path.stem().string());
    }
    EXPECT_TRUE(fs::exists(f.game / "mods/extra.jar"));
    EXPECT_TRUE(fs::exists(f.game / "mods/m.jar"));
  }
}

}  // namespace
}  // namespace korvel
