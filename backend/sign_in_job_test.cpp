// The add-account job on a context of its own, the cancellation token and
// the provider a stored account signs in with. The prompt callbacks of a
// sign-in and of a launch are in sign_in_callbacks_test.cpp.

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <functional>

#include "backend/account_choice.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/backend/held_jobs.hpp"
#include "testing/backend/pack_state.hpp"

namespace korvel {
namespace {

using testing::HeldJobs;
namespace je = job_event;

// The add-account job on a context of its own.
struct JobRun {
  // Nothing spawned here advances until run_until, run_ready or reports drives this context on the
  // test's own thread. Checks between those calls thus see a job that stands still.
  asio::io_context io;
  std::pair<EventSender, EventReceiver> ui = make_channel<BackendEvent>();
  std::pair<JobSender, JobReceiver> jobs = make_channel<JobEvent>();
  // Stands in for the sign-in flow: a test sets its answer beforehand, or leaves it unset to keep
  // the flow waiting at its prompt, and reads its counters afterwards.
  std::shared_ptr<HeldJobs> held = std::make_shared<HeldJobs>();
  CancellationToken token;

  // Only queues the job. Set the answer in `held` before the context runs, and keep this object
  // alive while it does.
  void spawn(AuthProviderConfig config) {
    auto callbacks = std::make_shared<AddAccountCallbacks>(ui.first);
    auto aborted = std::make_shared<const std::atomic<bool>>(false);
    asio::co_spawn(
        io,
        add_account_job(held->add_account_flow(), std::move(config), AuthServices::production(),
                        HttpClient(), callbacks, token, jobs.first, aborted),
        asio::detached);
  }
  // Runs the job until `done` holds; false when it does not within 20 s.
  bool run_until(const std::function<bool()>& done) {
    // A context that has run out of work counts as stopped, and its run calls return at once until
    // it is restarted.
    io.restart();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      // Waits in slices of 10 ms, so `done` and the deadline are looked at again even when no
      // handler becomes ready.
      io.run_one_for(std::chrono::milliseconds(10));
    }
    // Asked once more, so a condition met by the last slice counts even if the deadline has passed
    // meanwhile.
    return done();
  }
  // Runs what is ready, and what that makes ready, until nothing is.
  void run_ready() {
    io.restart();
    // Does not wait for timers or other pending events, so a job held at a prompt does not block
    // the test.
    io.poll();
  }
  std::vector<JobEvent> reports() {
    // The 5 s are an upper limit: the call returns earlier once the job has ended and no work is
    // left. A job still waiting uses them up, and its reports so far are returned.
    io.run_for(std::chrono::seconds(5));
    io.restart();
    std::vector<JobEvent> out;
    while (auto p = jobs.second.try_receive().value) out.push_back(std::move(*p));
    return out;
  }
};

// Each outcome gets a fresh JobRun and must give exactly one report. A success and a failure both
// arrive as AuthFinished, told apart by what its result holds, while a cancellation has an event
// of its own.
TEST(AddAccountJobTest, ReportsTheSignInOrItsCancellation) {
  const SignInResult steve{"access", "refresh",
                           UserInfo{Uuid::new_v3(Uuid::kNamespaceDns, "s"), "Steve"}};
  const AuthProviderConfig telegram = AuthProviderConfig::telegram("https://auth.example");
  {
    SCOPED_TRACE("success");
    JobRun r;
    r.held->sign_in_answer = steve;
    r.spawn(telegram);
    auto reports = r.reports();
    ASSERT_EQ(reports.size(), 1u);
    auto* finished = std::get_if<je::AuthFinished>(&reports[0]);
    ASSERT_NE(finished, nullptr);
    auto* account = std::get_if<SignedInAccount>(&finished->result);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->provider, telegram);
    EXPECT_EQ(account->account.access_token, "access");
    EXPECT_EQ(account->account.refresh_token, "refresh");
    EXPECT_EQ(account->account.user_info, steve.user_info);
  }
  {
    SCOPED_TRACE("failure");
    JobRun r;
    r.held->sign_in_answer = Err(AuthFlowError(AuthFlowError::InfiniteAuthLoop{}));
    r.spawn(telegram);
    auto reports = r.reports();
    ASSERT_EQ(reports.size(), 1u);
    auto* finished = std::get_if<je::AuthFinished>(&reports[0]);
    ASSERT_NE(finished, nullptr);
    auto* text = std::get_if<SharedText>(&finished->result);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(**text, "authentication loop exceeded max iterations");
  }
  {
    SCOPED_TRACE("cancelled while the user is asked");
    JobRun r;
    r.spawn(telegram);
    // The job must have reached the prompt before the cancel, or the test would cover a job
    // stopped before its sign-in began.
    ASSERT_TRUE(r.run_until([&] { return r.held->prompts >= 1; }));
    ASSERT_EQ(r.held->prompts, 1);
    // Releasing a handle of the token is no cancel.
    cancel_handle(r.token).reset();
    // Gives the job its chance to react to the released handle. Without this the next check would
    // hold simply because nothing had run.
    r.run_ready();
    EXPECT_EQ(r.held->sign_ins_ended, 0);
    // A second handle taken from the same token still reaches the job after the first was
    // released.
    cancel_handle(r.token)->abort();
    auto reports = r.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<je::AuthCancelled>(reports[0]));
    // The sign-in inside the job has ended too, and was not left waiting behind the report.
    EXPECT_EQ(r.held->sign_ins_ended, 1);
    r.held->release();
  }
}

TEST(CancellationTokenTest, ACancelHoldsForEveryCopyAndEveryLaterWait) {
  CancellationToken token;
  CancellationToken copy = token;
  EXPECT_FALSE(token.is_cancelled());
  // Cancelling the copy must show on the original, so the two share one state. The second call
  // checks that repeating it does no harm.
  copy.cancel();
  copy.cancel();
  EXPECT_TRUE(token.is_cancelled());
  // A wait begun after the cancel must not look for a new one, or this call would never return.
  block_on(token.wait());  // ends at once
}

TEST(AuthProviderForAccountTest, OnlyARegisteredAccountOfThatExactNameHasOne) {
  testing::PackState w;
  const Uuid registered = Uuid::new_v3(Uuid::kNamespaceDns, "provider");
  const Uuid unregistered = Uuid::new_v3(Uuid::kNamespaceDns, "gone");
  const auto telegram = AuthProviderConfig::telegram("https://auth.example");
  // Only this id gets a provider. Both accounts below are stored, so the one named Alex has a
  // provider id that leads nowhere.
  w.state.accounts.data.providers[registered] = telegram;
  for (const auto& [pid, name] :
       {std::pair{registered, "Steve"}, std::pair{unregistered, "Alex"}}) {
    StorageAccountEntry a;
    a.provider_id = pid;
    a.access_token = "token";
    a.user_info.uuid = Uuid::new_v3(Uuid::kNamespaceDns, name);
    a.user_info.username = name;
    w.state.accounts.data.accounts.push_back(a);
  }
  struct Case {
    AccountRef key;
    std::optional<AuthProviderConfig> provider;
  };
  // In order: a full match, a name that differs only in case, a name stored under another provider
  // id, and a stored account whose provider is not registered.
  const Case cases[] = {
      {{registered, "Steve"}, telegram},
      {{registered, "steve"}, std::nullopt},
      {{registered, "Alex"}, std::nullopt},
      {{unregistered, "Alex"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.name);
    EXPECT_EQ(auth_provider_for_account(w.state, c.key), c.provider);
  }
}

}  // namespace
}  // namespace korvel
