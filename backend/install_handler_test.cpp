// The install handler over a state of its own, with the install flow
// injected so a test can answer, fail or hold it.

#include "backend/backend_handlers.hpp"
#include "backend/install/install_job.hpp"
#include "instance/instance_user_settings.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <memory>

#include "testing/backend/backend_test_support.hpp"
#include "testing/backend/pack_state.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/paths.hpp"

namespace korvel {
namespace {

using testing::ops_field;
using testing::write_text;

constexpr std::string_view kKey = testing::kPackKey;

// Shared between the world and the flow it injects, so that the test can read the requests after
// the flow has recorded them.
struct Calls {
  std::vector<InstallRequest> requests;
};

struct World : testing::PackState {
  std::shared_ptr<Calls> calls = std::make_shared<Calls>();

  // The flow succeeds unless a test gives another answer; `required` is the account provider that
  // the pack asks for, none by default.
  explicit World(std::optional<AuthProviderConfig> required = std::nullopt)
      : PackState(std::move(required)) {
    answer(Result<InstallOutcome, GeneralError>(InstallOutcome{record(), {}}));
  }
  // The flow records its request and gives `result`.
  void answer(Result<InstallOutcome, GeneralError> result) {
    // Both captures are copies, but the coroutine reads them from the lambda object and not from
    // its own frame, so that object has to outlive the running flow.
    handlers.install_flow =
        [calls = calls,
         result](InstallRequest request) -> Task<Result<InstallOutcome, GeneralError>> {
      calls->requests.push_back(request);
      co_return result;
    };
  }
  // Takes the raw byte so that tests can send just what the UI sends.
  void install(uint8_t choice, bool force) {
    auto c = ctx();
    handlers.handle_install(
        c, backend_command::Install{std::string(kKey), static_cast<InstallMode>(choice), force});
  }
};

TEST(InstallHandlerTest, AnAcceptedInstallRecordsItsOperationAndReportsOnce) {
  // The byte as the UI sends it (1 from a card's Install, Update or Retry, 2
  // from a resync), and the mode the handler reads it as.
  struct Case {
    uint8_t choice;
    InstallMode mode;
    bool force;
    std::optional<bool> flag_before;
    std::optional<bool> flag_after;
  };
  using M = InstallMode;
  // The rows show what each mode does to launch_after_install. Resync leaves it as it was, so true
  // stays true and unset stays unset; InstallThenLaunch sets it to true over false or unset;
  // InstallWithoutLaunch turns true into false.
  for (const Case& c :
       {Case{2, M::Resync, false, true, true}, Case{2, M::Resync, true, std::nullopt, std::nullopt},
        Case{1, M::InstallThenLaunch, false, false, true},
        Case{1, M::InstallThenLaunch, false, std::nullopt, true},
        Case{0, M::InstallWithoutLaunch, false, true, false}}) {
    SCOPED_TRACE(int(c.choice));
    // Pins the numbers of the enum, since the UI's byte is cast straight to it.
    EXPECT_EQ(static_cast<InstallMode>(c.choice), c.mode);
    World w;
    InstanceUserSettings settings;
    settings.java_path = "/opt/java17/bin/java";
    settings.optional_mod_sets["shaders"] = true;
    // The settings are put on disk, not into the state; the request is later expected to carry the
    // Java path and set choices from this file.
    write_text(instance_settings_path(instance_dir(w.state.data_dir, "pack")),
               write_instance_user_settings(settings));
    if (c.flag_before) w.state.ops[std::string(kKey)].launch_after_install = *c.flag_before;
    // An error left from an earlier try, which an accepted install has to clear.
    w.state.ops[std::string(kKey)].install_error = share_text("Install failed: before");
    w.install(c.choice, c.force);

    ASSERT_EQ(ops_field(w.state, &InstanceOps::running).count(std::string(kKey)), 1u);
    // Held by reference and read again after finished(), so the entry has to stay in the state
    // until then.
    const RunningOp& op = *w.state.ops.running(std::string(kKey));
    EXPECT_EQ(op.kind, RunningOpKind::Install);
    EXPECT_NE(op.id, 0u);
    EXPECT_FALSE(op.stop);
    EXPECT_EQ(ops_field(w.state, &InstanceOps::install_error).count(std::string(kKey)), 0u);
    EXPECT_EQ(w.state.ops.find(std::string(kKey))->launch_after_install, c.flag_after);
    EXPECT_TRUE(w.ui_events().empty());

    auto finished = w.finished();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].key, kKey);
    // The report, the request's tasks and the running operation share one id, which ties a result
    // to the operation that it belongs to.
    EXPECT_EQ(finished[0].op, op.id);
    EXPECT_FALSE(finished[0].during_launch);
    EXPECT_TRUE(std::holds_alternative<InstallOutcome>(finished[0].result));
    ASSERT_EQ(w.calls->requests.size(), 1u);
    const InstallRequest& r = w.calls->requests[0];
    EXPECT_EQ(r.instance_key, kKey);
    EXPECT_EQ(r.options.force, c.force);
    // False even for InstallThenLaunch: the wish to launch is kept in launch_after_install and is
    // not passed to the flow.
    EXPECT_FALSE(r.options.launch);
    // This world requires no provider, so there is no account to pass on.
    EXPECT_FALSE(r.options.sign_in);
    EXPECT_EQ(r.java_path, settings.java_path);
    EXPECT_EQ(r.optional_mod_sets.at("shaders"), true);
    EXPECT_EQ(r.tasks.op(), op.id);
  }
}

TEST(InstallHandlerTest, AFailureIsReportedAsItsWholeChain) {
  World w;
  // The context wraps the cause, and the report reads from the outside in: first what was being
  // done, then ": " and why it failed.
  w.answer(Err(with_context(general_error_msg("disk full"), "failed to write meta.json")));
  w.install(2, false);
  auto finished = w.finished();
  ASSERT_EQ(finished.size(), 1u);
  auto* text = std::get_if<SharedText>(&finished[0].result);
  ASSERT_TRUE(text);
  EXPECT_EQ(**text, "failed to write meta.json: disk full");
}

TEST(InstallHandlerTest, RefusalsStartNothing) {
  for (auto kind : {RunningOpKind::Install, RunningOpKind::Launch, RunningOpKind::GameRunning}) {
    World w;
    w.state.ops[std::string(kKey)].running.emplace().kind = kind;
    w.install(1, false);
    EXPECT_EQ(testing::notice_texts(w.ui_events()),
              std::vector<std::string>{kind == RunningOpKind::Install
                                           ? "Install is already running"
                                           : "Instance is already launching or running"});
    // The operation already there is left as it was, and the flag that mode 1 would have set stays
    // unset.
    EXPECT_EQ(ops_field(w.state, &InstanceOps::running).at(std::string(kKey)).kind, kind);
    EXPECT_TRUE(ops_field(w.state, &InstanceOps::launch_after_install).empty());
    EXPECT_TRUE(w.finished().empty());
  }

  // Microsoft required, none saved: the card's note; the failure text stays.
  World w(AuthProviderConfig::microsoft());
  // Planted to show that the account check comes before the old error is cleared.
  w.state.ops[std::string(kKey)].install_error = share_text("Install failed: before");
  w.install(1, false);
  auto events = w.ui_events();
  ASSERT_EQ(events.size(), 1u);
  auto* notice = std::get_if<backend_event::Notice>(&events[0]);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->severity, NotificationSeverity::Warning);
  EXPECT_EQ(*notice->message,
            "Select a compatible account or choose an instance account override before "
            "launching.");
  EXPECT_TRUE(ops_field(w.state, &InstanceOps::running).empty());
  EXPECT_EQ(ops_field(w.state, &InstanceOps::install_error).count(std::string(kKey)), 1u);
  EXPECT_TRUE(ops_field(w.state, &InstanceOps::launch_after_install).empty());
  EXPECT_TRUE(w.finished().empty());
}

TEST(InstallHandlerTest, TheChosenAccountGoesToTheInstall) {
  World w(AuthProviderConfig::offline());
  w.install(2, false);
  w.finished();
  ASSERT_EQ(w.calls->requests.size(), 1u);
  // Asserted before the next line dereferences it. With an offline provider required, the request
  // carries a sign-in, unlike in the world without one.
  ASSERT_TRUE(w.calls->requests[0].options.sign_in);
  EXPECT_EQ(w.calls->requests[0].options.sign_in->account.user_info.username, "Player");
}

TEST(InstallHandlerTest, AnAbortedInstallReportsNothing) {
  World w;
  // Shared with the flow, so the flags can still be read once the coroutine is gone.
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  w.handlers.install_flow = [started,
                             ended](InstallRequest) -> Task<Result<InstallOutcome, GeneralError>> {
    *started = true;
    // A scope guard: a shared_ptr calls its deleter even for a null pointer, so `ended` is set
    // when the coroutine's frame is destroyed, also when it never gets past the wait.
    std::shared_ptr<void> on_end(nullptr, [ended](void*) { *ended = true; });
    // Far longer than the test may take, so only the abort can end the flow in time.
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    co_await timer.async_wait(asio::use_awaitable);
    co_return Err(general_error_msg("woke up"));
  };
  w.install(2, false);
  // Run until the flow has begun, and then waits on its timer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Runs one handler at a time in slices of at most 10 ms. The 20 second deadline turns a flow
  // that never begins into a failed assertion and not a hang.
  while (!*started && std::chrono::steady_clock::now() < deadline) {
    w.io.run_one_for(std::chrono::milliseconds(10));
  }
  // An io_context that ran out of work is stopped, and later runs would return at once without
  // this.
  w.io.restart();
  ASSERT_TRUE(*started);
  w.state.ops.running(std::string(kKey))->job->abort();
  // The abort ends the operation without a report, neither as a success nor as a failure text.
  EXPECT_TRUE(w.finished().empty());
  EXPECT_TRUE(*ended);  // woken and dropped, not left waiting an hour
}

}  // namespace
}  // namespace korvel
