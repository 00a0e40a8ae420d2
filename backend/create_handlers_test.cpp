// The create, retry and cancel handlers over a state of their own with the
// creation replaced, and one creation end to end through a running backend.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <regex>

#include "backend/backend_handlers.hpp"
#include "backend/create_handlers.hpp"
#include "backend/inline_commands.hpp"
#include "backend/install_handlers.hpp"
#include "backend/operations.hpp"
#include "generate/instance.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/backend/pack_state.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/vanilla_vendor.hpp"
#include "utils/file_check.hpp"
#include "utils/paths.hpp"
#include "utils/uuid.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::ops_field;
namespace bc = backend_command;
using namespace std::chrono_literals;
using testing::write_text;

// What the replaced creation was given, and how it answers.
struct Creations {
  std::vector<LocalCreateJob> jobs;
  std::optional<std::string> failure;
};

struct World : testing::HandlerState {
  std::shared_ptr<Creations> creations = std::make_shared<Creations>();

  World() {
    state.storage.data_dir = dir.path();
    // Makes the directory as the real creation does, then answers.
    handlers.create_local =
        [creations = creations](LocalCreateJob job) -> Task<Result<InstallOutcome, GeneralError>> {
      creations->jobs.push_back(job);
      write_text(instance_dir(job.data_dir, job.instance_id) / "minecraft/options.txt", "x");
      if (creations->failure) co_return Err(general_error_msg(*creations->failure));
      LocalInstance created;
      created.handle = InstanceHandle(job.handle);
      created.id = job.instance_id;
      co_return InstallOutcome{created, {}};
    };
  }
  void create(std::string name, std::string game = "1.20.1",
              LoaderKind loader = LoaderKind::Vanilla,
              std::optional<std::string> loader_version = std::nullopt) {
    auto c = ctx();
    handlers.handle_create_local(c, bc::CreateLocalInstance{std::move(name), std::move(game),
                                                            loader, std::move(loader_version)});
  }
  void retry(const std::string& key) {
    auto c = ctx();
    handlers.handle_retry_local_create(c, key);
  }
  void cancel(const std::string& key) {
    auto c = ctx();
    handlers.handle_cancel_operation(c, key);
  }
  // The keys of the creations started, in the order they were started.
  std::vector<std::string> creating_keys() const {
    std::vector<std::pair<OpId, std::string>> ops;
    for (const auto& [key, op] : ops_field(state, &InstanceOps::running))
      ops.push_back({op.id, key});
    std::sort(ops.begin(), ops.end());
    std::vector<std::string> keys;
    for (auto& [id, key] : ops) keys.push_back(key);
    return keys;
  }
  // A creation whose run failed: what the loop keeps of it.
  std::string failed_creation(const std::string& id) {
    std::string key = "local:" + Uuid::new_v4().to_string();
    state.ops[key].local_create = id;
    state.ops[key].create_request =
        LocalCreateRequest{id, "1.20.1", std::nullopt, LoaderKind::Vanilla};
    state.ops[key].install_error = share_text("sync failed");
    write_text(instance_dir(state.data_dir, id) / "minecraft/options.txt", "x");
    return key;
  }
};

std::vector<std::pair<std::string, NotificationSeverity>> notices(
    const std::vector<BackendEvent>& events) {
  std::vector<std::pair<std::string, NotificationSeverity>> out;
  for (const auto& e : events) {
    if (auto* n = std::get_if<backend_event::Notice>(&e)) out.push_back({*n->message, n->severity});
  }
  return out;
}

bool state_is_empty(const BackendState& s) {
  return ops_field(s, &InstanceOps::running).empty() &&
         ops_field(s, &InstanceOps::local_create).empty() &&
         ops_field(s, &InstanceOps::create_request).empty() &&
         ops_field(s, &InstanceOps::install_error).empty() &&
         ops_field(s, &InstanceOps::launch_after_install).empty();
}

TEST(CreateLocalHandlerTest, RefusalsLeaveNoTrace) {
  struct Case {
    std::string name;
    LoaderKind loader;
    std::optional<std::string> loader_version;
    std::string notice;
  };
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
    EXPECT_TRUE(w.creations->jobs.empty());
  }
}

TEST(CreateLocalHandlerTest, AnAcceptedCreationIsRecordedAndItsJobReportsOnce) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the creation fails" : "the creation succeeds");
    World w;
    if (fails) w.creations->failure = "generation failed";
    // Vanilla with a loader version is accepted; the versions stay as sent.
    w.create("  My Pack ", " 1.20.1 ", LoaderKind::Vanilla, " 0.15.0 ");
    EXPECT_TRUE(w.ui_events().empty());

    ASSERT_EQ(ops_field(w.state, &InstanceOps::running).size(), 1u);
    const std::string key = ops_field(w.state, &InstanceOps::running).begin()->first;
    EXPECT_TRUE(
        std::regex_match(key, std::regex("local:[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}")))
        << key;
    EXPECT_EQ(Uuid::parse(key.substr(6))->version(), 4);
    const RunningOp& op = *w.state.ops.running(key);
    EXPECT_EQ(op.kind, RunningOpKind::Install);
    EXPECT_NE(op.id, 0u);
    EXPECT_TRUE(op.tasks && op.tasks->empty());
    EXPECT_TRUE(op.job);
    EXPECT_FALSE(op.stop);
    EXPECT_EQ(ops_field(w.state, &InstanceOps::local_create).at(key), "my-pack");
    const LocalCreateRequest& stored = *w.state.ops.find(key)->create_request;
    EXPECT_EQ(stored.instance_id, "my-pack");
    EXPECT_EQ(stored.game_version, " 1.20.1 ");
    EXPECT_EQ(stored.loader_version, " 0.15.0 ");
    EXPECT_EQ(stored.loader, LoaderKind::Vanilla);
    EXPECT_EQ(ops_field(w.state, &InstanceOps::launch_after_install).at(key), true);

    auto finished = w.finished();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].key, key);
    EXPECT_EQ(finished[0].op, op.id);
    EXPECT_FALSE(finished[0].during_launch);
    if (fails) {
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
    EXPECT_EQ(job.tasks.op(), op.id);
    EXPECT_EQ(job.endpoints.version_manifest, testing::closed_endpoints().version_manifest);
    EXPECT_EQ(job.java_places.vendor_base_url.as_str(), "http://127.0.0.1:9/");
  }
}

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
    for (const auto& [key, id] : ops_field(w.state, &InstanceOps::local_create)) {
      if (ops_field(w.state, &InstanceOps::running).count(key)) created = id;
    }
    EXPECT_EQ(created, c.id);
  }

  // Two creations of one name, both still running: two directories.
  World w;
  w.create("Pack");
  w.create("Pack");
  auto keys = w.creating_keys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_EQ(ops_field(w.state, &InstanceOps::local_create).at(keys[0]), "pack");
  EXPECT_EQ(ops_field(w.state, &InstanceOps::local_create).at(keys[1]), "pack-2");
  EXPECT_NE(ops_field(w.state, &InstanceOps::running).at(keys[0]).id,
            ops_field(w.state, &InstanceOps::running).at(keys[1]).id);
}

TEST(CreateLocalHandlerTest, ACatalogInstanceKeepsClearOfCreationsInProgress) {
  World w;
  w.state.ops["local:running"].local_create = "pack";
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
  std::sort(reserved.begin(), reserved.end());
  EXPECT_EQ(reserved, (std::vector<std::string>{"pack", "pack-2"}));

  // The pending record made for it when the loop needs one.
  auto record = block_on(find_instance_entry(w.state, remote_instance_handle(url, "pack")));
  ASSERT_TRUE(record) << record.error().display();
  EXPECT_EQ(record->id, "pack-3");

  // A creation in progress is found under its key, in its own directory,
  // and is not stored.
  auto creating = block_on(find_instance_entry(w.state, "local:running"));
  ASSERT_TRUE(creating) << creating.error().display();
  EXPECT_EQ(creating->id, "pack");
  EXPECT_EQ(w.state.storage.instances.size(), 1u);
}

TEST(CreateLocalHandlerTest, ANameIsNotGivenAgainWhileTheCancelledCreationsFilesAreRemoved) {
  World w;
  w.create("Pack");
  const std::string first = w.creating_keys().at(0);
  ASSERT_EQ(ops_field(w.state, &InstanceOps::local_create).at(first), "pack");
  w.cancel(first);
  // The removal is spawned but has not run: the name is still its own.
  w.create("Pack");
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
  EXPECT_EQ(entry->id, "pack-3");
  auto reserved = reserved_instance_dirs(w.state);
  EXPECT_NE(std::find(reserved.begin(), reserved.end(), "pack"), reserved.end());

  // The removal takes the cancelled directory only; the new creation's
  // files stay, and the name is free again.
  write_text(instance_dir(w.dir.path(), "pack") / "minecraft/options.txt", "old");
  w.finished();
  EXPECT_FALSE(fs::exists(instance_dir(w.dir.path(), "pack")));
  EXPECT_TRUE(fs::exists(instance_dir(w.dir.path(), "pack-2") / "minecraft/options.txt"));
  EXPECT_TRUE(w.state.removing_dirs->names().empty());
  w.state.catalogs.clear();
  w.create("Pack");
  std::string third;
  for (const auto& [key, id] : ops_field(w.state, &InstanceOps::local_create)) {
    if (key != second) third = id;
  }
  EXPECT_EQ(third, "pack");
}

TEST(CreateLocalHandlerTest, ACatalogInstallHoldsTheDirectoryItWasGivenUntilItEnds) {
  const std::string url = "https://packs.example/m.json";
  const std::string key = remote_instance_handle(url, "pack");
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
    given->clear();
    World w;
    catalog_world(w);
    w.handlers.install_flow = install_where_given;
    auto ctx = w.ctx();
    w.handlers.handle_install(ctx, bc::Install{key, static_cast<InstallMode>(2), false});
    EXPECT_EQ(ops_field(w.state, &InstanceOps::install_dir).at(key), "pack-2");

    // While it runs: a creation of the same name and the settings of the
    // instance go elsewhere and to that directory.
    w.create("Pack");
    std::string created;
    for (const auto& [k, id] : ops_field(w.state, &InstanceOps::local_create)) created = id;
    EXPECT_EQ(created, "pack-3");
    auto entry = block_on(find_instance_entry(w.state, key));
    ASSERT_TRUE(entry) << entry.error().display();
    EXPECT_EQ(entry->id, "pack-2");

    if (c.cancelled) {
      w.cancel(key);
      EXPECT_TRUE(ops_field(w.state, &InstanceOps::install_dir).empty());
      continue;
    }
    auto finished = w.finished();
    ASSERT_EQ(given->size(), 1u);
    EXPECT_EQ((*given)[0].options.chosen_id, "pack-2");
    for (auto& f : finished) {
      if (f.key == key) block_on(job_finished(ctx, w.handlers, std::move(f)));
    }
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
  EXPECT_EQ(catalog_install_dir(w.state, "local:other"), std::nullopt);
  EXPECT_EQ(catalog_install_dir(w.state, remote_instance_handle(url, "absent")), std::nullopt);
}

TEST(RetryLocalCreateHandlerTest, ARetryRunsTheStoredRequestUnderItsKeyAgain) {
  World w;
  const std::string key = w.failed_creation("pack");
  // The same name would give another id now.
  LocalInstance record;
  record.handle = InstanceHandle("local:other");
  record.id = "pack";
  w.state.storage.instances.push_back(record);
  w.state.last_op_id = 41;

  w.retry(key);
  EXPECT_TRUE(w.ui_events().empty());
  ASSERT_EQ(ops_field(w.state, &InstanceOps::running).count(key), 1u);
  EXPECT_EQ(ops_field(w.state, &InstanceOps::running).at(key).kind, RunningOpKind::Install);
  const OpId op = ops_field(w.state, &InstanceOps::running).at(key).id;
  EXPECT_EQ(op, 42u);
  EXPECT_EQ(ops_field(w.state, &InstanceOps::local_create).at(key), "pack");
  EXPECT_EQ(ops_field(w.state, &InstanceOps::create_request).count(key), 1u);
  EXPECT_EQ(ops_field(w.state, &InstanceOps::install_error).count(key), 0u);
  EXPECT_EQ(ops_field(w.state, &InstanceOps::launch_after_install).at(key), true);

  // Busy while it runs: nothing else starts.
  w.retry(key);
  EXPECT_EQ(notices(w.ui_events()),
            (std::vector<std::pair<std::string, NotificationSeverity>>{
                {"Install is already running", NotificationSeverity::Info}}));
  EXPECT_EQ(ops_field(w.state, &InstanceOps::running).at(key).id, op);

  auto finished = w.finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].op, op);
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
  EXPECT_TRUE(state_is_empty(none.state));
}

TEST(CancelOperationHandlerTest, WhatACancelEndsAndWhatItLeaves) {
  struct Case {
    std::string name;
    // Returns the key to cancel.
    std::function<std::string(World&, std::shared_ptr<testing::FakeJob::Flags>)> setup;
    bool published;
    bool op_kept;
    bool aborted;
    // The key's entries in the creation maps, the failure texts and the
    // launch-after-install flags after the cancel.
    size_t entries_left;
    bool dir_kept;
  };
  auto running = [](World& w, const std::string& key, RunningOpKind kind,
                    std::shared_ptr<testing::FakeJob::Flags> flags) {
    RunningOp op;
    op.kind = kind;
    op.id = 7;
    op.job = std::make_shared<testing::FakeJob>(flags);
    w.state.ops[key].running = std::move(op);
  };
  const Case cases[] = {
      {"the game runs",
       [&](World& w, auto flags) {
         std::string key = w.failed_creation("pack");
         running(w, key, RunningOpKind::GameRunning, flags);
         return key;
       },
       false, true, false, 3, true},
      {"a launch",
       [&](World& w, auto flags) {
         std::string key = w.failed_creation("pack");
         running(w, key, RunningOpKind::Launch, flags);
         return key;
       },
       true, false, true, 3, true},
      {"a running creation",
       [&](World& w, auto flags) {
         std::string key = w.failed_creation("pack");
         running(w, key, RunningOpKind::Install, flags);
         w.state.ops[key].launch_after_install = true;
         return key;
       },
       true, false, true, 0, false},
      {"a failed creation", [](World& w, auto) { return w.failed_creation("pack"); }, true, false,
       false, 0, false},
      {"a failed creation known only by its stored request",
       [](World& w, auto) {
         std::string key = w.failed_creation("pack");
         w.state.ops.clear(key, &InstanceOps::local_create);
         return key;
       },
       true, false, false, 0, false},
      {"a failed creation whose key a record has",
       [](World& w, auto) {
         std::string key = w.failed_creation("pack");
         LocalInstance r;
         r.handle = InstanceHandle(key);
         r.id = "pack";
         w.state.storage.instances.push_back(r);
         return key;
       },
       true, false, false, 0, true},
      {"a failed creation whose directory a record uses",
       [](World& w, auto) {
         std::string key = w.failed_creation("pack");
         LocalInstance r;
         r.handle = InstanceHandle("local:other");
         r.id = "pack";
         w.state.storage.instances.push_back(r);
         return key;
       },
       true, false, false, 0, true},
      {"a failed creation whose directory another stored request names",
       [](World& w, auto) {
         std::string key = w.failed_creation("pack");
         w.state.ops["local:other"].create_request =
             ops_field(w.state, &InstanceOps::create_request).at(key);
         return key;
       },
       true, false, false, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    auto flags = std::make_shared<testing::FakeJob::Flags>();
    const std::string key = c.setup(w, flags);
    w.cancel(key);
    w.finished();  // lets a removal run

    EXPECT_EQ(testing::publications(w.ui_events()), c.published ? 1u : 0u);
    EXPECT_EQ(ops_field(w.state, &InstanceOps::running).count(key), c.op_kept ? 1u : 0u);
    EXPECT_EQ(flags->aborts.load(), c.aborted ? 1 : 0);
    EXPECT_EQ(ops_field(w.state, &InstanceOps::local_create).count(key) +
                  ops_field(w.state, &InstanceOps::create_request).count(key) +
                  ops_field(w.state, &InstanceOps::install_error).count(key) +
                  ops_field(w.state, &InstanceOps::launch_after_install).count(key),
              c.entries_left);
    EXPECT_EQ(fs::exists(instance_dir(w.dir.path(), "pack")), c.dir_kept);
    if (c.entries_left == 0) {
      w.retry(key);
      EXPECT_EQ(notices(w.ui_events()),
                (std::vector<std::pair<std::string, NotificationSeverity>>{
                    {"Install failed: no stored create parameters for retry",
                     NotificationSeverity::Error}}));
    }
  }

  // Nothing under the key: nothing spawned, the state still published.
  World w;
  w.cancel("local:nothing");
  EXPECT_EQ(testing::publications(w.ui_events()), 1u);
  EXPECT_TRUE(state_is_empty(w.state));
}

// A creation's job has ended and its report waits in the job channel when
// the cancel comes; the loop takes the two in either order.
TEST(CancelOperationHandlerTest, ACreationsReportAndItsCancelAgreeInEitherOrder) {
  for (bool cancel_first : {true, false}) {
    SCOPED_TRACE(cancel_first ? "the cancel is taken first" : "the report is taken first");
    World w;
    w.create("Pack");
    const std::string key = w.creating_keys().at(0);
    w.state.ops[key].launch_after_install = false;
    auto finished = w.finished();
    ASSERT_EQ(finished.size(), 1u);
    ASSERT_TRUE(fs::exists(instance_dir(w.dir.path(), "pack")));
    auto apply_report = [&] {
      auto c = w.ctx();
      block_on(job_finished(c, w.handlers, finished[0]));
    };
    if (!cancel_first) apply_report();
    w.cancel(key);
    if (cancel_first) apply_report();
    w.finished();  // lets a removal run

    // The creation is either kept whole (it ended before the cancel) or
    // gone whole: never a record whose directory was taken away.
    const bool kept = !cancel_first;
    EXPECT_EQ(w.state.storage.instances.size(), kept ? 1u : 0u);
    EXPECT_EQ(fs::exists(instance_dir(w.dir.path(), "pack")), kept);
    auto reloaded = block_on(load_instance_storage(w.dir.path()));
    ASSERT_TRUE(reloaded) << reloaded.error().display();
    EXPECT_EQ(reloaded->instances.size(), kept ? 1u : 0u);
    EXPECT_TRUE(ops_field(w.state, &InstanceOps::running).empty());
    EXPECT_TRUE(ops_field(w.state, &InstanceOps::local_create).empty());
    EXPECT_TRUE(ops_field(w.state, &InstanceOps::create_request).empty());
    EXPECT_TRUE(ops_field(w.state, &InstanceOps::install_error).empty());
    EXPECT_TRUE(w.state.removing_dirs->names().empty());
  }
}

TEST(RemovePartialInstanceDirTest, RemovesTheTreeAndIsQuietWhenNothingIsThere) {
  testing::TempDir dir;
  testing::LogCapture logs;
  block_on(remove_partial_instance_dir(dir.path(), "absent"));
  EXPECT_TRUE(logs.messages("launcher_backend").empty());

  write_text(dir / "instances/pack/minecraft/options.txt", "x");
  block_on(remove_partial_instance_dir(dir.path(), "pack"));
  EXPECT_FALSE(fs::exists(dir / "instances/pack"));
  EXPECT_TRUE(fs::exists(dir / "instances"));
  EXPECT_TRUE(logs.messages("launcher_backend").empty());
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// The agent record of the generator names the published jar by its SHA-1,
// which no stand-in matches: the creation below serves its own jar and
// gives the record (and its check) that jar's SHA-1 and size.
constexpr std::string_view kAgentJar = "agent bytes";

Task<Result<GeneratedInstance, GenerateError>> generate_with_test_agent(GenerateSpec spec,
                                                                        GenerateLocation location,
                                                                        fs::path game_dir) {
  const Url agent = spec.endpoints.authlib_injector_jar;
  auto generating = generate_instance(std::move(spec), std::nullopt, std::move(location),
                                      std::move(game_dir), std::nullopt, ForgeInstallerHost{});
  auto generated = co_await std::move(generating);
  if (!generated) co_return generated;
  Download& artifact = *generated->metadata.authlib_injector.downloads->artifact;
  artifact.sha1 = sha1_hex_of(kAgentJar);
  artifact.size = kAgentJar.size();
  for (auto& check : generated->download_tasks) {
    if (check.url != agent) continue;
    check.sha1 = artifact.sha1;
    check.size = artifact.size;
  }
  co_return generated;
}

Task<Result<InstallOutcome, GeneralError>> create_with_test_agent(LocalCreateJob job) {
  LocalCreateSteps steps = LocalCreateSteps::production();
  steps.generate = generate_with_test_agent;
  co_return co_await create_local_instance(std::move(job), std::move(steps));
}

class LocalCreateEndToEndTest : public testing::BackendTest {};

TEST_F(LocalCreateEndToEndTest, AVanillaInstanceFromLoopbackEndsInstalledWithTheMachinesJava) {
  std::error_code ec;
  if (!fs::exists("/usr/lib/jvm", ec)) GTEST_SKIP() << "no Java installed below /usr/lib/jvm";
  testing::HttpTestServer server;
  // A game version of its own, so no built-in library table applies.
  const std::string id = "e2e-1";
  const auto vendor = testing::serve_vanilla_version(
      server, {.id = id, .client_jar = "client bytes", .library_jar = "library bytes"});
  server.serve_file("/authlib.jar", std::string(kAgentJar));
  // The vendor offers nothing: the Java found must be the machine's.
  server.set_response("/metadata/v1/zulu/packages/", {200, "[]", "application/json"});

  harness_ = std::make_unique<testing::BackendHarness>(data());
  harness_->endpoints.version_manifest = *Url::parse(vendor.manifest_url);
  harness_->endpoints.asset_base = *Url::parse(vendor.asset_base);
  harness_->endpoints.authlib_injector_jar = server.url_of("/authlib.jar");
  harness_->java_vendor_base = server.url_of("/");
  harness_->handlers->real_local_create = true;
  harness_->handlers->create_local = create_with_test_agent;
  harness_->start();
  harness_->settle();

  harness_->send(bc::CreateLocalInstance{"E2E Pack", id, LoaderKind::Vanilla, std::nullopt});
  std::string key;
  std::optional<std::string> java;
  auto events = harness_->until(
      [&](const BackendEvent& e) {
        if (auto* j = std::get_if<backend_event::JavaResolved>(&e)) {
          key = j->instance_id;
          if (j->java_path) java = *j->java_path;
        }
        auto* cards = std::get_if<backend_event::InstanceCards>(&e);
        if (!cards || key.empty()) return false;
        for (const auto& c : *cards->cards) {
          if (c.key == key && c.status.kind == InstanceStatusKind::Installed) return true;
        }
        return false;
      },
      60s);
  std::string said;
  for (const auto& text : testing::notice_texts(events)) said += text + "\n";
  ASSERT_TRUE(key.starts_with("local:")) << said;
  auto card = testing::last_card(events, key);
  ASSERT_TRUE(card) << said;
  EXPECT_EQ(card->status.kind, InstanceStatusKind::Installed) << said;
  EXPECT_EQ(*card->instance_id, "e2e-pack");
  EXPECT_EQ(said, "");

  // The machine's JDK 17, saved as the new instance's Java path.
  ASSERT_TRUE(java);
  EXPECT_TRUE(fs::canonical(*java).string().starts_with("/usr/lib/jvm/")) << *java;
  const fs::path instance = data() / "instances/e2e-pack";
  auto settings =
      parse_instance_user_settings(testing::read_text(instance_settings_path(instance)));
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->java_path, java);
  EXPECT_TRUE(fs::exists(local_instance_file_path(instance)));
  auto meta = parse_instance_metadata_json(testing::read_text(instance_meta_path(instance)));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->id, "e2e-pack");
  EXPECT_EQ(testing::read_text(data() / "versions" / id / (id + ".jar")), vendor.client_jar);
  EXPECT_EQ(testing::read_text(data() / "libraries/com/example/lib/1.0/lib-1.0.jar"),
            vendor.library_jar);
  const std::string& hash = vendor.object_hash;
  EXPECT_EQ(testing::read_text(data() / "assets/objects" / hash.substr(0, 2) / hash),
            vendor.object);

  // Launch after install is on for a creation: the loop hands it on.
  harness_->settle();
  auto launches = harness_->handlers->launch_calls();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].instance, key);
  EXPECT_TRUE(launches[0].after_install);
}

}  // namespace
}  // namespace korvel
