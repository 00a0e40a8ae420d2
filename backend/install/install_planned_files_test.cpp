// Installing an instance's files through the planner, over a loopback
// server: the game files with the logging file, an old asset index laid out
// by name, and paths of the metadata that would reach a world.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backend/install/install_files.hpp"
#include "testing/backend/install_files_fixture.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"
#include "utils/file_check.hpp"
#include "utils/json_value.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing::install_files;
using testing::zip_entry;

// Short timeouts, so that a fault of the loopback server ends the run soon.
HttpClientOptions quick_client_options() {
  HttpClientOptions o;
  o.connect_timeout = 2s;
  o.stall_timeout = 2s;
  return o;
}

constexpr std::string_view kClientJar = "client jar bytes";

// The version's client jar and an empty asset index served from the
// loopback server, the agent with nothing to fetch.
void serve_game(Fixture& f) {
  const std::string index = R"({"objects":{}})";
  f.server.serve_file("/client.jar", std::string(kClientJar));
  f.server.serve_file("/index.json", index);
  auto& version = f.metadata.versions[0];
  version.downloads = Downloads{
      Download{sha1_hex_of(kClientJar), f.server.url_of("/client.jar"), kClientJar.size()}};
  version.asset_index = AssetIndex{"5", sha1_hex_of(index), f.server.url_of("/index.json")};
  f.metadata.authlib_injector.name = "moe.auth:authlib-injector:1";
  f.metadata.authlib_injector.downloads = LibraryDownloads{};
  f.metadata.resources_url_base = f.server.url_of("/objects/");
}

// The whole run over the planner: the client jar and the vendor's logging
// file fetched from the loopback server, the asset index read from it.
TEST(InstallFiles, PlansAndInstallsTheGameFilesWithTheLoggingFile) {
  Fixture f;
  serve_game(f);
  const std::string log_config = "<Configuration/>";
  f.server.serve_file("/client-1.12.xml", log_config);
  auto& version = f.metadata.versions[0];
  LoggingConfig logging;
  logging.argument = "-Dlog4j.configurationFile=${path}";
  logging.file = LoggingFile{"client-1.12.xml", sha1_hex_of(log_config), log_config.size(),
                             f.server.url_of("/client-1.12.xml")};
  version.logging = Logging{logging};
  HttpClient client(quick_client_options());

  testing::LogCapture logs;
  auto run = f.run_planned(client);
  ASSERT_TRUE(run.outcome) << run.error();
  EXPECT_EQ(read_text(f.dir / "versions/1.20/1.20.jar"), kClientJar);
  EXPECT_EQ(read_text(f.dir / "assets/log_configs/client-1.12.xml"), log_config);
  EXPECT_TRUE(
      logs.contains("sync for instance 'a': 2 check, 0 delete, 0 config, 0 optional-mod "
                    "task(s)"));
  const auto* downloading = run.entry_of(TaskKind::DownloadingInstallFiles);
  ASSERT_NE(downloading, nullptr);
  EXPECT_TRUE(downloading->byte_progress);
  EXPECT_EQ(downloading->total, kClientJar.size() + log_config.size());
  // Only the task list spoke: one preparing entry, started before planning.
  EXPECT_EQ(*run.snapshots.front()->front().label, "Preparing to install");
  EXPECT_EQ(run.entries().size(), 3u);

  // A planning failure leaves the preparing entry open.
  f.metadata.versions[0].downloads.reset();
  auto failed = f.run_planned(client);
  ASSERT_FALSE(failed.outcome);
  EXPECT_EQ(failed.error(), "Missing client download");
  ASSERT_EQ(failed.entries().size(), 1u);
  EXPECT_EQ(*failed.entries()[0].label, "Preparing to install");
  EXPECT_FALSE(failed.entries()[0].finished);
}

// The index of an old game names its objects by path: the install lays them
// out from the store under those names, checks them by size and SHA-1 like
// any file, and leaves a correct tree alone.
TEST(InstallFiles, OldAssetIndexIsLaidOutByNameFromTheStoreAndCheckedLikeAnyFile) {
  for (bool to_resources : {false, true}) {
    SCOPED_TRACE(to_resources ? "map_to_resources" : "virtual");
    Fixture f;
    serve_game(f);
    const std::string grass = "grass step";
    const std::string readme = "read me";
    const std::string grass_hash = sha1_hex_of(grass);
    const std::string readme_hash = sha1_hex_of(readme);
    const auto object_path = [](const std::string& hash) {
      return "/objects/" + hash.substr(0, 2) + "/" + hash;
    };
    f.server.serve_file(object_path(grass_hash), grass);
    f.server.serve_file(object_path(readme_hash), readme);
    // Two names share one object.
    const std::string index = fmt::format(
        R"({{"{}": true, "objects": {{"sound/step/grass1.ogg": {{"hash": "{}", "size": {}}},)"
        R"( "sound/step/grass2.ogg": {{"hash": "{}", "size": {}}},)"
        R"( "READ_ME.txt": {{"hash": "{}", "size": {}}}}}}})",
        to_resources ? "map_to_resources" : "virtual", grass_hash, grass.size(), grass_hash,
        grass.size(), readme_hash, readme.size());
    f.server.serve_file("/legacy.json", index);
    f.metadata.versions[0].asset_index =
        AssetIndex{"legacy", sha1_hex_of(index), f.server.url_of("/legacy.json")};
    HttpClient client(quick_client_options());

    std::vector<fs::path> dirs{f.dir / "assets/virtual/legacy"};
    if (to_resources) dirs.push_back(f.game / "resources");
    const fs::path grass_object = f.dir / "assets/objects" / grass_hash.substr(0, 2) / grass_hash;
    const fs::path readme_object =
        f.dir / "assets/objects" / readme_hash.substr(0, 2) / readme_hash;
    const size_t files = 3 * dirs.size();
    auto expect_tree = [&] {
      for (const auto& dir : dirs) {
        for (const char* name : {"sound/step/grass1.ogg", "sound/step/grass2.ogg"}) {
          EXPECT_EQ(read_text(dir / name), grass) << name;
          EXPECT_TRUE(fs::equivalent(dir / name, grass_object)) << "a hard link: " << name;
        }
        EXPECT_EQ(read_text(dir / "READ_ME.txt"), readme);
        EXPECT_TRUE(fs::equivalent(dir / "READ_ME.txt", readme_object));
      }
    };
    {
      SCOPED_TRACE("first install: each object fetched once, the tree made from the store");
      testing::LogCapture logs;
      auto run = f.run_planned(client);
      ASSERT_TRUE(run.outcome) << run.error();
      EXPECT_EQ(f.server.request_count(object_path(grass_hash)), 1u);
      EXPECT_EQ(f.server.request_count(object_path(readme_hash)), 1u);
      expect_tree();
      EXPECT_TRUE(logs.contains("sync for instance 'a': laid out " + std::to_string(files) +
                                " asset file(s) by name, 0 copied"));
    }
    {
      SCOPED_TRACE("second install: nothing fetched, nothing laid out again");
      testing::LogCapture logs;
      auto run = f.run_planned(client);
      ASSERT_TRUE(run.outcome) << run.error();
      EXPECT_EQ(run.entry_of(TaskKind::DownloadingInstallFiles), nullptr);
      EXPECT_FALSE(logs.contains("laid out"));
      EXPECT_TRUE(logs.contains(", 0 need download"));
      EXPECT_EQ(f.server.request_count(object_path(grass_hash)), 1u);
      expect_tree();
    }
    {
      SCOPED_TRACE("damaged: a file written over in place, another removed");
      // Written through the link: the object keeps its size, so only its
      // hash shows the damage, and it is fetched again before the links.
      std::string other = grass;
      other[0] = 'G';
      {
        std::fstream out(dirs.back() / "sound/step/grass1.ogg",
                         std::ios::in | std::ios::out | std::ios::binary);
        out << other;
      }
      ASSERT_EQ(read_text(grass_object), other);
      fs::remove(dirs.front() / "READ_ME.txt");
      testing::LogCapture logs;
      auto run = f.run_planned(client);
      ASSERT_TRUE(run.outcome) << run.error();
      EXPECT_EQ(f.server.request_count(object_path(grass_hash)), 2u);
      EXPECT_EQ(f.server.request_count(object_path(readme_hash)), 1u);
      EXPECT_TRUE(logs.contains(", 1 need download"));
      EXPECT_TRUE(logs.contains("sync for instance 'a': laid out " +
                                std::to_string(2 * dirs.size() + 1) +
                                " asset file(s) by name, 0 copied"));
      expect_tree();
    }
  }
}

// Paths of a backend's document that name a world of the player's, or
// leave the game directory, through the planner and the install: a path
// with a ".", an empty or a ".." part, or a NUL, gets nothing planned and a
// warning naming it; a target that is an existing directory ends the
// download naming it. A directory rule's empty parts are dropped instead,
// and it syncs. No file of the world is lost in any case.
TEST(InstallFiles, PathsThatNameAWorldLoseNoFileOfIt) {
  const std::string evil = "not a world";
  auto object = [&](Fixture& f, std::string path) {
    return Object{std::move(path), sha1_hex_of(evil), evil.size(), f.server.url_of("/evil")};
  };
  auto file = [&](Fixture& f, std::string path) {
    FileRule rule;
    rule.object = object(f, path);
    f.metadata.content_rules.push_back(
        ContentRule{std::move(path), ApplyOn::Always, std::nullopt, std::move(rule)});
  };
  auto in_directory = [&](Fixture& f, std::string path) {
    DirectoryRule rule;
    rule.objects = {object(f, std::move(path))};
    rule.delete_extra = false;
    f.metadata.content_rules.push_back(
        ContentRule{"resourcepacks", ApplyOn::Always, std::nullopt, std::move(rule)});
  };
  // A cleaning directory rule at the path, its object in config/sub.
  auto directory = [&](Fixture& f, std::string path) {
    DirectoryRule rule;
    rule.objects = {object(f, "config/sub/placed.txt")};
    f.metadata.content_rules.push_back(
        ContentRule{std::move(path), ApplyOn::Always, std::nullopt, std::move(rule)});
  };
  auto config = [&](Fixture& f, std::string path) {
    ConfigOptionsRule rule;
    rule.config_type = ConfigType::Properties;
    rule.options = {ConfigOption{{KeyPart(std::string("k"))}, JsonValue(true)}};
    f.metadata.content_rules.push_back(
        ContentRule{std::move(path), ApplyOn::Always, std::nullopt, std::move(rule)});
  };
  auto mod = [&](Fixture& f, std::string path) {
    f.metadata.mod_entries.push_back(ModEntry{"evil", object(f, std::move(path)), {}});
  };
  const std::string directory_error =
      "download failed: cannot place the download at {game}/saves/w1: a directory is in the way";
  enum Ends { kSkipped, kFails, kSyncs };
  struct Case {
    const char* name;
    std::function<void(Fixture&, std::string)> add;
    std::string path;
    // The log line naming the path, the error, or the directory that gets
    // the marker.
    std::string outcome;
    Ends ends = kSkipped;
  };
  const Case cases[] = {
      {"a file rule ending in \".\"", file, "saves/w1/.",
       R"(Skipping content rule with unusable path "saves/w1/.")"},
      {"a file rule with \"//\"", file, "saves//w1",
       R"(Skipping content rule with unusable path "saves//w1")"},
      {"a file rule ending in \"/\"", file, "saves/w1/",
       R"(Skipping content rule with unusable path "saves/w1/")"},
      {"a file rule starting with \"./\"", file, "./saves/w1",
       R"(Skipping content rule with unusable path "./saves/w1")"},
      {"a file rule ending in \"..\"", file, "saves/w1/..",
       R"(Skipping content rule with unusable path "saves/w1/..")"},
      {"a file rule with a NUL", file, std::string("saves/w1\0", 9),
       R"(Skipping content rule with unusable path "saves/w1\x00")"},
      {"a directory rule's object ending in \".\"", in_directory, "saves/w1/.",
       R"(Skipping directory rule object with unusable path "saves/w1/.")"},
      {"a config rule with a \".\" part", config, "saves/w1/./level.dat",
       R"(Skipping content rule with unusable path "saves/w1/./level.dat")"},
      {"a mod ending in \".\"", mod, "saves/w1/.",
       R"(Skipping mod evil with unusable path "saves/w1/.")"},
      {"a mod with \"//\"", mod, "saves//w1",
       R"(Skipping mod evil with unusable path "saves//w1")"},
      {"a file rule naming the world", file, "saves/w1", directory_error, kFails},
      {"a directory rule's object naming the world", in_directory, "saves/w1", directory_error,
       kFails},
      {"a mod naming the world", mod, "saves/w1", directory_error, kFails},
      {"a directory rule ending in \"/\"", directory, "config/", "config", kSyncs},
      {"a directory rule with \"//\"", directory, "config//sub", "config/sub", kSyncs},
      {"a directory rule on a world ending in \".\"", directory, "saves/w1/.",
       R"(Skipping content rule with unusable path "saves/w1/.")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    serve_game(f);
    f.server.serve_file("/evil", evil);
    const std::map<std::string, std::string> world = {{"saves/w1/level.dat", "level"},
                                                      {"saves/w1/region/r.0.0.mca", "region"},
                                                      {"saves/w2/level.dat", "other world"}};
    for (const auto& [path, bytes] : world) write_text(f.game / path, bytes);
    write_text(f.game / "config/sub/stray.txt", "stray");
    c.add(f, c.path);
    HttpClient client(quick_client_options());

    testing::LogCapture logs;
    auto run = f.run_planned(client);
    std::string expected = c.outcome;
    if (auto at = expected.find("{game}"); at != expected.npos) {
      expected.replace(at, 6, f.game.string());
    }
    if (c.ends == kFails) {
      EXPECT_EQ(run.error(), expected);
      EXPECT_EQ(f.server.request_count("/evil"), 1u);
    } else if (c.ends == kSyncs) {
      EXPECT_TRUE(run.outcome) << run.error();
      EXPECT_EQ(read_text(f.game / "config/sub/placed.txt"), evil);
      EXPECT_FALSE(fs::exists(f.game / "config/sub/stray.txt"));
      EXPECT_TRUE(fs::is_regular_file(f.game / expected / ".download_complete"));
    } else {
      EXPECT_TRUE(run.outcome) << run.error();
      EXPECT_TRUE(logs.contains(expected)) << expected;
      EXPECT_EQ(f.server.request_count("/evil"), 0u);
      EXPECT_EQ(read_text(f.dir / "versions/1.20/1.20.jar"), kClientJar);
    }
    for (const auto& [path, bytes] : world) EXPECT_EQ(read_text(f.game / path), bytes) << path;
    EXPECT_EQ(names_in(f.game / "saves"), (std::set<std::string>{"w1", "w2"}));
    if (!fs::is_directory(f.game / "saves/w1")) {
      ADD_FAILURE() << "the world's directory was replaced";
      continue;
    }
    EXPECT_EQ(names_in(f.game / "saves/w1"), (std::set<std::string>{"level.dat", "region"}));
    EXPECT_TRUE(names_in(f.dir / ".tmp").empty());
  }
}

// The served game with one library read from the document text `library`
// (its base URL "BASE" replaced by the server's).
void serve_version_with_library(Fixture& f, const std::string& library) {
  serve_game(f);
  std::string text = library;
  text.replace(text.find("BASE"), 4, f.server.base_url() + "/");
  auto read = json_read<Library>(text);
  ASSERT_TRUE(read) << read.error().display();
  f.metadata.versions[0].libraries.push_back(std::move(*read));
}

// The "dl-*" temporaries of the install's downloads.
std::set<std::string> temporaries(const Fixture& f) {
  std::set<std::string> out;
  for (const auto& name : names_in(f.dir / ".tmp"))
    if (name.starts_with("dl-")) out.insert(name);
  return out;
}

// A Maven-style library names no size: a body that never ends still stops
// at the fixed cap, on its first try, and leaves no file behind.
TEST(InstallFiles, ALibraryWithoutASizeStopsAtTheCap) {
  Fixture f;
  serve_version_with_library(f, R"({"name": "g:a:1.0", "url": "BASE"})");
  const std::string path = "/g/a/1.0/a-1.0.jar";
  f.server.serve_file(path, "jar");
  f.server.set_fault(path, testing::ServerFault{.endless_bytes = 4u << 20});
  f.request.downloads.unsized_cap = 64 * 1024;
  HttpClient client(quick_client_options());

  auto run = f.run_planned(client);
  ASSERT_FALSE(run.outcome);
  EXPECT_EQ(
      run.outcome.error().display(),
      "download failed: downloaded more than the expected 65536 bytes from " + f.server.url(path));
  EXPECT_EQ(f.server.request_count(path), 1u);
  EXPECT_FALSE(fs::exists(f.dir / "libraries/g/a/1.0/a-1.0.jar"));
  EXPECT_TRUE(temporaries(f).empty());

  // Under the cap the same library installs.
  f.server.set_fault(path, testing::ServerFault{.endless_bytes = 1000});
  auto fits = f.run_planned(client);
  ASSERT_TRUE(fits.outcome) << fits.error();
  EXPECT_EQ(fs::file_size(f.dir / "libraries/g/a/1.0/a-1.0.jar"), 1003u);
}

// A server that trickles one file below the low-speed limit: three tries,
// then the install fails naming the file's URL.
TEST(InstallFiles, AFileTooSlowThreeTimesFailsTheInstall) {
  Fixture f;
  const std::string body(2000, 's');
  serve_version_with_library(
      f, fmt::format(R"({{"name": "g:slow:1.0", "url": "BASE", "size": {}, "sha1": "{}"}})",
                     body.size(), sha1_hex_of(body)));
  const std::string path = "/g/slow/1.0/slow-1.0.jar";
  f.server.serve_file(path, body);
  f.server.set_fault(path, testing::ServerFault{.trickle = 20ms});
  f.request.downloads.low_speed_time = 150ms;
  HttpClient client(quick_client_options());

  auto run = f.run_planned(client);
  ASSERT_FALSE(run.outcome);
  const std::string url = f.server.url(path);
  EXPECT_EQ(run.outcome.error().display(),
            "download failed: network request failed while downloading " + url +
                ": transfer too slow (fewer than 1024 bytes a second for 150 ms) for url (" + url +
                ")");
  EXPECT_EQ(f.server.request_count(path), 3u);
  EXPECT_FALSE(fs::exists(f.dir / "libraries/g/slow/1.0/slow-1.0.jar"));
  EXPECT_TRUE(temporaries(f).empty());
}

}  // namespace
}  // namespace korvel
