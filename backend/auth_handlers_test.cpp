// Adding an account and cancelling a sign-in: the handlers on a running
// backend with the sign-in steps, the launch job and the install flow
// replaced by stand-ins; the add-account job and both prompt callbacks on
// channels of their own.

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "backend/account_choice.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/backend/held_jobs.hpp"
#include "testing/backend/pack_state.hpp"
#include "testing/log_capture.hpp"

namespace korvel {
namespace {

using testing::eventually;
using testing::HeldJobs;
using testing::is;
using testing::last_card;
using testing::notice_texts;
using testing::publications;
namespace bc = backend_command;
namespace be = backend_event;
namespace je = job_event;
using S = InstanceStatusKind;
using Mode = HeldJobs::LaunchMode;

const std::string kKey(testing::kAlphaHandle);
constexpr std::string_view kIgnored =
    "Ignoring add account request: authentication already in progress";

bc::AddAccount microsoft() { return bc::AddAccount{AuthProviderConfig::microsoft()}; }

class SignInHandlersTest : public testing::HeldJobsTest {
 protected:
  testing::BackendHarness& start() { return HeldJobsTest::start(true); }
  // Waits until `n` prompts are shown, then for what they caused.
  std::vector<BackendEvent> prompted(int n) {
    EXPECT_TRUE(eventually([&] { return held->prompts == n; }));
    return harness_->settle();
  }
};

TEST_F(SignInHandlersTest, AnOfflineConfigurationOnlyGetsAHint) {
  for (bool other_running : {false, true}) {
    SCOPED_TRACE(other_running);
    fresh();
    start();
    if (other_running) {
      run(microsoft());
      prompted(1);
    }
    testing::LogCapture logs;
    auto events = run(bc::AddAccount{AuthProviderConfig::offline()});
    ASSERT_EQ(events.size(), 1u);
    auto* notice = std::get_if<be::Notice>(&events[0]);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->severity, NotificationSeverity::Info);
    EXPECT_EQ(*notice->message, "Enter an offline nickname in the instance details");
    EXPECT_TRUE(logs.messages("launcher_backend").empty());
    EXPECT_EQ(held->sign_ins().size(), other_running ? 1u : 0u);
  }
}

TEST_F(SignInHandlersTest, OneSignInAtATimeUntilACancelEndsIt) {
  start();
  // The prompt is all the UI hears of an accepted request.
  auto events = run(microsoft());
  auto later = prompted(1);
  events.insert(events.end(), later.begin(), later.end());
  ASSERT_EQ(events.size(), 1u);
  auto* prompt = std::get_if<be::AuthPromptReceived>(&events[0]);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->target, AuthTarget(AuthTargetAddAccount{}));
  EXPECT_EQ(prompt->prompt,
            AuthPrompt(AuthPromptLinkCode{"https://login.example/device", "ABCD-1234"}));

  {
    testing::LogCapture logs;
    EXPECT_TRUE(run(microsoft()).empty());
    EXPECT_EQ(logs.messages("launcher_backend"), std::vector<std::string>{std::string(kIgnored)});
    EXPECT_EQ(held->sign_ins().size(), 1u);
  }

  // The sign-in is abandoned at once; the loop's reaction to its report
  // clears the prompt and lets the next request in.
  harness_->send(bc::CancelAuth{});
  auto cleared =
      harness_->until([](const BackendEvent& e) { return is<be::AuthPromptCleared>(e); });
  ASSERT_FALSE(cleared.empty());
  EXPECT_TRUE(is<be::AuthPromptCleared>(cleared.back()));
  EXPECT_EQ(held->sign_ins_ended, 1);
  EXPECT_TRUE(notice_texts(harness_->settle()).empty());

  testing::LogCapture logs;
  run(microsoft());
  prompted(2);
  EXPECT_EQ(held->sign_ins().size(), 2u);
  EXPECT_TRUE(logs.messages("launcher_backend").empty());
}

TEST_F(SignInHandlersTest, ACancelWithoutASignInEndsTheWaitingOperation) {
  struct Case {
    std::string_view name;
    // What waits for the user; none: nothing does.
    std::optional<BackendCommand> operation;
    Mode launch_mode;
    S waiting;
    bool cleared;
    bool exited;
    // After the cancel: none when nothing is published.
    std::optional<S> status;
    std::string_view text;
  };
  const Case cases[] = {
      {"launch", bc::Launch{std::nullopt, kKey}, Mode::Prompt, S::Launching, true, true, S::Message,
       "Authentication cancelled"},
      {"install", bc::Install{kKey, static_cast<InstallMode>(1)}, Mode::Hold, S::Installing, true,
       false, S::Failed, "Authentication cancelled"},
      {"game running", bc::Launch{std::nullopt, kKey}, Mode::PromptThenGame, S::Running, true,
       false, std::nullopt, ""},
      {"nothing", std::nullopt, Mode::Hold, S::Installed, false, false, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    fresh();
    held->launch_mode = c.launch_mode;
    held->install_prompt = true;
    start();
    if (c.operation) {
      reach(*c.operation, c.waiting);
      prompted(1);
    }

    auto events = run(bc::CancelAuth{});
    size_t at = 0;
    if (c.cleared) {
      ASSERT_FALSE(events.empty());
      EXPECT_TRUE(is<be::AuthPromptCleared>(events[at++]));
    }
    if (c.exited) {
      ASSERT_GT(events.size(), at);
      auto* exited = std::get_if<be::InstanceExited>(&events[at++]);
      ASSERT_NE(exited, nullptr);
      EXPECT_EQ(exited->instance_id, kKey);
      EXPECT_EQ(exited->outcome.kind, InstanceExitOutcome::Kind::FailedToLaunch);
      EXPECT_EQ(*exited->outcome.message, c.text);
    }
    if (c.status) {
      EXPECT_EQ(publications(events), 1u);
      auto card = last_card(events, kKey);
      ASSERT_TRUE(card);
      EXPECT_EQ(card->status.kind, *c.status);
      ASSERT_TRUE(card->status.text);
      EXPECT_EQ(*card->status.text, c.text);
    } else {
      EXPECT_EQ(events.size(), at);
    }
    for (const auto& e : events) EXPECT_FALSE(is<be::InstanceExited>(e) && !c.exited);
    // The cancelled operation's job is gone; a running game is left alone.
    const bool launch_ended = c.name == "launch";
    const bool install_ended = c.name == "install";
    if (launch_ended) {
      EXPECT_TRUE(eventually([&] { return held->launches_ended == 1; }));
    }
    if (install_ended) {
      EXPECT_TRUE(eventually([&] { return held->installs_ended == 1; }));
    }
    EXPECT_EQ(held->launches_ended, launch_ended ? 1 : 0);
    EXPECT_EQ(held->installs_ended, install_ended ? 1 : 0);
    // A second cancel finds nothing waiting.
    EXPECT_TRUE(run(bc::CancelAuth{}).empty());
  }
}

TEST_F(SignInHandlersTest, ACancelledInstallNoLongerStartsTheGameWhenTheNextOneEnds) {
  held->install_prompt = true;
  start();
  // Launch after install on, then cancelled while signing in.
  run(bc::Install{kKey, static_cast<InstallMode>(1)});
  prompted(1);
  run(bc::CancelAuth{});
  ASSERT_TRUE(eventually([&] { return held->installs_ended == 1; }));

  // A plain install that succeeds leaves the game alone.
  held->install_prompt = false;
  held->install_answer = installed_alpha();
  reach(bc::Install{kKey, static_cast<InstallMode>(2)}, S::Installed);
  EXPECT_TRUE(harness_->handlers->launch_calls().empty());
  EXPECT_TRUE(held->launches().empty());
  EXPECT_EQ(held->installs().size(), 2u);
}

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
