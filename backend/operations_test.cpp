// The operation records' helpers on a state of their own.

#include "backend/operations.hpp"

#include <gtest/gtest.h>

#include "testing/backend/backend_test_support.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using testing::FakeJob;

// Drains the channel, so each call returns only the notices sent since the last one. Events of
// other kinds are dropped without a failure.
std::vector<std::string> notices(EventReceiver& rx) {
  std::vector<std::string> out;
  while (auto e = rx.try_receive().value) {
    if (auto* n = std::get_if<backend_event::Notice>(&*e)) {
      EXPECT_EQ(n->severity, NotificationSeverity::Info);
      out.push_back(*n->message);
    }
  }
  return out;
}

// The notice text depends on the process-wide UI language, so the test sets it first and puts
// English back at the end.
TEST(OperationsTest, BusyNoticeAndRunningKind) {
  set_ui_language(UiLanguage::English);
  BackendState state;
  auto [tx, rx] = make_channel<BackendEvent>();
  EXPECT_EQ(running_op_kind(state, "k"), kNoRunningOp);
  notify_busy(state, "k", tx);
  EXPECT_EQ(notices(rx), std::vector<std::string>{"Instance is already launching or running"});
  struct Case {
    RunningOpKind kind;
    const char* en;
    const char* ru;
  };
  const Case cases[] = {
      {RunningOpKind::Install, "Install is already running", "Установка уже выполняется"},
      {RunningOpKind::Launch, "Instance is already launching or running",
       "Инстанс уже запускается или работает"},
      {RunningOpKind::GameRunning, "Instance is already launching or running",
       "Инстанс уже запускается или работает"},
  };
  for (const auto& c : cases) {
    // `emplace` replaces the operation of the case before, so a single key serves every case.
    state.ops["k"].running.emplace().kind = c.kind;
    EXPECT_EQ(running_op_kind(state, "k"), static_cast<uint8_t>(c.kind));
    set_ui_language(UiLanguage::English);
    notify_busy(state, "k", tx);
    // The text is picked when the notice is sent, so both languages can wait in the channel and be
    // read together.
    set_ui_language(UiLanguage::Russian);
    notify_busy(state, "k", tx);
    EXPECT_EQ(notices(rx), (std::vector<std::string>{c.en, c.ru}));
  }
  set_ui_language(UiLanguage::English);
}

TEST(OperationsTest, IdsLocationsAndCreations) {
  BackendState state;
  state.data_dir = "/data";
  // The two ids play an operation that has ended (1) and the one that runs after it (2).
  OpId a = new_op_id(state);
  OpId b = new_op_id(state);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_TRUE(is_current_op(state, "k", a));  // nothing runs: any id applies
  // A finish or game exit only of the operation running, or of none while none runs.
  EXPECT_FALSE(is_end_of_running_op(state, "k", a));
  EXPECT_TRUE(is_end_of_running_op(state, "k", 0));
  // From here operation 2 runs: an event of operation 1 is stale for both questions, and an end
  // naming 0 no longer applies.
  state.ops["k"].running.emplace().id = b;
  EXPECT_FALSE(is_current_op(state, "k", a));
  EXPECT_TRUE(is_current_op(state, "k", b));
  EXPECT_FALSE(is_end_of_running_op(state, "k", a));
  EXPECT_FALSE(is_end_of_running_op(state, "k", 0));
  EXPECT_TRUE(is_end_of_running_op(state, "k", b));

  // With and without the leading "/" the result must be the same; a slash left in would give
  // "instances//pack".
  auto loc = instance_location(state, "/pack");
  EXPECT_EQ(loc.data_dir, "/data");
  EXPECT_EQ(loc.relative_dir, "instances/pack");
  EXPECT_EQ(loc.settings_path(), "/data/instances/pack/settings.json");
  EXPECT_EQ(loc.meta_path(), "/data/instances/pack/meta.json");
  EXPECT_EQ(instance_location(state, "pack").relative_dir, "instances/pack");

  EXPECT_FALSE(is_local_install_running(state, "local:x"));
  state.ops["local:x"].local_create = "x";
  EXPECT_TRUE(is_local_install_running(state, "local:x"));
}

// A record goes with the last of its fields, whichever field that is, and
// its job is released then; clearing what is not there makes nothing.
TEST(OperationsTest, AnInstanceRecordGoesWithItsLastField) {
  BackendState state;
  auto flags = std::make_shared<FakeJob::Flags>();
  // Three fields are set and then removed one by one. The record has to stay findable after the
  // first two and vanish with the third.
  state.ops["k"].running =
      RunningOp{RunningOpKind::Install, 1, {}, std::make_shared<FakeJob>(flags), {}};
  state.ops["k"].install_error = share_text("failed");
  state.ops["k"].launch_after_install = false;

  // `take` moves the operation out of the record, so the test now owns the job, and resetting
  // `taken` drops the last reference to it.
  std::optional<RunningOp> taken = state.ops.take("k", &InstanceOps::running);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->id, 1u);
  taken.reset();
  EXPECT_TRUE(flags->released);
  EXPECT_FALSE(state.ops.running("k"));
  state.ops.clear("k", &InstanceOps::launch_after_install);
  ASSERT_TRUE(state.ops.find("k"));
  EXPECT_EQ(**state.ops.find("k")->install_error, "failed");
  state.ops.clear("k", &InstanceOps::install_error);
  EXPECT_FALSE(state.ops.find("k"));
  EXPECT_TRUE(state.ops.empty());

  // Taking or clearing under an unknown key must not create an empty record on the way, which
  // `empty()` would show.
  EXPECT_FALSE(state.ops.take("absent", &InstanceOps::local_create));
  state.ops.clear("absent", &InstanceOps::running);
  EXPECT_TRUE(state.ops.empty());
}

// `finish_auth_session` detaches again after the explicit detach, which shows that a second detach
// does no harm. Only the finish sends the event, hence one in total.
TEST(OperationsTest, DetachingTheSignInLetsItRunAndClearsThePromptOnce) {
  BackendState state;
  auto job = std::make_shared<FakeJob::Flags>();
  auto token = std::make_shared<FakeJob::Flags>();
  state.auth_job = std::make_shared<FakeJob>(job);
  state.auth_cancel = std::make_shared<FakeJob>(token);
  auto [tx, rx] = make_channel<BackendEvent>();
  detach_auth_job(state);
  finish_auth_session(state, tx);
  EXPECT_FALSE(state.auth_job);
  EXPECT_FALSE(state.auth_cancel);
  EXPECT_TRUE(job->released);
  // Zero aborts on both the job and the token tell a release from a cancel.
  EXPECT_EQ(job->aborts, 0);
  EXPECT_EQ(token->aborts, 0);
  size_t cleared = 0;
  while (auto e = rx.try_receive().value)
    cleared += testing::is<backend_event::AuthPromptCleared>(*e);
  EXPECT_EQ(cleared, 1u);
}

}  // namespace
}  // namespace korvel
