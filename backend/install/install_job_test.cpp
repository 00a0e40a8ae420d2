// The install job against a loopback backend, with the job and UI channels
// recorded and a fake Java runtime as the saved path.

#include "backend/install/install_job.hpp"

#include "backend/job_spawn.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "backend/catalog_landing.hpp"
#include "testing/backend/install_job_fixture.hpp"
#include "testing/backend/shared_edit.hpp"
#include "testing/files.hpp"
#include "testing/java_fakes.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::write_text;
using namespace testing::install_job;

constexpr std::string_view kTarget = "launcher_backend::install";

ino_t inode_of(const fs::path& path) {
  // Two equal numbers mean that the file was left alone, as a replacement made beside the old file
  // gets another inode. A failed stat gives 0, so two missing files would also compare equal; the
  // tests check the content as well.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(InstallJobTest, CatalogOnlyInstanceInstallsUnderAFreeIdThenSyncsWithoutFetching) {
  InstallRun r;
  // Another instance already has the published id as its directory.
  r.locals.push_back(local("local:taken", "pack", std::nullopt));
  testing::LogCapture logs;
  auto got = r.run(r.request(r.backend.key()));
  ASSERT_TRUE(got) << error_of(got);

  const LocalInstance& entry = got->instance;
  EXPECT_EQ(entry.handle.text(), r.backend.key());
  // The published id "pack" is held by "local:taken", so the job appends the first free number,
  // which starts at 2.
  EXPECT_EQ(entry.id, "pack-2");
  EXPECT_EQ(entry.source, r.backend.source());
  // The entry remembers the SHA-1 that the manifest gave for this version, not just that the
  // install succeeded.
  EXPECT_EQ(entry.last_synced_sha1, r.backend.manifest->instances[0].sha1);
  EXPECT_EQ(entry.state, LocalInstanceState::Installed);
  EXPECT_EQ(got->launch.path, r.java);
  EXPECT_EQ(got->launch.text, "17.0.9");

  // The metadata stored byte for byte as published, the files in place.
  EXPECT_EQ(read_text(r.instance("pack-2") / "meta.json"), r.backend.meta_bytes);
  // Nothing ever created this directory, so the job avoided the name because of the local entry
  // and not because of something on disk.
  EXPECT_FALSE(fs::exists(r.instance("pack")));
  EXPECT_EQ(read_text(r.data / "versions/1.20.1/1.20.1.jar"), "client jar of pack");
  EXPECT_EQ(read_text(r.data / "libraries/org/example/core/1.0/core-1.0.jar"),
            "core library bytes");
  // Asset objects are stored by content: the first two hex digits of the SHA-1 name the folder and
  // the full SHA-1 names the file.
  EXPECT_TRUE(fs::exists(r.data / "assets/objects" / sha1_hex_of("sound a").substr(0, 2) /
                         sha1_hex_of("sound a")));
  EXPECT_EQ(r.backend.server.request_count(r.backend.meta_path()), 1u);
  // The saved runtime was started once to learn its version, which is where "17.0.9" above comes
  // from.
  EXPECT_EQ(testing::run_count(r.java_runs), 1u);

  auto lines = logs.messages(kTarget);
  ASSERT_FALSE(lines.empty());
  // The line already carries "pack-2", so the directory is chosen before the start is logged.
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
  // The first snapshot shows which stage began the job, while last_entry() below reads the state
  // at the end.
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
  // The recorded entry is found by its handle. "local:taken" stays in the list, so choosing a name
  // afresh would again have to step around "pack".
  r.locals.push_back(got->instance);
  // Read before the second run. The content alone could not tell a kept file from one rewritten
  // with the same bytes.
  const ino_t stored_file = inode_of(r.instance("pack-2") / "meta.json");
  auto again = r.run(r.request(r.backend.key()));
  ASSERT_TRUE(again) << error_of(again);
  // The entry comes back unchanged, id included: a repeated sync must not move the instance on to
  // "pack-3".
  EXPECT_EQ(again->instance, got->instance);
  // The total also counts meta.json, so the stored copy was accepted without being fetched again.
  EXPECT_EQ(r.backend.server.total_requests(), before);
  EXPECT_EQ(read_text(r.instance("pack-2") / "meta.json"), r.backend.meta_bytes);
  // Kept, not written again (a write puts a new file in its place).
  EXPECT_EQ(inode_of(r.instance("pack-2") / "meta.json"), stored_file);
}

TEST(InstallJobTest, ACatalogInstanceNeverGetsTheDirectoryOfALocalCreation) {
  InstallRun r;
  r.locals.push_back(local("local:taken", "pack", std::nullopt));
  auto request = r.request(r.backend.key());
  // A creation (running or waiting for a retry) holds the next free name.
  testing::edit_shared(request.loop, [](LoopSnapshot& l) { l.reserved_ids = {"pack-2"}; });
  auto got = r.run(std::move(request));
  ASSERT_TRUE(got) << error_of(got);
  // "pack" belongs to a local entry and "pack-2" is reserved, so the search goes on to "pack-3".
  // Ignoring reserved_ids would put two instances in one directory.
  EXPECT_EQ(got->instance.id, "pack-3");
  EXPECT_EQ(read_text(r.instance("pack-3") / "meta.json"), r.backend.meta_bytes);
  EXPECT_FALSE(fs::exists(r.instance("pack-2")));

  // The directory the loop gave the install wins over any choice of the
  // job's own, and the outcome names it.
  InstallRun given;
  auto chosen = given.request(given.backend.key());
  // "pack" is free in this fresh run and would be the natural choice, so getting "pack-7" can only
  // come from this option.
  chosen.options.chosen_id = "pack-7";
  auto installed = given.run(std::move(chosen));
  ASSERT_TRUE(installed) << error_of(installed);
  EXPECT_EQ(installed->instance.id, "pack-7");
  EXPECT_EQ(read_text(given.instance("pack-7") / "meta.json"), given.backend.meta_bytes);
  // The unused name leaves no empty directory behind.
  EXPECT_FALSE(fs::exists(given.instance("pack")));
}

TEST(InstallJobTest, PreviousMetadataIsTheStoredOneWhenThereIsOne) {
  // A mod that the next version no longer lists is removed only when the
  // stored metadata tells that the last install put it there.
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "meta.json stored" : "no meta.json");
    InstallRun r;
    // A real archive whose fabric.mod.json declares the same id as the entry below, so that the
    // jar on disk can be matched to the mod listed.
    const std::string body =
        testing::build_zip({testing::zip_entry("fabric.mod.json", R"({"id":"oldmod"})")});
    ModEntry old;
    old.mod_id = "oldmod";
    // Path below the game directory, SHA-1, size and URL. Hash and size are computed from the body
    // served, so the download passes its checks.
    old.object = Object{"mods/oldmod-1.0.jar", sha1_hex_of(body), body.size(),
                        r.backend.server.url_of("/mods/oldmod-1.0.jar")};
    r.backend.server.serve_file("/mods/oldmod-1.0.jar", body);
    r.backend.metadata.mod_entries = {old};
    r.backend.publish();
    auto first = r.run(r.request(r.backend.key()));
    ASSERT_TRUE(first) << error_of(first);
    const fs::path jar = r.instance("pack") / "minecraft/mods/oldmod-1.0.jar";
    // Makes sure that the first install put the jar there. Otherwise its absence after the second
    // one would prove nothing.
    ASSERT_EQ(read_text(jar), body);

    // The next version lists no mods at all, which makes the jar a candidate for removal.
    r.backend.metadata.mod_entries.clear();
    r.backend.publish();
    // Takes away the one record that the launcher installed the jar. The files and the local entry
    // stay.
    if (!stored) fs::remove(r.instance("pack") / "meta.json");
    r.locals = {first->instance};
    auto second = r.run(r.request(r.backend.key()));
    ASSERT_TRUE(second) << error_of(second);
    // With meta.json stored the jar is removed. Without it the jar could just as well be the
    // user's own, so it has to survive.
    EXPECT_EQ(fs::exists(jar), !stored);
    EXPECT_EQ(read_text(r.instance("pack") / "meta.json"), r.backend.meta_bytes);
  }
}

TEST(InstallJobTest, ModeTextOfEachModeInTheStartLine) {
  struct Case {
    bool launch, force;
    bool local_only;
    // The expected log line. "{}" stands for the instance key, which is known only once the run's
    // backend has its address.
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
    // An entry with the backend's source makes these runs updates of a known instance, so launch
    // mode is not refused as not installed.
    r.locals.push_back(local(key, "pack", r.backend.source()));
    if (c.local_only) {
      key = "local:mine";
      r.locals.push_back(local(key, "mine", std::nullopt));
      // A local instance has no backend to fetch from, so its metadata has to be on disk before
      // the launch.
      write_text(r.instance("mine") / "meta.json", r.backend.meta_bytes);
    }
    testing::LogCapture logs;
    auto got = r.run(r.request(key, c.launch, c.force));
    ASSERT_TRUE(got) << error_of(got);
    auto lines = logs.messages(kTarget);
    ASSERT_FALSE(lines.empty());
    // The pattern is chosen at run time, so it goes through fmt::runtime. The last case has no
    // placeholder, and fmt ignores the spare argument.
    EXPECT_EQ(lines.front(), fmt::format(fmt::runtime(c.line), key));
    // The backend entry is in the list too, so this also shows that the key alone decides which
    // instance is launched.
    if (c.local_only) {
      // A local instance keeps its entry and reads its own metadata.
      EXPECT_EQ(got->instance, r.locals.back());
      EXPECT_EQ(r.backend.server.request_count(r.backend.meta_path()), 0u);
      EXPECT_EQ(r.sent().last_entry(TaskKind::DownloadingMetadata), nullptr);
    }
  }
}

// A launch stores the metadata again only when the file holds other bytes
// than its serialisation: the same bytes would only wait for their flush.
TEST(InstallJobTest, LaunchRewritesTheMetadataOnlyWhenItsBytesDiffer) {
  for (bool same : {true, false}) {
    SCOPED_TRACE(same ? "the file holds the serialisation" : "the file is spaced out");
    InstallRun r;
    r.locals.push_back(local("local:mine", "mine", std::nullopt));
    const fs::path meta = r.instance("mine") / "meta.json";
    // Blanks around a JSON document do not change its meaning, so both files load as the same
    // metadata and differ only in their bytes.
    write_text(meta, same ? r.backend.meta_bytes : " " + r.backend.meta_bytes + "\n");
    const ino_t before = inode_of(meta);
    auto got = r.run(r.request("local:mine", true, false));
    ASSERT_TRUE(got) << error_of(got);
    // Either way the file ends up holding the plain serialisation, so the spaced copy was
    // rewritten.
    EXPECT_EQ(read_text(meta), r.backend.meta_bytes);
    // The inode is kept exactly when the bytes already matched: with same = true no write took
    // place, with same = false a new file replaced the old one.
    EXPECT_EQ(inode_of(meta) == before, same);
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
         // No source means there is nothing to sync from. The instance can be launched but not
         // updated, so launch stays false here.
         r.locals.push_back(local("local:mine", "mine", std::nullopt));
         return "local:mine";
       },
       false, "local-only instance cannot be updated from a backend"},
      {"local-only instance still pending",
       [](InstallRun& r) {
         // Asked to launch, so the check above does not apply and the pending state is what stops
         // it.
         r.locals.push_back(
             local("local:mine", "mine", std::nullopt, LocalInstanceState::PendingRemote));
         return "local:mine";
       },
       true, "attempting to run an instance that is not installed"},
      {"unknown key", [](InstallRun&) { return "remote:http://nowhere#x"; }, false,
       "instance remote:http://nowhere#x was not found in local storage or fetched catalogs"},
      {"backend never fetched",
       [](InstallRun& r) {
         // The source names a manifest URL for which the snapshot holds no catalog entry.
         r.locals.push_back(
             local("h", "pack", RemoteSource{*Url::parse("http://other/m"), "pack"}));
         return "h";
       },
       false, "backend has not been fetched"},
      {"catalog without a manifest",
       [](InstallRun& r) {
         // Here the catalog entry exists but holds no manifest, which gives another error than a
         // backend that was never fetched.
         r.locals.push_back(local(r.backend.key(), "pack", r.backend.source()));
         r.backend.manifest.reset();
         return r.backend.key();
       },
       false, "backend catalog is not available"},
      {"no longer published",
       [](InstallRun& r) {
         // The manifest is present and the backend matches, but it lists no instance with the id
         // "gone".
         r.locals.push_back(
             local(r.backend.key(), "pack", RemoteSource{r.backend.source().manifest_url, "gone"}));
         return r.backend.key();
       },
       false, "instance is no longer published by its backend"},
      {"invalid catalog id",
       [](InstallRun& r) {
         // The key is built from the same changed id, so the lookup succeeds and the id check
         // itself is reached. "Bad Id" breaks the rule with its capital letters and its space.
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
    // The manifest URL fills the placeholder of the last case. The other texts have none and come
    // out unchanged.
    EXPECT_EQ(error_of(got), fmt::format(fmt::runtime(c.error), r.backend.manifest_url()));
    EXPECT_TRUE(logs.messages(kTarget).empty());
    // The fixture does not create the data directory, so its absence proves that the job wrote
    // nothing, not even the instance directory.
    EXPECT_FALSE(fs::exists(r.data));
    auto sent = r.sent();
    EXPECT_TRUE(sent.snapshots.empty());
    EXPECT_TRUE(sent.java.empty());
    EXPECT_EQ(r.backend.server.total_requests(), 0u);
  }
}

// An installed instance whose backend has no cached catalog: a request
// made while the catalog's first fetch is out holds no manifest, and what
// that fetch brings decides, whether it lands before the job reads the
// catalog or while the job waits for it.
TEST(InstallJobTest, CatalogStillLoadingInTheSnapshotWaitsForItsFetch) {
  struct Case {
    std::string name;
    bool lands_first;
    bool brings_manifest;
    std::string error;  // empty: installs
  };
  const Case cases[] = {
      {"landed before the job reads", true, true, ""},
      {"lands while the job waits", false, true, ""},
      {"fetch failed", false, false, "backend catalog is not available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallRun r;
    r.locals.push_back(local(r.backend.key(), "pack", r.backend.source()));
    // Keeps the manifest at hand, since the request's own catalog loses it below and the landing
    // has to deliver it later.
    std::shared_ptr<const InstanceManifest> published = r.backend.manifest;
    asio::io_context io;
    // The landing works on the same io_context as the job, so the test decides through poll() and
    // run() when a waiting job may continue.
    auto landing = std::make_shared<CatalogLanding>(io.get_executor());
    InstallRequest request = r.request(r.backend.key());
    // The snapshot behind the request is const and shared, so a copy is changed and put in its
    // place.
    LoopSnapshot loop = *request.loop;
    CatalogState& catalog = loop.catalogs.at(r.backend.manifest_url());
    catalog.manifest.reset();
    // No manifest, but still loading and with a landing to wait for. The case "catalog without a
    // manifest" in the test above has no fetch under way and fails at once.
    catalog.status = CatalogStatus::Loading;
    catalog.landing = landing;
    request.loop = std::make_shared<const LoopSnapshot>(std::move(loop));
    // A null manifest is how a failed fetch lands: the waiting job is released and told that there
    // is nothing.
    auto brought = c.brings_manifest ? published : nullptr;

    // Landing before the job exists checks that a result which came early is kept for a later
    // reader and not lost.
    if (c.lands_first) landing->land(brought);
    std::optional<Result<InstallOutcome, GeneralError>> got;
    // The job is only queued here and starts with poll(). Its result is stored in got, which
    // therefore has to outlive the runs of io below.
    asio::co_spawn(io, store_in(install_instance(std::move(request)), got), asio::detached);
    // poll() runs what is ready and returns without blocking. run() would never come back here
    // while the job waits for a landing that the test has yet to make.
    io.poll();
    if (!c.lands_first) {
      // Nothing but the landing can move it on.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(r.backend.server.total_requests(), 0u);
      landing->land(brought);
    }
    // Returns when no work is left, so the job has ended and got must hold a value.
    io.run();
    ASSERT_TRUE(got.has_value());
    if (c.error.empty()) {
      ASSERT_TRUE(*got) << error_of(*got);
      // The SHA-1 comes from the manifest that landed; the request's snapshot had none to offer.
      EXPECT_EQ((*got)->instance.last_synced_sha1, published->instances[0].sha1);
      EXPECT_EQ(read_text(r.instance("pack") / "meta.json"), r.backend.meta_bytes);
    } else {
      EXPECT_EQ(error_of(*got), c.error);
      // The local entry alone is not enough to go on with: without a manifest the job asks for
      // neither metadata nor files.
      EXPECT_EQ(r.backend.server.total_requests(), 0u);
    }
  }
}

TEST(InstallJobTest, MetadataFailures) {
  {
    SCOPED_TRACE("meta.json answers 404");
    InstallRun r;
    r.backend.server.set_fault(r.backend.meta_path(), testing::ServerFault{.status = 404});
    auto got = r.run(r.request(r.backend.key()));
    ASSERT_FALSE(got);
    EXPECT_TRUE(
        error_of(got).starts_with("failed to fetch instance metadata JSON: network request failed "
                                  "while fetching JSON file: "))
        << error_of(got);
    // The metadata names the files, so a job that has none cannot ask for a single one.
    EXPECT_EQ(r.backend.file_requests(), 0u);
    auto sent = r.sent();
    const TaskEntry* meta = sent.last_entry(TaskKind::DownloadingMetadata);
    ASSERT_NE(meta, nullptr);
    EXPECT_FALSE(meta->finished);
    EXPECT_TRUE(sent.java.empty());
    // The directory was made before the metadata was asked for.
    EXPECT_TRUE(fs::is_directory(r.instance("pack")));
  }
  {
    SCOPED_TRACE("meta.json is not instance metadata");
    InstallRun r;
    r.backend.server.serve_file(r.backend.meta_path(), "[1]");
    // The manifest has to pin the SHA-1 of the replaced body. Otherwise the checksum comparison
    // would fail first and the parser would not be tested.
    r.backend.manifest->instances[0].sha1 = sha1_hex_of("[1]");
    auto got = r.run(r.request(r.backend.key()));
    ASSERT_FALSE(got);
    EXPECT_TRUE(error_of(got).starts_with(
        "failed to fetch instance metadata JSON: failed to parse downloaded JSON: "))
        << error_of(got);
  }
  {
    // The document names every file that follows: one the manifest does not
    // pin installs nothing.
    SCOPED_TRACE("meta.json under another SHA-1");
    InstallRun r;
    const std::string pinned = sha1_hex_of("another document");
    // Only the manifest changes; the server still sends the correct, parsable document. What fails
    // is therefore the comparison and nothing else.
    r.backend.manifest->instances[0].sha1 = pinned;
    auto got = r.run(r.request(r.backend.key()));
    ASSERT_FALSE(got);
    // The text gives the SHA-1 expected, the document's address and the SHA-1 it really has, in
    // that order.
    EXPECT_EQ(error_of(got),
              fmt::format("instance metadata does not match its SHA-1 {} (the document at {} has "
                          "{})",
                          pinned, r.backend.server.url(r.backend.meta_path()),
                          sha1_hex_of(r.backend.meta_bytes)));
    EXPECT_EQ(r.backend.file_requests(), 0u);
    // The document must not stay on disk either, or the next sync could take it for the record of
    // a real install.
    EXPECT_FALSE(fs::exists(r.instance("pack") / "meta.json"));
    EXPECT_TRUE(r.sent().java.empty());
  }
  {
    SCOPED_TRACE("the manifest's SHA-1 in capitals");
    InstallRun r;
    std::string upper = sha1_hex_of(r.backend.meta_bytes);
    // std::toupper is undefined for negative values other than EOF, hence the detour through
    // unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    r.backend.manifest->instances[0].sha1 = upper;
    auto got = r.run(r.request(r.backend.key()));
    // Letter case in a hex digest carries no meaning, so the same hash in capitals has to match.
    ASSERT_TRUE(got) << error_of(got);
  }
  {
    SCOPED_TRACE("the stored meta.json cannot be checked");
    InstallRun r;
    fs::create_directories(r.instance("pack"));
    // A link to itself cannot be resolved. The job reports that instead of treating the file as
    // absent, and stops before asking the server for anything.
    fs::create_symlink("meta.json", r.instance("pack") / "meta.json");
    auto got = r.run(r.request(r.backend.key()));
    ASSERT_FALSE(got);
    EXPECT_TRUE(error_of(got).starts_with(
        "failed while checking local files for download: failed while reading local files for "
        "download checks: "))
        << error_of(got);
    EXPECT_EQ(r.backend.server.total_requests(), 0u);
  }
  {
    SCOPED_TRACE("the instance directory cannot be made");
    InstallRun r;
    // write_text() creates the parent directories, so only the last part of the path is in the
    // job's way.
    write_text(r.instance("pack"), "a file where the directory belongs");
    auto got = r.run(r.request(r.backend.key()));
    ASSERT_FALSE(got);
    EXPECT_TRUE(error_of(got).starts_with(
        fmt::format("Failed to create directory {}: ", r.instance("pack").string())))
        << error_of(got);
    EXPECT_TRUE(r.sent().snapshots.empty());
  }
  {
    SCOPED_TRACE("a local instance without readable metadata");
    InstallRun r;
    r.locals.push_back(local("local:mine", "mine", std::nullopt));
    // Launch mode, as a sync of an instance without a source would be refused before its metadata
    // is read.
    auto got = r.run(r.request("local:mine", true));
    ASSERT_FALSE(got);
    EXPECT_TRUE(error_of(got).starts_with(
        "failed to read local instance metadata: failed to read local JSON file: "))
        << error_of(got);
  }
}

TEST(InstallJobTest, FileErrorWinsAndKeepsThePreviousMetadata) {
  InstallRun r;
  auto first = r.run(r.request(r.backend.key()));
  ASSERT_TRUE(first) << error_of(first);
  const std::string old_meta = r.backend.meta_bytes;
  // Makes the following runs updates of this install instead of fresh installs that look for a
  // free directory.
  r.locals.push_back(first->instance);
  (void)r.sent();

  // A new version whose client jar the server does not have.
  r.backend.set_client_record(std::string(40, 'a'), 10);
  // The new metadata itself can be fetched and is valid. The job so gets as far as the file
  // downloads before it fails.
  r.backend.publish();
  for (bool java_fails : {false, true}) {
    SCOPED_TRACE(java_fails ? "files and Java fail" : "files fail");
    auto request = r.request(r.backend.key());
    // With no saved path the Java branch turns to the vendor, whose empty package list makes it
    // fail as well.
    if (java_fails) request.java_path.reset();
    auto got = r.run(std::move(request));
    ASSERT_FALSE(got);
    std::string error = error_of(got);
    EXPECT_EQ(error.find("Java"), std::string::npos) << error;
    EXPECT_NE(error.find("client.jar"), std::string::npos) << error;
    // Still the first version's bytes, although the new metadata was already downloaded when the
    // files failed.
    EXPECT_EQ(read_text(r.instance("pack") / "meta.json"), old_meta);
    auto sent = r.sent();
    // Covers the first pass in particular, where a runtime was found: it is not announced while
    // the files are incomplete.
    EXPECT_TRUE(sent.java.empty());
    // Both branches ran to their end.
    const TaskEntry* java = sent.last_entry(TaskKind::CheckingJava);
    ASSERT_NE(java, nullptr);
    // An entry finished beside a failed job shows that the file error did not cut the Java check
    // short.
    EXPECT_EQ(java->finished, !java_fails);
    if (java_fails) {
      EXPECT_EQ(r.vendor.request_count(kPackages), 1u);
    }
  }

  // With the files in place again, the Java step's own error ends the job.
  r.backend.set_client_jar("client jar of pack");
  r.backend.publish();
  auto request = r.request(r.backend.key());
  request.java_path.reset();
  auto got = r.run(std::move(request));
  ASSERT_FALSE(got);
  // The vendor was reached and answered "[]", so this is the text for an empty list and not a
  // network error.
  EXPECT_EQ(error_of(got), "no Java versions available");
  EXPECT_EQ(read_text(r.instance("pack") / "meta.json"), old_meta);
  EXPECT_TRUE(r.sent().java.empty());
}

// The text of a failed install is the notice's and the instance's details:
// with the Java vendor out of reach, it names each cause once.
TEST(InstallJobTest, AFailureIsReportedWithEachCauseOnce) {
  InstallRun r;
  // A local port that refuses connections, so the vendor request fails at once without depending
  // on an outside network.
  testing::ClosedPort closed;
  auto request = r.request(r.backend.key());
  request.java_path.reset();
  const std::string vendor = fmt::format("http://127.0.0.1:{}/", closed.port());
  testing::edit_shared(request.services,
                       [&](JobServices& s) { s.java.vendor_base_url = *Url::parse(vendor); });
  auto got = r.run(std::move(request));
  ASSERT_FALSE(got);
  (void)r.sent();

  // The events of the run were drained just before, so the next one on the channel has to be the
  // JobFinished sent here.
  send_job_finished(r.jobs.first, r.backend.key(), OpId{}, std::move(got));
  auto event = r.jobs.second.try_receive();
  ASSERT_TRUE(event.value);
  const auto* finished = std::get_if<job_event::JobFinished>(&*event.value);
  ASSERT_NE(finished, nullptr);
  // The result holds either an outcome or a text. The text is the failure, already formatted for
  // display.
  const auto* text = std::get_if<SharedText>(&finished->result);
  ASSERT_NE(text, nullptr);
  // {0} is the port and {1} the vendor's base, which ends in a slash, so the path after it starts
  // without one. Comparing the whole string catches a cause that is repeated.
  EXPECT_EQ(**text, fmt::format("network request failed while downloading Java: could not connect "
                                "to 127.0.0.1 port {0} for url ({1}metadata/v1/zulu/packages/)",
                                closed.port(), vendor));
}

TEST(InstallJobTest, TableLibrariesOfARecordWithoutOverridesComeFromTheLibraryServerGiven) {
  InstallRun r;
  // The record leaves 1.20.1's LWJGL to the built-in set.
  r.backend.metadata.overrides_applied = false;
  r.backend.publish();
  auto request = r.request(r.backend.key());
  testing::edit_shared(request.services, [&](JobServices& s) {
    // The base replaces the default for libraries that the built-in set names. Served from the
    // loopback server, it makes the requested paths visible.
    s.endpoints.library_base = r.backend.server.url_of("/libraries/");
  });
  auto got = r.run(std::move(request));
  // The set's jars are not served here: the install fails after asking for
  // them below the base given.
  ASSERT_FALSE(got);
  // The error carries the URL that failed, which shows where the job looked for the jar.
  EXPECT_NE(error_of(got).find("/libraries/org/lwjgl/"), std::string::npos) << error_of(got);
  bool asked = false;
  for (const auto& seen : r.backend.server.requests()) {
    asked = asked || seen.path.starts_with("/libraries/org/lwjgl/");
  }
  // Checks the server's side as well: the error text alone would not prove that a request arrived
  // there.
  EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace korvel
