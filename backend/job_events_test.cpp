// What the command loop makes of the reports that jobs send back: each test
// sends job events through the loop's own job sender, as a job would.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "auth/storage.hpp"
#include "backend/operations.hpp"
#include "instance/instance_user_settings.hpp"
#include "testing/backend/command_test.hpp"
#include "testing/log_capture.hpp"
#include "testing/record_fields.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using testing::FakeJob;
using testing::last_accounts;
using testing::last_card;
using namespace testing::command_test;
namespace je = job_event;

// Owned string, because the command and event structs take their key as std::string, while the
// helpers below take kHandle as a view.
const std::string kKey(kHandle);

// Builds a list of a single row. The id and the counts (3 of 10 done) are the same in every
// snapshot, so two snapshots differ by label alone; a test that sends more than one must label
// them differently, or a mix-up would go unseen.
TaskSnapshot snapshot(std::string_view label) {
  TaskEntry t;
  t.label = std::make_shared<const std::string>(label);
  t.id = 7;
  t.total = 10;
  t.done = 3;
  return share_list<TaskEntry>({t});
}

// The command asks for a launch after the install, but the fixture's install hook does not read
// the mode. Whether a launch follows is decided by a later SetLaunchAfterInstall command.
bc::Install install(const std::string& key) {
  return bc::Install{key, InstallMode::InstallThenLaunch, false};
}

// Both tokens are built from the name: "Eli" gives "access-Eli" and "refresh-Eli". The tests
// search notices, account rows and the stored file for these strings, so a change to the prefixes
// must be made there too, or the checks that a token is absent would pass for nothing.
SignedInAccount signed_in(AuthProviderConfig provider, std::string name) {
  SignedInAccount a;
  a.provider = std::move(provider);
  a.account.access_token = "access-" + name;
  a.account.refresh_token = "refresh-" + name;
  // A version 3 UUID is computed from its namespace and name, so the same name gives the same
  // account id in each run.
  a.account.user_info.uuid = Uuid::new_v3(Uuid::kNamespaceDns, name);
  // The move comes last: the tokens and the UUID above still read the name, and after the move its
  // content can no longer be relied on.
  a.account.user_info.username = std::move(name);
  return a;
}

// The state changes the real handlers make when they start an operation.
class JobEventsTest : public testing::BackendTest {
 protected:
  // The table tests call this again by hand after replacing dir_, so it has to work for a second
  // and later directory, not just once per test.
  void SetUp() override {
    BackendTest::SetUp();
    add_alpha();
  }

  // Starts the backend with handlers that open operations the way the
  // install, launch, creation and sign-in handlers do.
  BackendHarness& start() {
    // The hooks capture the fixture, not its present values. They read op_stopped, fresh_ids and
    // the job flags when a command runs, so a test may replace these after start() and the next
    // operation picks up the new ones.
    return BackendTest::start([this](testing::RecordingHandlers& h) {
      h.install_hook = [this](LoopContext& ctx, const bc::Install& cmd) {
        open_op(ctx, cmd.instance, RunningOpKind::Install);
        // Set to false explicitly, whatever the command's mode says. A test that wants the launch
        // has to send SetLaunchAfterInstall after the install command, since this line would
        // overwrite an earlier choice.
        ctx.state.ops[cmd.instance].launch_after_install = false;
      };
      h.launch_hook = [this](LoopContext& ctx, const std::string& instance) {
        open_op(ctx, instance, RunningOpKind::Launch);
      };
      h.create_local_hook = [this](LoopContext& ctx, const bc::CreateLocalInstance& cmd) {
        ctx.state.ops[created_key].local_create = cmd.name;
        // The order differs from the command's own: the request takes loader_version before
        // loader, while CreateLocalInstance is filled with the loader first. The stored request is
        // what a retry after a failed creation relies on.
        ctx.state.ops[created_key].create_request = {cmd.name, cmd.game_version, cmd.loader_version,
                                                     cmd.loader};
        open_op(ctx, created_key, RunningOpKind::Install);
        ctx.state.ops[created_key].launch_after_install = true;
      };
      // A sign-in is not opened through open_op: its job and cancel handle sit in the loop's state
      // itself, not under an instance key. Both fakes share their flags with the fixture, so a
      // test can see them released after the loop has let go of them.
      h.add_account_hook = [this](LoopContext& ctx, const AuthProviderConfig&) {
        ctx.state.auth_job = std::make_shared<FakeJob>(auth_job);
        ctx.state.auth_cancel = std::make_shared<FakeJob>(auth_cancel);
      };
    });
  }
  // Sends one event the way a job would and returns the events that came of it, so a test can tell
  // "nothing sent" (an empty vector) from a publication.
  std::vector<BackendEvent> job(JobEvent e) {
    harness_->send_job(std::move(e));
    return harness_->settle();
  }
  // Reads the last card published for the key, so after several publications the final state
  // counts. A missing card fails the test here but does not stop it; the Available returned then
  // matches no status these tests expect.
  InstanceStatusKind status(const std::vector<BackendEvent>& events,
                            std::string_view key = kHandle) {
    auto card = last_card(events, key);
    EXPECT_TRUE(card.has_value()) << key;
    return card ? card->status.kind : InstanceStatusKind::Available;
  }
  std::string status_text(const std::vector<BackendEvent>& events) {
    auto card = last_card(events, kHandle);
    return card && card->status.text ? *card->status.text : std::string("<none>");
  }

  // Puts a running operation under the key, replacing one that is already there. The stop signal
  // is tied to the flag op_stopped points at right now, which is how a test later learns that this
  // very operation was ended.
  void open_op(LoopContext& ctx, const std::string& key, RunningOpKind kind) {
    RunningOp op;
    op.kind = kind;
    op.tasks = share_list<TaskEntry>({});
    op.job = std::make_shared<FakeJob>(op_job);
    op.stop = testing::stop_signal(op_stopped);
    // Without fresh_ids the operation keeps its default id, and the tests then send events that
    // name no operation. With it, last_id tells the test which id to put into the events.
    if (fresh_ids) op.id = last_id = new_op_id(ctx.state);
    ctx.state.ops[key].running = std::move(op);
  }

  // Set by tests whose operations carry ids, as the real handlers give them.
  bool fresh_ids = false;
  // Overwritten by the next operation that opens, so a test comparing two operations must copy it
  // in between.
  OpId last_id = 0;

  // No instance is stored under this key at the start. The create hook uses it in place of a
  // generated one, so the tests know beforehand which card to look for.
  const std::string created_key = "local:99999999-2222-4333-8444-555555555555";
  // Replaced by a test before it starts the next operation.
  std::shared_ptr<std::atomic<bool>> op_stopped = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<FakeJob::Flags> op_job = std::make_shared<FakeJob::Flags>();
  // Shared with the fakes that the sign-in hook makes. A released flag stays set, so a test that
  // runs several sign-ins needs new flags for each.
  std::shared_ptr<FakeJob::Flags> auth_job = std::make_shared<FakeJob::Flags>();
  std::shared_ptr<FakeJob::Flags> auth_cancel = std::make_shared<FakeJob::Flags>();
};

// Follows a snapshot through both paths: straight to the UI as a rows event, and into the
// operation's state, from which a later publication fills the card.
TEST_F(JobEventsTest, TaskSnapshotsReachTheUiOnlyWhileTheOperationRuns) {
  start();
  // No operation: the snapshot is dropped without a word.
  EXPECT_TRUE(job(je::InstanceTasks{kKey, snapshot("early")}).empty());

  EXPECT_EQ(status(run(install(kKey))), InstanceStatusKind::Installing);
  auto tasks = snapshot("Downloading libraries");
  auto events = job(je::InstanceTasks{kKey, tasks});
  ASSERT_EQ(events.size(), 1u);  // the rows alone, no publication
  auto* sent = std::get_if<backend_event::InstanceTasks>(&events[0]);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->instance_id, kKey);
  EXPECT_EQ(sent->tasks, tasks);
  // The snapshot is kept: the next publication shows it on the card.
  auto card = last_card(run(bc::Refresh{}), kHandle);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->status.kind, InstanceStatusKind::Installing);
  EXPECT_EQ(card->status.tasks, tasks);
}

// Events carry the id of the operation they belong to. The key alone cannot tell two installs of
// one instance apart, so a late JobFinished of the first would otherwise mark the second as
// failed.
TEST_F(JobEventsTest, LateEventsOfAnEndedOperationLeaveTheNewOneAlone) {
  fresh_ids = true;
  start();
  run(install(kKey));
  OpId old_op = last_id;
  // The second install takes the place of the first, as a cancel followed by
  // a new install does; the first job's events arrive after that.
  op_stopped = std::make_shared<std::atomic<bool>>(false);
  auto events = run(install(kKey));
  OpId new_op = last_id;
  // Equal ids would make the late events below count as the new operation's own, and the test
  // would no longer show what it is for.
  ASSERT_NE(old_op, new_op);
  auto tasks = snapshot("Downloading install files");
  // Gives the new operation rows of its own first, so that a late "old" snapshot getting through
  // would show as changed rows on the card.
  job(je::InstanceTasks{kKey, tasks, new_op});

  EXPECT_TRUE(job(je::InstanceTasks{kKey, snapshot("old"), old_op}).empty());
  EXPECT_TRUE(job(je::JobFinished{kKey, share_text("aborted"), false, old_op}).empty());
  EXPECT_TRUE(job(je::GameStarted{kKey, old_op}).empty());
  EXPECT_TRUE(job(je::GameExited{kKey, GameExit{GameExit::Kind::ExitCode, 1, {}}, old_op}).empty());
  EXPECT_TRUE(job(je::AuthPromptInstance{kKey, old_op}).empty());
  // This is the second install's flag, as op_stopped was replaced before it started. If it were
  // set, one of the late events would have ended the wrong operation.
  ASSERT_FALSE(*op_stopped);

  auto card = last_card(run(bc::Refresh{}), kHandle);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->status.kind, InstanceStatusKind::Installing);
  EXPECT_EQ(card->status.tasks, tasks);
  EXPECT_EQ(card->launch_after_install, false);
  // The sign-in cancel finds no instance waiting from the old job.
  run(bc::CancelAuth{});
  auto cancels = harness_->handlers->cancel_auth();
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_FALSE(cancels[0].pending_instance);

  // The new operation's own end applies.
  events = job(je::JobFinished{kKey, share_text("checksum mismatch"), false, new_op});
  EXPECT_EQ(status(events), InstanceStatusKind::Failed);
  EXPECT_EQ(status_text(events), "checksum mismatch");
  // With nothing running, the exit of an ended operation was answered for
  // when it ended; one that names no operation still leaves its message.
  EXPECT_TRUE(job(je::GameExited{kKey, GameExit{GameExit::Kind::ExitCode, 3, {}}, old_op}).empty());
  // Sent without an id, so it cannot be matched to an ended operation. The same exit with old_op
  // just above was dropped, which leaves the id as the sole difference between the two.
  events = job(je::GameExited{kKey, GameExit{GameExit::Kind::ExitCode, 3, {}}});
  EXPECT_EQ(publications(events), 1u);
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const BackendEvent& e) {
    return std::holds_alternative<backend_event::InstanceExited>(e);
  }));
}

// The start of the game changes the state of the launch's operation but does not end it; the
// operation stays until GameExited arrives.
TEST_F(JobEventsTest, GameStartedTurnsTheLaunchIntoARunningGame) {
  start();
  EXPECT_EQ(status(run(bc::Launch{std::nullopt, kKey})), InstanceStatusKind::Launching);
  job(je::InstanceTasks{kKey, snapshot("Preparing")});
  auto events = job(je::GameStarted{kKey});
  EXPECT_EQ(publications(events), 1u);
  EXPECT_EQ(status(events), InstanceStatusKind::Running);
  // The running game is still an operation: the instance cannot be deleted.
  run(bc::DeleteInstance{kKey});
  // The instance's folder is still on disk, and the stop flag below is still unset, so the refused
  // delete neither removed files nor stopped the game.
  EXPECT_TRUE(fs::exists(alpha()));
  EXPECT_FALSE(*op_stopped);
  // An instance that runs nothing still publishes.
  EXPECT_EQ(publications(job(je::GameStarted{"local:unknown"})), 1u);
}

TEST_F(JobEventsTest, GameExitEndsTheRunAndLeavesItsMessageOnTheCard) {
  start();
  using K = GameExit::Kind;
  using O = InstanceExitOutcome::Kind;
  struct Case {
    GameExit exit;
    O outcome;
    InstanceStatusKind status;
    std::string_view text;
  };
  // In order: each exit replaces or clears the message the one before left.
  const Case cases[] = {
      {{K::ExitCode, 3, ""},
       O::ExitCode,
       InstanceStatusKind::Message,
       "Minecraft exited with code 3"},
      {{K::Success, 0, ""}, O::Success, InstanceStatusKind::Installed, "<none>"},
      {{K::LaunchFailed, 0, "no Java found"},
       O::FailedToLaunch,
       InstanceStatusKind::Message,
       "Launch failed: no Java found"},
      {{K::Terminated, 0, ""}, O::Terminated, InstanceStatusKind::Installed, "<none>"},
      {{K::ExitCode, -1, ""},
       O::ExitCode,
       InstanceStatusKind::Message,
       "Minecraft exited with code -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // The previous pass left its flag set, so without a new one the check that the operation was
    // removed would pass at once.
    op_stopped = std::make_shared<std::atomic<bool>>(false);
    run(bc::Launch{std::nullopt, kKey});
    job(je::GameStarted{kKey});
    // Makes the instance wait for a sign-in, so that the CancelAuth at the end of the pass can
    // show that the exit took this mark away.
    job(je::AuthPromptInstance{kKey});
    auto events = job(je::GameExited{kKey, c.exit});
    ASSERT_FALSE(events.empty());
    // The exit event has to come before the cards: the test takes it from the front of the list.
    auto* exited = std::get_if<backend_event::InstanceExited>(&events[0]);
    ASSERT_NE(exited, nullptr);
    EXPECT_EQ(exited->instance_id, kKey);
    EXPECT_EQ(exited->outcome.kind, c.outcome);
    if (c.outcome == O::ExitCode) {
      EXPECT_EQ(exited->outcome.code, c.exit.code);
    }
    if (c.outcome == O::FailedToLaunch) {
      EXPECT_EQ(*exited->outcome.message, c.exit.message);
    }
    EXPECT_EQ(publications(events), 1u);
    EXPECT_EQ(status(events), c.status);
    EXPECT_EQ(status_text(events), c.text);
    EXPECT_TRUE(*op_stopped);  // the operation was removed
    // The instance no longer waits for a sign-in.
    run(bc::CancelAuth{});
    // The recorded cancels add up over the passes, so the last one belongs to this case.
    EXPECT_EQ(harness_->handlers->cancel_auth().back().pending_instance, std::nullopt);
  }
}

// One backend per case: an operation of the given kind runs when its
// instance's install result arrives.
TEST_F(JobEventsTest, InstallFinishedAppliesTheResultByItsOrigin) {
  // The input is the operation running, the launch choice, the result and its origin
  // (during_launch); the remaining fields are what must come of it. An empty op means that nothing
  // runs when the result arrives.
  struct Case {
    std::string_view name;
    std::optional<RunningOpKind> op;
    std::optional<bool> launch_after;  // set after an install started
    bool success;
    bool during_launch;
    InstanceStatusKind status;
    bool op_removed;
    bool launched;
    bool completion_logged;
  };
  using S = InstanceStatusKind;
  using R = RunningOpKind;
  // An operation ends here only when an install's own result (during_launch false) meets a running
  // Install. Where origin and kind differ, and for the update step of a launch, it goes on. The
  // completion is logged for a success that did not come from a launch, whether or not an
  // operation was running.
  const Case cases[] = {
      {"failed install", R::Install, true, false, false, S::Failed, true, false, false},
      // The launch handler took over.
      {"install, launch asked", R::Install, true, true, false, S::Launching, true, true, true},
      {"install, launch not asked", R::Install, false, true, false, S::Installed, true, false,
       true},
      {"update step of a launch", R::Launch, std::nullopt, true, true, S::Launching, false, false,
       false},
      {"from a launch while an install runs", R::Install, true, true, true, S::Installing, false,
       false, false},
      {"install result while a launch runs", R::Launch, std::nullopt, true, false, S::Launching,
       false, false, true},
      {"no operation", std::nullopt, std::nullopt, true, false, S::Installed, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // A new directory and a second SetUp give the case an untouched instance; otherwise the
    // descriptor or failure left by the case before would decide the card's status.
    dir_ = std::make_unique<TempDir>();
    SetUp();
    op_stopped = std::make_shared<std::atomic<bool>>(false);
    start();
    if (c.op == R::Install) run(install(kKey));
    if (c.op == R::Launch) run(bc::Launch{std::nullopt, kKey});
    // Must follow the install command, whose hook writes false. An empty launch_after skips the
    // command, while false sends it with that value.
    if (c.launch_after) run(bc::SetLaunchAfterInstall{kKey, *c.launch_after});
    // In the Launch cases the command above has already called the launch handler once, so the
    // check below compares with this count and not with zero.
    auto launches_before = harness_->handlers->launch_calls().size();

    je::JobFinished finished{kKey, SharedText{}, c.during_launch};
    LaunchPreparation prep{"prepared", data() / "prep"};
    if (c.success) {
      // "d00d" is a marker: finding it in local_instance.json below shows that the instance from
      // the result was written to disk, not just kept in memory.
      LocalInstance inst{InstanceHandle(kKey), "alpha", LocalInstanceState::Installed, std::nullopt,
                         std::string("d00d")};
      finished.result = InstallOutcome{inst, prep};
    } else {
      finished.result = share_text("disk full");
    }
    testing::LogCapture logs;
    auto events = job(finished);

    EXPECT_EQ(status(events), c.status);
    // In the case that launches, the hook ties the new launch to this same flag, but the flag was
    // set by the end of the install before it.
    EXPECT_EQ(bool(*op_stopped), c.op_removed);
    EXPECT_EQ(logs.contains("Instance install completed for " + kKey), c.completion_logged);
    auto launches = harness_->handlers->launch_calls();
    // launched is added as 0 or 1: with no launch before, the case that launches expects 1 call in
    // all.
    ASSERT_EQ(launches.size(), launches_before + c.launched);
    EXPECT_EQ(publications(events), c.launched ? 2u : 1u);
    if (c.launched) {
      // Published first as installed, then as the launch handler left it.
      auto second = std::find_if(events.rbegin(), events.rend(), is<backend_event::InstanceCards>);
      // The base of a reverse iterator lies one past its element, so one less is the last cards
      // event itself. With that event at index 3, base() is at 4 and the copy holds indices 0 to
      // 2, which ends the list before the second publication.
      std::vector<BackendEvent> before(events.begin(), second.base() - 1);
      EXPECT_EQ(status(before), InstanceStatusKind::Installed);
      const auto& l = launches.back();
      EXPECT_EQ(l.instance, kKey);
      EXPECT_EQ(l.account, std::nullopt);
      EXPECT_TRUE(l.after_install);
      // The preparation from the install outcome must reach the launch handler as it was, both
      // text and path.
      ASSERT_TRUE(l.preparation);
      EXPECT_EQ(l.preparation->text, prep.text);
      EXPECT_EQ(l.preparation->path, prep.path);
    }
    if (c.success) {
      EXPECT_TRUE(notice_texts(events).empty());
      // Checked for every success, including results that arrive from a launch or with no
      // operation: the instance is saved whatever its origin.
      EXPECT_NE(read_text(alpha() / "local_instance.json").find("d00d"), std::string::npos);
    } else {
      EXPECT_EQ(notice_texts(events), std::vector<std::string>{"Install failed: disk full"});
      EXPECT_EQ(status_text(events), "disk full");
      EXPECT_TRUE(
          logs.contains(fmt::format("Install task for instance {} failed: disk full", kKey)));
    }
    // The launch-after-install choice ended with the result, whatever it was.
    if (c.launch_after) {
      EXPECT_TRUE(run(bc::SetLaunchAfterInstall{kKey, true}).empty());
    }
    // Ends this backend before the next pass replaces the directory it works in.
    harness_.reset();
  }
}

// A failure is kept apart from the operation that caused it, so it takes a later successful result
// to remove it from the card.
TEST_F(JobEventsTest, LaterSuccessClearsAnInstallFailure) {
  start();
  run(install(kKey));
  auto events = job(je::JobFinished{kKey, share_text("checksum mismatch"), false});
  EXPECT_EQ(status(events), InstanceStatusKind::Failed);
  // The failure outlives its operation.
  EXPECT_EQ(status(run(bc::Refresh{})), InstanceStatusKind::Failed);

  run(install(kKey));
  LocalInstance inst{InstanceHandle(kKey), "alpha", LocalInstanceState::Installed, std::nullopt,
                     std::nullopt};
  // The empty preparation is of no consequence here: the install hook left the launch choice at
  // false, so no launch follows.
  events = job(je::JobFinished{kKey, InstallOutcome{inst, {}}, false});
  EXPECT_EQ(status(events), InstanceStatusKind::Installed);
}

// Until the creation succeeds, its card comes from the loop's state alone; after that it comes
// from the stored instance under the same key.
TEST_F(JobEventsTest, FinishedLocalCreationBecomesAStoredInstance) {
  start();
  auto events = run(bc::CreateLocalInstance{"fresh", "1.20.1", LoaderKind::Vanilla, std::nullopt});
  EXPECT_EQ(status(events, created_key), InstanceStatusKind::Installing);

  // A failed creation keeps what a retry needs.
  events = job(je::JobFinished{created_key, share_text("no network"), false});
  EXPECT_EQ(status(events, created_key), InstanceStatusKind::Failed);
  // start() sets no hook for retries, so no new operation is opened by the fixture, and the
  // success below is applied without one.
  run(bc::RetryLocalCreate{created_key});

  LocalInstance inst{InstanceHandle(created_key), "fresh", LocalInstanceState::Installed,
                     std::nullopt, std::nullopt};
  events = job(je::JobFinished{created_key, InstallOutcome{inst, {}}, false});
  EXPECT_TRUE(notice_texts(events).empty());
  auto descriptor = data() / "instances" / "fresh" / "local_instance.json";
  ASSERT_TRUE(fs::exists(descriptor));
  EXPECT_NE(read_text(descriptor).find(created_key), std::string::npos);
  // One card, the stored instance's, no longer the creation's.
  auto& cards = *std::get<backend_event::InstanceCards>(events.back()).cards;
  // Zero would mean the new instance was lost, and two that the creation's entry still stands
  // beside the stored one under the same key.
  EXPECT_EQ(std::count_if(cards.begin(), cards.end(),
                          [&](const InstanceCard& c) { return c.key == created_key; }),
            1);
  EXPECT_EQ(status(events, created_key), InstanceStatusKind::Installed);
  EXPECT_TRUE(last_card(events, created_key)->installed);
  // The creation's stored request went with it.
  run(bc::RetryLocalCreate{created_key});
  // The list is read directly, so the test takes the handlers' mutex itself, unlike with calls
  // such as cancel_auth().
  std::lock_guard lock(harness_->handlers->mutex);
  // The flag tells whether a stored request was there for the retry: true after the failed
  // creation, false once it had succeeded.
  EXPECT_EQ(harness_->handlers->retries,
            (std::vector<std::pair<std::string, bool>>{{created_key, true}, {created_key, false}}));
}

TEST_F(JobEventsTest, UnsavableInstallIsReportedOnItsCard) {
  start();
  // A directory where the descriptor goes cannot be replaced by a file.
  fs::remove(alpha() / "local_instance.json");
  // The file had to be removed first, since a directory cannot be made under a name that a file
  // holds. The entry "x" is there to bring the directory into being.
  write_text(alpha() / "local_instance.json" / "x", "");
  run(install(kKey));
  LocalInstance inst{InstanceHandle(kKey), "alpha", LocalInstanceState::Installed, std::nullopt,
                     std::nullopt};
  testing::LogCapture logs;
  auto events = job(je::JobFinished{kKey, InstallOutcome{inst, {}}, false});
  auto notices = notice_texts(events);
  ASSERT_EQ(notices.size(), 1u);
  const std::string prefix = "Failed to save installed instance: ";
  ASSERT_TRUE(notices[0].starts_with(prefix)) << notices[0];
  EXPECT_EQ(status(events), InstanceStatusKind::Failed);
  // What follows the prefix is the error itself, and the card must show the same words. Comparing
  // the two keeps the test free of the system's own wording. The ASSERT on the prefix above makes
  // the cut valid.
  EXPECT_EQ(status_text(events), notices[0].substr(prefix.size()));
  EXPECT_TRUE(logs.contains(fmt::format("Failed to save installed instance {}: ", kKey)));
  EXPECT_FALSE(logs.contains("Instance install completed"));
}

// Refreshed accounts and finished sign-ins both land in the account store;
// only a sign-in clears the prompt and speaks of authentication.
TEST_F(JobEventsTest, AccountsFromJobsAreStored) {
  // notice is the beginning of the expected text, because a save error goes on with details that
  // vary. An empty notice means that none may appear, and severity is then not looked at.
  struct Case {
    std::string_view name;
    bool sign_in;         // a finished add-account sign-in, else a refreshed account
    bool failed_sign_in;  // the sign-in itself failed
    bool store_blocked;   // auth_data.json cannot be written
    std::string_view notice;
    NotificationSeverity severity;
  };
  using Sev = NotificationSeverity;
  const Case cases[] = {
      {"refreshed", false, false, false, "", Sev::Info},
      {"refreshed, store blocked", false, false, true,
       "Failed to save refreshed account: ", Sev::Warning},
      {"signed in", true, false, false, "", Sev::Info},
      {"signed in, store blocked", true, false, true, "Failed to save account: ", Sev::Error},
      {"sign-in failed", true, true, false, "Authentication failed: denied by user", Sev::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    dir_ = std::make_unique<TempDir>();
    SetUp();
    // New flags per pass: those of an earlier sign-in are already released and would satisfy the
    // checks below without the loop doing its part.
    auth_job = std::make_shared<FakeJob::Flags>();
    auth_cancel = std::make_shared<FakeJob::Flags>();
    start();
    // A directory where the store goes cannot be replaced by a file.
    if (c.store_blocked) write_text(data() / "auth_data.json" / "x", "");
    auto provider = AuthProviderConfig::ely_by("client", "secret");
    if (c.sign_in) run(bc::AddAccount{provider});
    testing::LogCapture logs;
    std::vector<BackendEvent> events;
    if (!c.sign_in) {
      events = job(je::AccountRefreshed{signed_in(provider, "Eli")});
    } else if (c.failed_sign_in) {
      events = job(je::AuthFinished{share_text("denied by user")});
    } else {
      events = job(je::AuthFinished{signed_in(provider, "Eli")});
    }
    EXPECT_EQ(publications(events), 1u);
    // Whether the account reached the disk. It is separate from the account count below, which is
    // 1 even when the file could not be written.
    bool stored = !c.failed_sign_in && !c.store_blocked;
    auto accounts = last_accounts(events);
    // A store that cannot be written still holds the account in memory.
    ASSERT_EQ(accounts.size(), c.failed_sign_in ? 0u : 1u);
    if (!accounts.empty()) {
      EXPECT_EQ(accounts[0].name, "Eli");
      EXPECT_EQ(accounts[0].provider, provider);
    }
    if (stored) {
      EXPECT_NE(read_text(data() / "auth_data.json").find("Eli"), std::string::npos);
    }

    std::vector<backend_event::Notice> notices;
    for (const auto& e : events) {
      if (auto* n = std::get_if<backend_event::Notice>(&e)) notices.push_back(*n);
    }
    if (c.notice.empty()) {
      EXPECT_TRUE(notices.empty());
    } else {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_TRUE(notices[0].message->starts_with(c.notice)) << *notices[0].message;
      EXPECT_EQ(notices[0].severity, c.severity);
      // The notice for a failed save is built while the account is at hand, so this checks that
      // its token did not slip into the text.
      EXPECT_EQ(notices[0].message->find("access-Eli"), std::string::npos);
    }
    if (c.sign_in) {
      // at(0) throws on an empty list, so a missing event fails the test instead of reading past
      // the end. The prompt is cleared before the accounts or a notice are sent.
      EXPECT_TRUE(is<backend_event::AuthPromptCleared>(events.at(0)));
      // The finished job is let go of; nothing is left to cancel.
      EXPECT_TRUE(auth_job->released);
      EXPECT_TRUE(auth_cancel->released);
      if (stored) {
        EXPECT_TRUE(logs.contains("Added account Eli"));
      }
      if (c.failed_sign_in) {
        EXPECT_TRUE(logs.contains("Authentication failed: denied by user"));
      }
      run(bc::CancelAuth{});
      auto seen = harness_->handlers->cancel_auth().back();
      EXPECT_FALSE(seen.auth_job);
      EXPECT_FALSE(seen.auth_cancel);
    } else {
      // A refresh may happen while some other sign-in is showing its prompt, so storing a
      // refreshed account must leave the prompt alone.
      EXPECT_EQ(std::count_if(events.begin(), events.end(), is<backend_event::AuthPromptCleared>),
                0);
    }
    harness_.reset();
  }
}

// Every text a published account row holds, found field by field, so a
// field added later is judged too.
std::vector<std::string> row_texts(const AccountSummary& row) {
  std::vector<std::string> texts;
  testing::for_each_field(row, [&](const auto& field) {
    using F = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<F, std::string>) {
      texts.push_back(field);
    } else if constexpr (std::is_same_v<F, std::optional<std::string>>) {
      if (field) texts.push_back(*field);
    } else if constexpr (std::is_same_v<F, Uuid>) {
      texts.push_back(field.to_string());
    } else if constexpr (std::is_same_v<F, AuthProviderConfig>) {
      // The provider is turned into JSON so that the strings inside it are searched as well,
      // without naming its members here.
      std::string json;
      ser_auth_provider_config(field, json);
      texts.push_back(json);
    } else {
      // The condition depends on F, so it is checked for each field type that reaches this branch.
      // A bool holds no text and passes; a new type stops the build until a branch above handles
      // it.
      static_assert(std::is_same_v<F, bool>, "judge the texts of this field too");
    }
  });
  return texts;
}

TEST_F(JobEventsTest, PublishedAccountRowsCarryNoToken) {
  start();
  auto provider = AuthProviderConfig::ely_by("client", "secret");
  run(bc::AddAccount{provider});
  auto events = job(je::AuthFinished{signed_in(provider, "Eli")});
  std::vector<std::string> texts;
  // Goes through every accounts event and not just the last, since a token in an earlier one would
  // have reached the UI too.
  for (const auto& e : events) {
    if (auto* a = std::get_if<backend_event::Accounts>(&e)) {
      for (const auto& row : *a->accounts) {
        auto more = row_texts(row);
        texts.insert(texts.end(), more.begin(), more.end());
      }
    }
  }
  // Proves that texts were really collected. With an empty list the loop below would run no checks
  // and the test would pass.
  ASSERT_NE(std::find(texts.begin(), texts.end(), "Eli"), texts.end());
  for (const auto& t : texts) {
    EXPECT_EQ(t.find("access-Eli"), std::string::npos) << t;
    EXPECT_EQ(t.find("refresh-Eli"), std::string::npos) << t;
  }
  // The backend keeps them in its store, for the sign-ins of its jobs.
  const std::string stored = read_text(data() / "auth_data.json");
  EXPECT_NE(stored.find("access-Eli"), std::string::npos) << stored;
  EXPECT_NE(stored.find("refresh-Eli"), std::string::npos) << stored;
}

// A cancelled sign-in changes no account, so clearing the prompt is enough and no cards or
// accounts are published.
TEST_F(JobEventsTest, EndedSignInClearsThePromptAndLetsTheJobGo) {
  start();
  run(bc::AddAccount{AuthProviderConfig::microsoft()});
  auto events = job(je::AuthCancelled{});
  ASSERT_EQ(events.size(), 1u);  // no publication
  EXPECT_TRUE(is<backend_event::AuthPromptCleared>(events[0]));
  EXPECT_TRUE(auth_job->released);
  EXPECT_TRUE(auth_cancel->released);
  run(bc::CancelAuth{});
  // The handler recorded what the loop's state held when the command arrived: no job, so a second
  // cancel has nothing to act on.
  EXPECT_FALSE(harness_->handlers->cancel_auth().back().auth_job);
}

// Neither event sends anything to the UI, so the kept key is seen through what the cancel handler
// finds in the state. An event without a key takes the earlier one back.
TEST_F(JobEventsTest, PromptInstanceIsKeptForTheCancelCommand) {
  start();
  EXPECT_TRUE(job(je::AuthPromptInstance{kKey}).empty());
  run(bc::CancelAuth{});
  EXPECT_TRUE(job(je::AuthPromptInstance{std::nullopt}).empty());
  run(bc::CancelAuth{});
  auto seen = harness_->handlers->cancel_auth();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].pending_instance, kKey);
  EXPECT_EQ(seen[1].pending_instance, std::nullopt);
}

TEST_F(JobEventsTest, ResolvedJavaIsSavedAndAlwaysAnswered) {
  start();
  struct Case {
    std::string key;
    std::optional<std::string> path;
    bool saved;
  };
  // The cases run in order on one backend: the second finds no Java and must leave the path saved
  // by the first. The third names an instance this backend does not have, so saving fails and is
  // logged, yet the answer still goes out.
  const Case cases[] = {
      {kKey, "/opt/jdk-17/bin/java", true},
      {kKey, std::nullopt, false},
      {"remote:https://nowhere.example/m.json#x", "/usr/bin/java", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + c.path.value_or("<none>"));
    testing::LogCapture logs;
    auto events = job(je::JavaResolved{c.key, c.path});
    ASSERT_FALSE(events.empty());
    // The answer is taken from the end of the list, so it has to follow the publication that a
    // saved path causes.
    auto* answer = std::get_if<backend_event::JavaResolved>(&events.back());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->instance_id, c.key);
    // java_path is a pointer-like text, so it is turned into an optional string to compare the
    // contents, with an empty one standing for "not found".
    EXPECT_EQ(answer->java_path ? std::optional<std::string>(*answer->java_path) : std::nullopt,
              c.path);
    EXPECT_EQ(publications(events), c.saved ? 1u : 0u);
    EXPECT_TRUE(notice_texts(events).empty());
    if (c.path && !c.saved) {
      EXPECT_TRUE(logs.contains(fmt::format("Failed to save Java path for instance {}: ", c.key)));
    }
  }
  auto s = parse_instance_user_settings(read_text(alpha() / "settings.json"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->java_path, "/opt/jdk-17/bin/java");  // kept when nothing was found later
}

// The loop itself makes nothing of a fetch result, not even of a failed one: it passes the URL and
// the result on, and a notice would be up to the handler.
TEST_F(JobEventsTest, FetchedCatalogGoesToItsHandler) {
  start();
  auto url = *Url::parse("https://backend.example/m.json");
  CatalogFetchResult result;
  result.kind = CatalogFetchResult::Kind::Failed;
  result.message = share_text("HTTP 503");
  EXPECT_TRUE(job(je::CatalogFetched{url, result}).empty());
  std::lock_guard lock(harness_->handlers->mutex);
  ASSERT_EQ(harness_->handlers->fetched.size(), 1u);
  EXPECT_EQ(harness_->handlers->fetched[0].url.as_str(), url.as_str());
  EXPECT_EQ(*harness_->handlers->fetched[0].result.message, "HTTP 503");
}

}  // namespace
}  // namespace korvel
