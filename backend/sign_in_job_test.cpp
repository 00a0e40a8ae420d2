// The add-account job on a context of its own, the cancellation token, the
// prompt callbacks of a sign-in and of a launch on channels of their own, and
// the provider a stored account signs in with.

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "backend/account_choice.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/backend/held_jobs.hpp"
#include "testing/backend/pack_state.hpp"

namespace korvel {
namespace {

using testing::HeldJobs;
using testing::is;
namespace je = job_event;

// The add-account job on a context of its own.
struct JobRun {
  asio::io_context io;
  std::pair<EventSender, EventReceiver> ui = make_channel<BackendEvent>();
  std::pair<JobSender, JobReceiver> jobs = make_channel<JobEvent>();
  std::shared_ptr<HeldJobs> held = std::make_shared<HeldJobs>();
  CancellationToken token;

  void spawn(AuthProviderConfig config) {
    auto callbacks = std::make_shared<AddAccountCallbacks>(ui.first);
    auto aborted = std::make_shared<const std::atomic<bool>>(false);
    asio::co_spawn(
        io,
        add_account_job(held->add_account_flow(), std::move(config), AuthServices::production(),
                        HttpClient(), callbacks, token, jobs.first, aborted),
        asio::detached);
  }
  std::vector<JobEvent> reports() {
    io.run_for(std::chrono::seconds(5));
    io.restart();
    std::vector<JobEvent> out;
    while (auto p = jobs.second.try_receive().value) out.push_back(std::move(*p));
    return out;
  }
};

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
    r.io.run_for(std::chrono::milliseconds(50));
    r.io.restart();
    ASSERT_EQ(r.held->prompts, 1);
    // Releasing a handle of the token is no cancel.
    cancel_handle(r.token).reset();
    r.io.run_for(std::chrono::milliseconds(50));
    r.io.restart();
    EXPECT_EQ(r.held->sign_ins_ended, 0);
    cancel_handle(r.token)->abort();
    auto reports = r.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<je::AuthCancelled>(reports[0]));
    EXPECT_EQ(r.held->sign_ins_ended, 1);
    r.held->release();
  }
}

TEST(CancellationTokenTest, ACancelHoldsForEveryCopyAndEveryLaterWait) {
  CancellationToken token;
  CancellationToken copy = token;
  EXPECT_FALSE(token.is_cancelled());
  copy.cancel();
  copy.cancel();
  EXPECT_TRUE(token.is_cancelled());
  block_on(token.wait());  // ends at once
}

// What one callbacks object sent, with what it had stored by each send.
struct CallbackRun {
  std::pair<EventSender, EventReceiver> ui = make_channel<BackendEvent>();
  std::pair<JobSender, JobReceiver> jobs = make_channel<JobEvent>();
  std::shared_ptr<StoredPromptCallback> callbacks;
  std::mutex mutex;
  // "ui" or "job" per send, in order, and the stored prompt at each.
  std::vector<std::string> order;
  std::vector<std::optional<AuthPrompt>> stored_at_send;

  explicit CallbackRun(bool launch) {
    if (launch) {
      callbacks = std::make_shared<LaunchAuthCallbacks>("local:pack", 5, ui.first, jobs.first);
    } else {
      callbacks = std::make_shared<AddAccountCallbacks>(ui.first);
    }
    // The notifiers run on the sending thread at each send.
    ui.second.set_notify([this] { note("ui"); });
    jobs.second.set_notify([this] { note("job"); });
    std::lock_guard lock(mutex);
    order.clear();
    stored_at_send.clear();
  }
  ~CallbackRun() {
    ui.second.set_notify(nullptr);
    jobs.second.set_notify(nullptr);
  }
  void note(const char* channel) {
    std::lock_guard lock(mutex);
    order.push_back(channel);
    stored_at_send.push_back(callbacks ? callbacks->current_prompt() : std::nullopt);
  }
  std::vector<BackendEvent> ui_events() {
    std::vector<BackendEvent> out;
    while (auto p = ui.second.try_receive().value) out.push_back(std::move(*p));
    return out;
  }
  std::vector<job_event::AuthPromptInstance> job_events() {
    std::vector<job_event::AuthPromptInstance> out;
    while (auto p = jobs.second.try_receive().value) {
      out.push_back(std::get<job_event::AuthPromptInstance>(*p));
    }
    return out;
  }
};

TEST(SignInCallbacksTest, StoreThePromptBeforeTellingAnyone) {
  const AuthPrompt first = AuthPromptLinkCode{"https://login.example/device", "ABCD"};
  const AuthPrompt second = AuthPromptLink{"https://t.me/korvel_bot?start=1"};
  for (bool launch : {false, true}) {
    SCOPED_TRACE(launch ? "launch" : "add account");
    CallbackRun r(launch);
    auto& cb = *r.callbacks;
    EXPECT_EQ(cb.current_prompt(), std::nullopt);
    EXPECT_EQ(block_on(cb.offline_nickname()), "Player");

    block_on(cb.show_prompt(first));
    block_on(cb.show_prompt(second));
    EXPECT_EQ(cb.current_prompt(), second);
    block_on(cb.clear_prompt());
    EXPECT_EQ(cb.current_prompt(), std::nullopt);

    const AuthTarget target =
        launch ? AuthTarget(AuthTargetInstance{"local:pack"}) : AuthTarget(AuthTargetAddAccount{});
    auto ui = r.ui_events();
    ASSERT_EQ(ui.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
      auto* shown = std::get_if<backend_event::AuthPromptReceived>(&ui[i]);
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->target, target);
      EXPECT_EQ(shown->prompt, i == 0 ? first : second);
    }
    EXPECT_TRUE(is<backend_event::AuthPromptCleared>(ui[2]));

    std::lock_guard lock(r.mutex);
    if (launch) {
      // The UI hears first, then the loop, which gets the operation's id.
      EXPECT_EQ(r.order, (std::vector<std::string>{"ui", "job", "ui", "job", "ui", "job"}));
      auto jobs = r.job_events();
      ASSERT_EQ(jobs.size(), 3u);
      EXPECT_EQ(jobs[0].key, "local:pack");
      EXPECT_EQ(jobs[1].key, "local:pack");
      EXPECT_EQ(jobs[2].key, std::nullopt);
      for (const auto& j : jobs) EXPECT_EQ(j.op, 5u);
    } else {
      EXPECT_EQ(r.order, (std::vector<std::string>{"ui", "ui", "ui"}));
      EXPECT_TRUE(r.job_events().empty());
    }
    // Every send saw the prompt the call had stored.
    const std::vector<std::optional<AuthPrompt>> seen =
        launch ? std::vector<std::optional<AuthPrompt>>{first,  first,        second,
                                                        second, std::nullopt, std::nullopt}
               : std::vector<std::optional<AuthPrompt>>{first, second, std::nullopt};
    EXPECT_EQ(r.stored_at_send, seen);
  }
}

TEST(SignInCallbacksTest, ClosedChannelsChangeNothingButTheDelivery) {
  const AuthPrompt prompt = AuthPromptLink{"https://t.me/korvel_bot?start=2"};
  for (bool launch : {false, true}) {
    SCOPED_TRACE(launch ? "launch" : "add account");
    CallbackRun r(launch);
    r.ui.second.close();
    r.jobs.second.close();
    auto& cb = *r.callbacks;
    block_on(cb.show_prompt(prompt));
    EXPECT_EQ(cb.current_prompt(), prompt);
    cb.set_offline_nickname("Alex");
    EXPECT_EQ(block_on(cb.offline_nickname()), "Alex");
    block_on(cb.clear_prompt());
    EXPECT_EQ(cb.current_prompt(), std::nullopt);
  }
  // Clearing what was never shown still tells the UI and the loop.
  CallbackRun r(true);
  block_on(r.callbacks->clear_prompt());
  auto ui = r.ui_events();
  ASSERT_EQ(ui.size(), 1u);
  EXPECT_TRUE(is<backend_event::AuthPromptCleared>(ui[0]));
  auto jobs = r.job_events();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].key, std::nullopt);
}

TEST(AuthProviderForAccountTest, OnlyARegisteredAccountOfThatExactNameHasOne) {
  testing::PackState w;
  const Uuid registered = Uuid::new_v3(Uuid::kNamespaceDns, "provider");
  const Uuid unregistered = Uuid::new_v3(Uuid::kNamespaceDns, "gone");
  const auto telegram = AuthProviderConfig::telegram("https://auth.example");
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
