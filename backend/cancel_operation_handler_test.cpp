// The cancel handler over a state of its own with the creation replaced,
// and the removal of what a cancelled creation left.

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

// Each case prepares a creation named "pack", cancels one key and compares five effects:
// publication, running operation, abort, entries and directory. The cases differ in what runs
// under the key and in who else still refers to the directory.
TEST(CancelOperationHandlerTest, WhatACancelEndsAndWhatItLeaves) {
  struct Case {
    std::string name;
    // Returns the key to cancel.
    std::function<std::string(World&, std::shared_ptr<testing::FakeJob::Flags>)> setup;
    // Whether the cancel publishes the state, exactly once if it does.
    bool published;
    bool op_kept;
    bool aborted;
    // The key's entries in the creation maps, the failure texts and the
    // launch-after-install flags after the cancel.
    size_t entries_left;
    // Separate from entries_left because the entries can go while the directory stays, when
    // something else still uses it.
    bool dir_kept;
  };
  // Puts an operation under a key that already has a failed creation's entries. The job shares
  // `flags` with the test, so aborts can still be counted after the operation has been dropped.
  auto running = [](World& w, const std::string& key, RunningOpKind kind,
                    std::shared_ptr<testing::FakeJob::Flags> flags) {
    RunningOp op;
    op.kind = kind;
    op.id = 7;
    op.job = std::make_shared<testing::FakeJob>(flags);
    w.state.ops[key].running = std::move(op);
  };
  // A running game refuses the cancel: nothing is published or aborted and all three entries stay.
  // Cancelling a launch ends just the launch, so the failed creation's three entries and its
  // directory survive. Cancelling a running install clears the entries and the directory too.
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
         // Adds a fourth entry to the three that failed_creation leaves, so the expected 0 also
         // proves that this flag is cleared.
         w.state.ops[key].launch_after_install = true;
         return key;
       },
       true, false, true, 0, false},
      {"a failed creation", [](World& w, auto) { return w.failed_creation("pack"); }, true, false,
       false, 0, false},
      {"a failed creation known only by its stored request",
       [](World& w, auto) {
         std::string key = w.failed_creation("pack");
         // Without local_create, the cancel has to recognise the creation by its create_request.
         w.state.ops.clear(key, &InstanceOps::local_create);
         return key;
       },
       true, false, false, 0, false},
      {"a failed creation whose key a record has",
       [](World& w, auto) {
         std::string key = w.failed_creation("pack");
         // The record has the cancelled key as its handle, so the directory belongs to an existing
         // instance and must outlive the cleared entries.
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
         // Here the handle differs and only the id "pack" matches, so comparing keys alone would
         // delete a directory that is in use.
         r.handle = InstanceHandle("local:other");
         r.id = "pack";
         w.state.storage.instances.push_back(r);
         return key;
       },
       true, false, false, 0, true},
      {"a failed creation whose directory another stored request names",
       [](World& w, auto) {
         std::string key = w.failed_creation("pack");
         // A copy of the same request under a second key names the same directory, which must stay
         // for that other creation.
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
    // Read through the shared flags, since a cancelled operation is no longer in the state to ask.
    EXPECT_EQ(flags->aborts.load(), c.aborted ? 1 : 0);
    // Counts under the cancelled key alone, from 0 to 4. The request copied to "local:other" is
    // therefore not included, and that case still expects 0.
    EXPECT_EQ(ops_field(w.state, &InstanceOps::local_create).count(key) +
                  ops_field(w.state, &InstanceOps::create_request).count(key) +
                  ops_field(w.state, &InstanceOps::install_error).count(key) +
                  ops_field(w.state, &InstanceOps::launch_after_install).count(key),
              c.entries_left);
    EXPECT_EQ(fs::exists(instance_dir(w.dir.path(), "pack")), c.dir_kept);
    // With the stored request gone, a retry has no parameters to start from and must say so with
    // an error notice.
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
  // Taken cancel first, the late report must not bring the instance back: 0 records and no
  // directory. Taken report first, the creation is already complete and the cancel must leave it
  // alone: 1 record and its directory.
  for (bool cancel_first : {true, false}) {
    SCOPED_TRACE(cancel_first ? "the cancel is taken first" : "the report is taken first");
    World w;
    w.create("Pack");
    const std::string key = w.creating_keys().at(0);
    w.state.ops[key].launch_after_install = false;
    // Runs the job to its end but holds its report back, so the directory is already on disk while
    // the state has not yet heard of it.
    auto finished = w.finished();
    ASSERT_EQ(finished.size(), 1u);
    ASSERT_TRUE(fs::exists(instance_dir(w.dir.path(), "pack")));
    // Stands in for the loop taking the report from the job channel; calling it before or after
    // the cancel picks the order.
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
    // Loaded again from disk, so the stored list has to agree with the one in memory, not just the
    // latter be right.
    auto reloaded = block_on(load_instance_storage(w.dir.path()));
    ASSERT_TRUE(reloaded) << reloaded.error().display();
    EXPECT_EQ(reloaded->instances.size(), kept ? 1u : 0u);
    EXPECT_TRUE(ops_field(w.state, &InstanceOps::running).empty());
    EXPECT_TRUE(ops_field(w.state, &InstanceOps::local_create).empty());
    EXPECT_TRUE(ops_field(w.state, &InstanceOps::create_request).empty());
    EXPECT_TRUE(ops_field(w.state, &InstanceOps::install_error).empty());
    // A directory name left here would mean that a removal is still marked as under way after it
    // has run.
    EXPECT_TRUE(w.state.removing_dirs->names().empty());
  }
}

TEST(RemovePartialInstanceDirTest, RemovesTheTreeAndIsQuietWhenNothingIsThere) {
  testing::TempDir dir;
  testing::LogCapture logs;
  // Nothing has been written yet, so even the parent `instances` is missing, and that must not
  // cause a log line either.
  block_on(remove_partial_instance_dir(dir.path(), "absent"));
  EXPECT_TRUE(logs.messages("launcher_backend").empty());

  // A file two levels down makes the removal recursive; the check on `instances` below shows that
  // it stops at the instance's own directory.
  write_text(dir / "instances/pack/minecraft/options.txt", "x");
  block_on(remove_partial_instance_dir(dir.path(), "pack"));
  EXPECT_FALSE(fs::exists(dir / "instances/pack"));
  EXPECT_TRUE(fs::exists(dir / "instances"));
  EXPECT_TRUE(logs.messages("launcher_backend").empty());
}

}  // namespace
}  // namespace korvel
