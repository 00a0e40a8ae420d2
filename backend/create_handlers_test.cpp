// The create and retry handlers over a state of their own with the
// creation replaced.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <memory>

#include "backend/backend_handlers.hpp"
#include "backend/create_handlers.hpp"
#include "backend/inline_commands.hpp"
#include "backend/install_handlers.hpp"
#include "backend/operations.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/backend/create_world.hpp"
#include "testing/backend/pack_state.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/paths.hpp"
#include "utils/uuid.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::ops_field;
namespace bc = backend_command;
using namespace std::chrono_literals;
using testing::write_text;
using World = testing::CreateWorld;
using testing::notices;
using testing::state_is_empty;

// Runs each refused input against a fresh world and checks the single notice, the empty state and
// that no creation was started.
TEST(CreateLocalHandlerTest, RefusalsLeaveNoTrace) {
  struct Case {
    std::string name;
    LoaderKind loader;
    std::optional<std::string> loader_version;
    std::string notice;
  };
  // The second row breaks both rules, an empty name and a missing Forge version; the name is
  // checked first, so only its notice is expected. The third row shows that a blank version counts
  // as missing.
  const Case cases[] = {
      {" \t ", LoaderKind::Vanilla, std::nullopt, "Instance name cannot be empty"},
      {"", LoaderKind::Forge, std::nullopt, "Instance name cannot be empty"},
      {"Pack", LoaderKind::Forge, "   ", "Loader version is required for Forge and NeoForge"},
      {"Pack", LoaderKind::NeoForge, std::nullopt,
       "Loader version is required for Forge and NeoForge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice + " / " + c.name);
    World w;
    w.create(c.name, "1.20.1", c.loader, c.loader_version);
    EXPECT_EQ(notices(w.ui_events()), (std::vector<std::pair<std::string, NotificationSeverity>>{
                                          {c.notice, NotificationSeverity::Error}}));
    EXPECT_TRUE(state_is_empty(w.state));
    EXPECT_TRUE(w.finished().empty());
    // The replaced creation notes each job it is given, so an empty list means it was never
    // called.
    EXPECT_TRUE(w.creations->jobs.empty());
  }
}

// Checks the record right after the command, before the job has run, then the job's single report
// and the parameters the creation received.
TEST(CreateLocalHandlerTest, AnAcceptedCreationIsRecordedAndItsJobReportsOnce) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the creation fails" : "the creation succeeds");
    World w;
    if (fails) w.creations->failure = "generation failed";
    // Vanilla with a loader version is accepted; the versions stay as sent.
    w.create("  My Pack ", " 1.20.1 ", LoaderKind::Vanilla, " 0.15.0 ");
    EXPECT_TRUE(w.ui_events().empty());

    ASSERT_EQ(ops_field(w.state, &InstanceOps::running).size(), 1u);
    // The key is random, so it is read from the one running operation.
    const std::string key = ops_field(w.state, &InstanceOps::running).begin()->first;
    // "local:" and a version-4 UUID in its hyphenated lower-case form.
    ASSERT_TRUE(key.starts_with("local:")) << key;
    // Drops the six characters of "local:".
    const auto uuid = Uuid::parse(key.substr(6));
    ASSERT_TRUE(uuid) << key;
    // Writing the parsed value out again gives the same text only if the key already had the
    // standard form.
    EXPECT_EQ(uuid->to_string(), key.substr(6));
    EXPECT_EQ(uuid->version(), 4);
    const RunningOp& op = *w.state.ops.running(key);
    EXPECT_EQ(op.kind, RunningOpKind::Install);
    EXPECT_NE(op.id, 0u);
    // The list is there but has no tasks: it was taken when the creation was started, before the
    // job could add one.
    EXPECT_TRUE(op.tasks && op.tasks->empty());
    EXPECT_TRUE(op.job);
    EXPECT_FALSE(op.stop);
    EXPECT_EQ(ops_field(w.state, &InstanceOps::local_create).at(key), "my-pack");
    const LocalCreateRequest& stored = *w.state.ops.find(key)->create_request;
    EXPECT_EQ(stored.instance_id, "my-pack");
    // The spaces are still there: unlike the name, the versions are not trimmed.
    EXPECT_EQ(stored.game_version, " 1.20.1 ");
    EXPECT_EQ(stored.loader_version, " 0.15.0 ");
    EXPECT_EQ(stored.loader, LoaderKind::Vanilla);
    EXPECT_EQ(ops_field(w.state, &InstanceOps::launch_after_install).at(key), true);

    // Runs the spawned jobs and collects their reports. The state is not changed by these, as no
    // `job_finished` is called here.
    auto finished = w.finished();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].key, key);
    EXPECT_EQ(finished[0].op, op.id);
    EXPECT_FALSE(finished[0].during_launch);
    if (fails) {
      // A failure arrives as shared text in the result, a success as an `InstallOutcome`.
      auto* text = std::get_if<SharedText>(&finished[0].result);
      ASSERT_TRUE(text);
      EXPECT_EQ(**text, "generation failed");
    } else {
      ASSERT_TRUE(std::holds_alternative<InstallOutcome>(finished[0].result));
    }
    ASSERT_EQ(w.creations->jobs.size(), 1u);
    const LocalCreateJob& job = w.creations->jobs[0];
    EXPECT_EQ(job.handle, key);
    EXPECT_EQ(job.instance_id, "my-pack");
    EXPECT_EQ(job.game_version, " 1.20.1 ");
    EXPECT_EQ(job.loader_version, " 0.15.0 ");
    EXPECT_EQ(job.data_dir, w.dir.path());
    EXPECT_EQ(job.tasks.key(), key);
    // The task reporter, the running operation and the final report carry one and the same id.
    EXPECT_EQ(job.tasks.op(), op.id);
    EXPECT_EQ(job.endpoints.version_manifest, testing::closed_endpoints().version_manifest);
    EXPECT_EQ(job.java_places.vendor_base_url.as_str(), "http://127.0.0.1:9/");
  }
}

// Each row lets something else hold "pack" before "Pack" is created; the first row, with nothing
// in the way, shows the name without a suffix.
TEST(CreateLocalHandlerTest, TheIdAvoidsEveryDirectoryInUse) {
  struct Case {
    std::string name;
    std::function<void(BackendState&)> setup;
    std::string id;
  };
  auto manifest_with = [](std::string id) {
    auto m = std::make_shared<InstanceManifest>();
    InstanceManifestEntry e;
    e.id = std::move(id);
    m->instances.push_back(std::move(e));
    return m;
  };
  const Case cases[] = {
      {"nothing", [](BackendState&) {}, "pack"},
      {"a local record",
       [](BackendState& s) {
         LocalInstance r;
         r.handle = InstanceHandle("local:other");
         r.id = "pack";
         s.storage.instances.push_back(r);
       },
       "pack-2"},
      {"a catalog entry whose last fetch failed",
       [&](BackendState& s) {
         CatalogState c;
         c.manifest = manifest_with("pack");
         // The manifest is still held after a failed fetch, and its ids count whatever the status
         // says.
         c.status = CatalogStatus::Failed;
         s.catalogs["https://packs.example/m.json"] = c;
       },
       "pack-2"},
      {"a creation in progress", [](BackendState& s) { s.ops["local:a"].local_create = "pack"; },
       "pack-2"},
      {"a stored request",
       [](BackendState& s) {
         s.ops["local:b"].create_request = LocalCreateRequest{"pack", "1.20.1", {}, {}};
       },
       "pack-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    c.setup(w.state);
    w.create("Pack");
    std::string created;
    // The setup may have left a `local_create` of its own, as the row with "local:a" does. Only
    // the creation just started has a running operation, which tells the two apart.
    for (const auto& [key, id] : ops_field(w.state, &InstanceOps::local_create)) {
      if (ops_field(w.state, &InstanceOps::running).count(key)) created = id;
    }
    EXPECT_EQ(created, c.id);
  }

  // Two creations of one name, both still running: two directories.
  World w;
  w.create("Pack");
  w.create("Pack");
  // The checks below need the keys in the order of creation; the keys themselves are random and
  // say nothing about it.
  auto keys = w.creating_keys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_EQ(ops_field(w.state, &InstanceOps::local_create).at(keys[0]), "pack");
  EXPECT_EQ(ops_field(w.state, &InstanceOps::local_create).at(keys[1]), "pack-2");
  EXPECT_NE(ops_field(w.state, &InstanceOps::running).at(keys[0]).id,
            ops_field(w.state, &InstanceOps::running).at(keys[1]).id);
}

// The other direction: a catalog instance must avoid directories claimed by local creations, both
// one in progress and one that waits for a retry.
TEST(CreateLocalHandlerTest, ACatalogInstanceKeepsClearOfCreationsInProgress) {
  World w;
  w.state.ops["local:running"].local_create = "pack";
  // With "pack" held by the line above and "pack-2" by this request, the catalog instance "pack"
  // has to become "pack-3".
  w.state.ops["local:failed"].create_request = LocalCreateRequest{"pack-2", "1.20.1", {}, {}};
  auto manifest = std::make_shared<InstanceManifest>();
  InstanceManifestEntry entry;
  entry.id = "pack";
  manifest->instances.push_back(entry);
  CatalogState catalog;
  catalog.manifest = manifest;
  catalog.status = CatalogStatus::Loaded;
  const std::string url = "https://packs.example/m.json";
  w.state.catalogs[url] = catalog;

  // What an install of it is given to choose from.
  auto c = w.ctx();
  InstallRequest request =
      install_request(c, remote_instance_handle(url, "pack"), {}, TaskReporter("", JobSender()));
  std::vector<std::string> reserved = request.loop->reserved_ids;
  // Sorted, as the order of the reserved names is not what is checked.
  std::sort(reserved.begin(), reserved.end());
  EXPECT_EQ(reserved, (std::vector<std::string>{"pack", "pack-2"}));

  // The pending record made for it when the loop needs one.
  auto record = block_on(find_instance_entry(w.state, remote_instance_handle(url, "pack")));
  ASSERT_TRUE(record) << record.error().display();
  // The first free name after the two that are held.
  EXPECT_EQ(record->id, "pack-3");

  // A creation in progress is found under its key, in its own directory,
  // and is not stored.
  auto creating = block_on(find_instance_entry(w.state, "local:running"));
  ASSERT_TRUE(creating) << creating.error().display();
  EXPECT_EQ(creating->id, "pack");
  // The one record is the pending one made for the catalog instance; the lookup of the creation in
  // progress added none.
  EXPECT_EQ(w.state.storage.instances.size(), 1u);
}

// Follows the name "pack" from a cancelled creation through the wait for its removal until it can
// be used again.
TEST(CreateLocalHandlerTest, ANameIsNotGivenAgainWhileTheCancelledCreationsFilesAreRemoved) {
  World w;
  w.create("Pack");
  const std::string first = w.creating_keys().at(0);
  ASSERT_EQ(ops_field(w.state, &InstanceOps::local_create).at(first), "pack");
  // Cancelling takes the creation out of the state, puts "pack" among the directories being
  // removed and spawns the removal.
  w.cancel(first);
  // The removal is spawned but has not run: the name is still its own.
  w.create("Pack");
  // Again the only creation in progress, since the first was cancelled; this is why index 0 now
  // gives the new key.
  const std::string second = w.creating_keys().at(0);
  ASSERT_NE(second, first);
  EXPECT_EQ(ops_field(w.state, &InstanceOps::local_create).at(second), "pack-2");
  // A catalog instance of that name neither gets it meanwhile.
  w.state.catalogs["https://packs.example/m.json"].manifest = [] {
    auto m = std::make_shared<InstanceManifest>();
    InstanceManifestEntry e;
    e.id = "pack";
    m->instances.push_back(e);
    return m;
  }();
  const std::string remote = remote_instance_handle("https://packs.example/m.json", "pack");
  auto entry = block_on(find_instance_entry(w.state, remote));
  ASSERT_TRUE(entry) << entry.error().display();
  // "pack" is being removed and "pack-2" belongs to the second creation, so the next free name is
  // "pack-3".
  EXPECT_EQ(entry->id, "pack-3");
  auto reserved = reserved_instance_dirs(w.state);
  // An install that chooses its own directory is told to avoid "pack" as well while the removal is
  // pending.
  EXPECT_NE(std::find(reserved.begin(), reserved.end(), "pack"), reserved.end());

  // The removal takes the cancelled directory only; the new creation's
  // files stay, and the name is free again.
  write_text(instance_dir(w.dir.path(), "pack") / "minecraft/options.txt", "old");
  // Runs the waiting jobs, which here are the removal of "pack" and the second creation, which
  // writes into "pack-2".
  w.finished();
  EXPECT_FALSE(fs::exists(instance_dir(w.dir.path(), "pack")));
  EXPECT_TRUE(fs::exists(instance_dir(w.dir.path(), "pack-2") / "minecraft/options.txt"));
  // The removal has given its name back at its end.
  EXPECT_TRUE(w.state.removing_dirs->names().empty());
  // The catalog entry "pack" would claim the name by itself, so it has to go before the name can
  // be free.
  w.state.catalogs.clear();
  w.create("Pack");
  std::string third;
  for (const auto& [key, id] : ops_field(w.state, &InstanceOps::local_create)) {
    // The second creation is still listed, because its report was not applied to the state; the
    // other key is the third one.
    if (key != second) third = id;
  }
  EXPECT_EQ(third, "pack");
}

// Checks that the directory is fixed when the install is handled, kept clear of others while it
// runs, and let go both when it finishes and when it is cancelled.
TEST(CreateLocalHandlerTest, ACatalogInstallHoldsTheDirectoryItWasGivenUntilItEnds) {
  const std::string url = "https://packs.example/m.json";
  const std::string key = remote_instance_handle(url, "pack");
  // A local record already uses "pack", the id of the catalog entry too, so the install has to be
  // given "pack-2".
  auto catalog_world = [&](World& w) {
    LocalInstance other;
    other.handle = InstanceHandle("local:other");
    other.id = "pack";
    w.state.storage.instances.push_back(other);
    auto m = std::make_shared<InstanceManifest>();
    InstanceManifestEntry e;
    e.id = "pack";
    m->instances.push_back(e);
    w.state.catalogs[url].manifest = m;
    w.state.catalogs[url].status = CatalogStatus::Loaded;
  };
  // The flow records what it was given and installs there.
  auto given = std::make_shared<std::vector<InstallRequest>>();
  // Stands in for the real install: it keeps the request and returns an installed record in the
  // chosen directory. The list is shared, since the flow may be copied and the test still has to
  // read it.
  auto install_where_given =
      [given](InstallRequest request) -> Task<Result<InstallOutcome, GeneralError>> {
    given->push_back(request);
    LocalInstance record;
    record.handle = InstanceHandle(request.instance_key);
    record.id = request.options.chosen_id.value_or("<none>");
    record.state = LocalInstanceState::Installed;
    co_return InstallOutcome{record, {}};
  };
  struct Case {
    std::string name;
    // How the install ends: run to its end, or cancelled.
    bool cancelled;
  };
  for (const Case& c : {Case{"finished", false}, Case{"cancelled", true}}) {
    SCOPED_TRACE(c.name);
    // The list is shared by both cases, so the requests of the one before are dropped.
    given->clear();
    World w;
    catalog_world(w);
    w.handlers.install_flow = install_where_given;
    auto ctx = w.ctx();
    w.handlers.handle_install(ctx, bc::Install{key, static_cast<InstallMode>(2), false});
    // Already set although the install job has not run yet.
    EXPECT_EQ(ops_field(w.state, &InstanceOps::install_dir).at(key), "pack-2");

    // While it runs: a creation of the same name and the settings of the
    // instance go elsewhere and to that directory.
    w.create("Pack");
    // There is one entry to find here: the catalog install holds its directory in `install_dir`
    // and not in `local_create`.
    std::string created;
    for (const auto& [k, id] : ops_field(w.state, &InstanceOps::local_create)) created = id;
    // "pack" belongs to the local record and "pack-2" to the running install.
    EXPECT_EQ(created, "pack-3");
    auto entry = block_on(find_instance_entry(w.state, key));
    ASSERT_TRUE(entry) << entry.error().display();
    // Looking the instance up during the install gives the directory being installed to, not
    // another new name.
    EXPECT_EQ(entry->id, "pack-2");

    if (c.cancelled) {
      w.cancel(key);
      // Cancelling frees the directory at once, without waiting for a report from the job.
      EXPECT_TRUE(ops_field(w.state, &InstanceOps::install_dir).empty());
      continue;
    }
    auto finished = w.finished();
    // The local creation goes through its own flow, so the install flow was called once.
    ASSERT_EQ(given->size(), 1u);
    EXPECT_EQ((*given)[0].options.chosen_id, "pack-2");
    for (auto& f : finished) {
      // The reports include that of the local creation; only the one of the catalog install is
      // applied to the state.
      if (f.key == key) block_on(job_finished(ctx, w.handlers, std::move(f)));
    }
    // Applying the report ends the hold on the directory; from here the saved record below is what
    // names "pack-2".
    EXPECT_TRUE(ops_field(w.state, &InstanceOps::install_dir).empty());
    const auto& list = w.state.storage.instances;
    auto saved = std::find_if(list.begin(), list.end(),
                              [&](const LocalInstance& i) { return i.handle.text() == key; });
    ASSERT_NE(saved, list.end());
    EXPECT_EQ(saved->id, "pack-2");
    EXPECT_EQ(saved->state, LocalInstanceState::Installed);
  }

  // A key with a record, or no valid catalog entry, is left to the job.
  World w;
  catalog_world(w);
  // This key already has a stored record, so no directory is chosen for it; the next line asks for
  // an id the manifest does not have.
  EXPECT_EQ(catalog_install_dir(w.state, "local:other"), std::nullopt);
  EXPECT_EQ(catalog_install_dir(w.state, remote_instance_handle(url, "absent")), std::nullopt);
}

// Covers a retry that is accepted, a second one while the first still runs, and one for a key with
// nothing stored.
TEST(RetryLocalCreateHandlerTest, ARetryRunsTheStoredRequestUnderItsKeyAgain) {
  World w;
  const std::string key = w.failed_creation("pack");
  // The same name would give another id now.
  LocalInstance record;
  record.handle = InstanceHandle("local:other");
  record.id = "pack";
  // Another instance now holds "pack", so an id chosen afresh would come out different; the retry
  // must keep to the stored one.
  w.state.storage.instances.push_back(record);
  // Set to a known value so that the id of the retry can be foretold: the next one is 42.
  w.state.last_op_id = 41;

  w.retry(key);
  EXPECT_TRUE(w.ui_events().empty());
  ASSERT_EQ(ops_field(w.state, &InstanceOps::running).count(key), 1u);
  EXPECT_EQ(ops_field(w.state, &InstanceOps::running).at(key).kind, RunningOpKind::Install);
  const OpId op = ops_field(w.state, &InstanceOps::running).at(key).id;
  EXPECT_EQ(op, 42u);
  EXPECT_EQ(ops_field(w.state, &InstanceOps::local_create).at(key), "pack");
  // The request stays stored during the retry, so a further failure can be retried again.
  EXPECT_EQ(ops_field(w.state, &InstanceOps::create_request).count(key), 1u);
  // The error of the failed attempt is cleared as soon as the retry starts.
  EXPECT_EQ(ops_field(w.state, &InstanceOps::install_error).count(key), 0u);
  EXPECT_EQ(ops_field(w.state, &InstanceOps::launch_after_install).at(key), true);

  // Busy while it runs: nothing else starts.
  w.retry(key);
  EXPECT_EQ(notices(w.ui_events()),
            (std::vector<std::pair<std::string, NotificationSeverity>>{
                {"Install is already running", NotificationSeverity::Info}}));
  // The same id as before: the refused retry did not replace the running operation.
  EXPECT_EQ(ops_field(w.state, &InstanceOps::running).at(key).id, op);

  auto finished = w.finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].op, op);
  // One job reached the creation, so the refused retry spawned none.
  ASSERT_EQ(w.creations->jobs.size(), 1u);
  EXPECT_EQ(w.creations->jobs[0].handle, key);
  EXPECT_EQ(w.creations->jobs[0].instance_id, "pack");
  EXPECT_EQ(w.creations->jobs[0].game_version, "1.20.1");

  // Nothing stored under a key: refused with the install failure notice.
  World none;
  none.retry("local:unknown");
  EXPECT_EQ(
      notices(none.ui_events()),
      (std::vector<std::pair<std::string, NotificationSeverity>>{
          {"Install failed: no stored create parameters for retry", NotificationSeverity::Error}}));
  // The handler looks the key up without creating an entry, so an unknown key leaves the state
  // empty.
  EXPECT_TRUE(state_is_empty(none.state));
}

}  // namespace
}  // namespace korvel
