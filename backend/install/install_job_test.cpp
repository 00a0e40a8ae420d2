// The install job against a loopback backend, with the job and UI channels
// recorded and a fake Java runtime as the saved path: where an instance
// installs, which metadata counts as the previous one, the modes, and what
// is refused before anything is written.

#include <gtest/gtest.h>

#include "backend/install/install_job_fixture.hpp"

namespace korvel {
namespace {

TEST(InstallJobTest, CatalogOnlyInstanceInstallsUnderAFreeIdThenSyncsWithoutFetching) {
  InstallRun r;
  // Another instance already has the published id as its directory.
  r.locals.push_back(local("local:taken", "pack", std::nullopt));
  testing::LogCapture logs;
  auto got = r.run(r.request(r.backend.key()));
  ASSERT_TRUE(got) << error_of(got);

  const LocalInstance& entry = got->instance;
  EXPECT_EQ(entry.handle.text(), r.backend.key());
  EXPECT_EQ(entry.id, "pack-2");
  EXPECT_EQ(entry.source, r.backend.source());
  EXPECT_EQ(entry.last_synced_sha1, r.backend.manifest->instances[0].sha1);
  EXPECT_EQ(entry.state, LocalInstanceState::Installed);
  EXPECT_EQ(got->launch.path, r.java);
  EXPECT_EQ(got->launch.text, "17.0.9");

  // The metadata stored byte for byte as published, the files in place.
  EXPECT_EQ(read_text(r.instance("pack-2") / "meta.json"), r.backend.meta_bytes);
  EXPECT_FALSE(fs::exists(r.instance("pack")));
  EXPECT_EQ(read_text(r.data / "versions/1.20.1/1.20.1.jar"), "client jar of pack");
  EXPECT_EQ(read_text(r.data / "libraries/org/example/core/1.0/core-1.0.jar"),
            "core library bytes");
  EXPECT_TRUE(fs::exists(r.data / "assets/objects" / sha1_hex_of("sound a").substr(0, 2) /
                         sha1_hex_of("sound a")));
  EXPECT_EQ(r.backend.server.request_count(r.backend.meta_path()), 1u);
  EXPECT_EQ(testing::run_count(r.java_runs), 1u);

  auto lines = logs.messages(kTarget);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(),
            fmt::format("Starting sync for instance 'pack-2' (handle {})", r.backend.key()));

  auto sent = r.sent();
  ASSERT_EQ(sent.java.size(), 1u);
  EXPECT_EQ(sent.java[0].key, r.backend.key());
  EXPECT_EQ(sent.java[0].path, r.java.string());
  EXPECT_TRUE(sent.refreshed.empty());
  EXPECT_EQ(sent.other, 0u);
  // No sign-in asked for: the first stage is the metadata, finished.
  ASSERT_FALSE(sent.snapshots.empty());
  EXPECT_EQ(sent.snapshots.front()->front().kind, TaskKind::DownloadingMetadata);
  const TaskEntry* meta = sent.last_entry(TaskKind::DownloadingMetadata);
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(*meta->label, "Downloading metadata");
  EXPECT_EQ(meta->total, 1u);
  EXPECT_EQ(meta->done, 1u);
  EXPECT_TRUE(meta->finished);
  EXPECT_EQ(sent.last_entry(TaskKind::SigningIn), nullptr);
  EXPECT_TRUE(sent.last_entry(TaskKind::CheckingJava)->finished);

  // The recorded entry synced again: the stored metadata matches and every
  // file is in place, so nothing is requested.
  size_t before = r.backend.server.total_requests();
  r.locals.push_back(got->instance);
  auto again = r.run(r.request(r.backend.key()));
  ASSERT_TRUE(again) << error_of(again);
  EXPECT_EQ(again->instance, got->instance);
  EXPECT_EQ(r.backend.server.total_requests(), before);
  EXPECT_EQ(read_text(r.instance("pack-2") / "meta.json"), r.backend.meta_bytes);
}

TEST(InstallJobTest, ACatalogInstanceNeverGetsTheDirectoryOfALocalCreation) {
  InstallRun r;
  r.locals.push_back(local("local:taken", "pack", std::nullopt));
  auto request = r.request(r.backend.key());
  // A creation (running or waiting for a retry) holds the next free name.
  testing::edit_shared(request.loop, [](LoopSnapshot& l) { l.reserved_ids = {"pack-2"}; });
  auto got = r.run(std::move(request));
  ASSERT_TRUE(got) << error_of(got);
  EXPECT_EQ(got->instance.id, "pack-3");
  EXPECT_EQ(read_text(r.instance("pack-3") / "meta.json"), r.backend.meta_bytes);
  EXPECT_FALSE(fs::exists(r.instance("pack-2")));

  // The directory the loop gave the install wins over any choice of the
  // job's own, and the outcome names it.
  InstallRun given;
  auto chosen = given.request(given.backend.key());
  chosen.options.chosen_id = "pack-7";
  auto installed = given.run(std::move(chosen));
  ASSERT_TRUE(installed) << error_of(installed);
  EXPECT_EQ(installed->instance.id, "pack-7");
  EXPECT_EQ(read_text(given.instance("pack-7") / "meta.json"), given.backend.meta_bytes);
  EXPECT_FALSE(fs::exists(given.instance("pack")));
}

TEST(InstallJobTest, PreviousMetadataIsTheStoredOneWhenThereIsOne) {
  // A mod that the next version no longer lists is removed only when the
  // stored metadata tells that the last install put it there.
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "meta.json stored" : "no meta.json");
    InstallRun r;
    const std::string body =
        testing::build_zip({testing::zip_entry("fabric.mod.json", R"({"id":"oldmod"})")});
    ModEntry old;
    old.mod_id = "oldmod";
    old.object = Object{"mods/oldmod-1.0.jar", sha1_hex_of(body), body.size(),
                        r.backend.server.url_of("/mods/oldmod-1.0.jar")};
    r.backend.server.serve_file("/mods/oldmod-1.0.jar", body);
    r.backend.metadata.mod_entries = {old};
    r.backend.publish();
    auto first = r.run(r.request(r.backend.key()));
    ASSERT_TRUE(first) << error_of(first);
    const fs::path jar = r.instance("pack") / "minecraft/mods/oldmod-1.0.jar";
    ASSERT_EQ(read_text(jar), body);

    r.backend.metadata.mod_entries.clear();
    r.backend.publish();
    if (!stored) fs::remove(r.instance("pack") / "meta.json");
    r.locals = {first->instance};
    auto second = r.run(r.request(r.backend.key()));
    ASSERT_TRUE(second) << error_of(second);
    EXPECT_EQ(fs::exists(jar), !stored);
    EXPECT_EQ(read_text(r.instance("pack") / "meta.json"), r.backend.meta_bytes);
  }
}

TEST(InstallJobTest, ModeTextOfEachModeInTheStartLine) {
  struct Case {
    bool launch, force;
    bool local_only;
    std::string line;
  };
  const Case cases[] = {
      {false, false, false, "Starting sync for instance 'pack' (handle {})"},
      {false, true, false, "Starting force sync for instance 'pack' (handle {})"},
      {true, false, false, "Starting launch for instance 'pack' (handle {})"},
      {true, false, true, "Starting launch for instance 'mine' (handle local:mine)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    InstallRun r;
    std::string key = r.backend.key();
    r.locals.push_back(local(key, "pack", r.backend.source()));
    if (c.local_only) {
      key = "local:mine";
      r.locals.push_back(local(key, "mine", std::nullopt));
      write_text(r.instance("mine") / "meta.json", r.backend.meta_bytes);
    }
    testing::LogCapture logs;
    auto got = r.run(r.request(key, c.launch, c.force));
    ASSERT_TRUE(got) << error_of(got);
    auto lines = logs.messages(kTarget);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), fmt::format(fmt::runtime(c.line), key));
    if (c.local_only) {
      // A local instance keeps its entry and reads its own metadata.
      EXPECT_EQ(got->instance, r.locals.back());
      EXPECT_EQ(r.backend.server.request_count(r.backend.meta_path()), 0u);
      EXPECT_EQ(r.sent().last_entry(TaskKind::DownloadingMetadata), nullptr);
    }
  }
}

TEST(InstallJobTest, RefusedBeforeAnythingIsLoggedOrWritten) {
  struct Case {
    std::string name;
    // Sets the run up and gives the key to install.
    std::function<std::string(InstallRun&)> setup;
    bool launch;
    std::string error;  // "{}": the manifest URL
  };
  const Case cases[] = {
      {"local-only instance in sync mode",
       [](InstallRun& r) {
         r.locals.push_back(local("local:mine", "mine", std::nullopt));
         return "local:mine";
       },
       false, "local-only instance cannot be updated from a backend"},
      {"local-only instance still pending",
       [](InstallRun& r) {
         r.locals.push_back(
             local("local:mine", "mine", std::nullopt, LocalInstanceState::PendingRemote));
         return "local:mine";
       },
       true, "attempting to run an instance that is not installed"},
      {"unknown key", [](InstallRun&) { return "remote:http://nowhere#x"; }, false,
       "instance remote:http://nowhere#x was not found in local storage or fetched catalogs"},
      {"backend never fetched",
       [](InstallRun& r) {
         r.locals.push_back(
             local("h", "pack", RemoteSource{*Url::parse("http://other/m"), "pack"}));
         return "h";
       },
       false, "backend has not been fetched"},
      {"catalog without a manifest",
       [](InstallRun& r) {
         r.locals.push_back(local(r.backend.key(), "pack", r.backend.source()));
         r.backend.manifest.reset();
         return r.backend.key();
       },
       false, "backend catalog is not available"},
      {"no longer published",
       [](InstallRun& r) {
         r.locals.push_back(
             local(r.backend.key(), "pack", RemoteSource{r.backend.source().manifest_url, "gone"}));
         return r.backend.key();
       },
       false, "instance is no longer published by its backend"},
      {"invalid catalog id",
       [](InstallRun& r) {
         r.backend.manifest->instances[0].id = "Bad Id";
         return remote_instance_handle(r.backend.manifest_url(), "Bad Id");
       },
       false,
       "invalid instance id 'Bad Id' in catalog {}: instance id must start with a lowercase "
       "letter and contain only lowercase letters, digits, hyphens, and underscores"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallRun r;
    std::string key = c.setup(r);
    testing::LogCapture logs;
    auto got = r.run(r.request(key, c.launch));
    ASSERT_FALSE(got);
    EXPECT_EQ(error_of(got), fmt::format(fmt::runtime(c.error), r.backend.manifest_url()));
    EXPECT_TRUE(logs.messages(kTarget).empty());
    EXPECT_FALSE(fs::exists(r.data));
    auto sent = r.sent();
    EXPECT_TRUE(sent.snapshots.empty());
    EXPECT_TRUE(sent.java.empty());
    EXPECT_EQ(r.backend.server.total_requests(), 0u);
  }
}

}  // namespace
}  // namespace korvel
