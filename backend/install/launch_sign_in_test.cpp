// The sign-in before a launch or an install: confirmed, renewed, or the
// saved account when the provider cannot be reached.

#include "backend/install/launch_sign_in.hpp"

#include <gtest/gtest.h>

#include "testing/auth/auth_test_support.hpp"
#include "testing/auth/telegram_server.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"

namespace korvel {
namespace {

using namespace auth_state;
using testing::ScriptedProvider;

// The fallback's warning is read under this log target; the tests expect one message there on a
// fallback and none after any other outcome in the step-loop table.
constexpr std::string_view kTarget = "launcher_backend::launch";
// Compared in full, since the notice carries no error text.
constexpr const char* kFallbackNotice =
    "Could not reach the auth server. Launching with saved account data instead.";
// Only the start of the log line: the error's own text follows the colon, so the tests use
// starts_with.
constexpr const char* kFallbackLog =
    "Online auth failed due to network error; falling back to stored account data: ";

// The parse result is dereferenced unchecked, so the literal must stay a valid UUID.
Uuid steve_uuid() { return *Uuid::parse("e9df5bd128bb31c68eb04ad41f47d874"); }

// The scripts and call lists depend on these two tokens: "saved" appears as "fetch saved" and "r1"
// as "refresh r1". Changing either means changing the cases too.
SignInResult saved_steve() { return SignInResult{"saved", "r1", UserInfo{steve_uuid(), "Steve"}}; }

// A status is passed only with Kind::Status; the other kinds leave it empty.
HttpError http(HttpError::Kind kind, std::optional<long> status = std::nullopt) {
  return HttpError(kind, "failed", "https://auth.example/profile", status);
}

// Wraps the HTTP error in both layers a provider error has, so the code under test must look
// through them to find the kind and status.
AuthProviderError telegram(HttpError e) { return AuthProviderError(TelegramAuthError(e)); }

// What one sign-in sent to the UI and the command loop.
struct Sent {
  std::vector<BackendEvent> ui;
  std::vector<JobEvent> jobs;

  // Counts rather than answering yes or no, because a fallback must clear the prompt exactly once.
  size_t cleared() const {
    return std::count_if(ui.begin(), ui.end(), [](const BackendEvent& e) {
      return std::holds_alternative<backend_event::AuthPromptCleared>(e);
    });
  }
  // The pointers lead into `ui`, so they hold only while this Sent lives and its list is left
  // unchanged.
  std::vector<const backend_event::Notice*> notices() const {
    std::vector<const backend_event::Notice*> out;
    for (const auto& e : ui) {
      if (auto* n = std::get_if<backend_event::Notice>(&e)) out.push_back(n);
    }
    return out;
  }
};

// A sign-in for the instance "inst" (operation 7) with its prompt callbacks
// on fresh channels.
struct SignInRun {
  std::pair<EventSender, Receiver<BackendEvent>> ui = make_channel<BackendEvent>();
  std::pair<JobSender, JobReceiver> jobs = make_channel<JobEvent>();
  // Declared after the two channels because members are initialised in order and this one copies
  // both senders.
  std::shared_ptr<StoredPromptCallback> sink =
      std::make_shared<LaunchAuthCallbacks>("inst", 7, ui.first, jobs.first);

  // Empties both channels without waiting and keeps the order of arrival. A second call returns
  // only what was sent since the first, which the step-loop test uses to discard the events of its
  // own earlier prompt.
  Sent sent() {
    Sent out;
    while (auto p = ui.second.try_receive().value) out.ui.push_back(std::move(*p));
    while (auto p = jobs.second.try_receive().value) out.jobs.push_back(std::move(*p));
    return out;
  }
};

// Runs the step loop on a scripted provider, one case per path: token accepted, refreshed, new
// login, step limit, network fallback and plain failure. Each case fixes the exact provider calls
// as well as the result, so an extra or missing request fails even when the outcome is right.
TEST(LaunchSignInTest, StepLoopOutcomes) {
  struct Case {
    std::string name;
    // Replaces only the hooks a case needs. With none replaced the provider accepts "saved" as
    // Steve, as the first case shows.
    std::function<void(ScriptedProvider&)> script;
    // The provider's calls in order, each fetch or refresh with the token it was given.
    std::vector<std::string> calls;
    // Success: the account launched with, whether it is an update, online.
    std::optional<SignInResult> account;
    bool update = false;
    bool online = false;
    // Compared as a prefix; the 503 case stops before the HTTP error's own text.
    std::string error;  // the LaunchError text otherwise
    // True demands one warning, one clear and one notice; false demands that nothing was sent at
    // all.
    bool fallback = false;
  };
  // Refuses only the token "saved". Any other token yields Steve, so the loop can finish once a
  // refresh or a login has given a new one.
  const auto refused = [](ScriptedProvider& p) {
    p.on_fetch = [](const std::string& t) {
      return t == "saved" ? AuthResult(Err(telegram(http(HttpError::Kind::Status, 401))))
                          : AuthResult(Success{UserInfo{steve_uuid(), "Steve"}});
    };
  };
  // Fails every fetch with the same error. The error is captured by value in both lambdas, as the
  // hook runs long after this call has returned.
  const auto failing = [](HttpError e) {
    return [e](ScriptedProvider& p) {
      p.on_fetch = [e](const std::string&) { return AuthResult(Err(telegram(e))); };
    };
  };
  const Case cases[] = {
      {"token_accepted", [](ScriptedProvider&) {}, {"fetch saved"}, saved_steve(), false, true},
      {"changed_name",
       [](ScriptedProvider& p) {
         // The UUID and the tokens stay the same and only the name differs: that alone must
         // produce an update for the account store.
         p.on_fetch = [](const std::string&) {
           return AuthResult(Success{UserInfo{steve_uuid(), "Alex"}});
         };
       },
       {"fetch saved"},
       SignInResult{"saved", "r1", UserInfo{steve_uuid(), "Alex"}},
       true,
       true},
      {"refused_refresh_then_start",
       refused,
       {"fetch saved", "refresh r1", "authenticate", "fetch fresh"},
       SignInResult{"fresh", std::nullopt, UserInfo{steve_uuid(), "Steve"}},
       true,
       true},
      {"renewed_tokens",
       [](ScriptedProvider& p) {
         // A 403 leads to a refresh just as a 401 does in the case before.
         p.on_fetch = [](const std::string& t) {
           return t == "saved" ? AuthResult(Err(telegram(http(HttpError::Kind::Status, 403))))
                               : AuthResult(Success{UserInfo{steve_uuid(), "Steve"}});
         };
         // Both tokens change here. The next fetch uses "new" and passes, so no "authenticate"
         // call may appear.
         p.on_refresh = [](const std::string&) { return AuthResult(Tokens{"new", "r2"}); };
       },
       {"fetch saved", "refresh r1", "fetch new"},
       SignInResult{"new", "r2", UserInfo{steve_uuid(), "Steve"}},
       true,
       true},
      {"step_limit",
       [](ScriptedProvider& p) {
         // Refusing every token, together with a refresh that keeps succeeding, means the loop can
         // never finish by itself.
         p.on_fetch = [](const std::string&) {
           return AuthResult(Err(telegram(http(HttpError::Kind::Status, 401))));
         };
         // The refresh hands back the same pair, so fetch and refresh alternate: five rounds, ten
         // calls, and then the limit ends the sign-in with an error.
         p.on_refresh = [](const std::string&) { return AuthResult(Tokens{"saved", "r1"}); };
       },
       {"fetch saved", "refresh r1", "fetch saved", "refresh r1", "fetch saved", "refresh r1",
        "fetch saved", "refresh r1", "fetch saved", "refresh r1"},
       std::nullopt,
       false,
       false,
       "authentication failed: authentication loop exceeded max iterations"},
      {"status_524_falls_back",
       failing(http(HttpError::Kind::Status, 524)),
       {"fetch saved"},
       saved_steve(),
       false,
       false,
       "",
       true},
      {"status_503_fails",
       failing(http(HttpError::Kind::Status, 503)),
       {"fetch saved"},
       std::nullopt,
       false,
       false,
       "authentication failed: authentication provider failed: telegram authentication flow "
       "failed: network request failed during Telegram auth: "},
      {"connect_failure_falls_back",
       failing(http(HttpError::Kind::Connect)),
       {"fetch saved"},
       saved_steve(),
       false,
       false,
       "",
       true},
      {"timeout_falls_back",
       failing(http(HttpError::Kind::Timeout)),
       {"fetch saved"},
       saved_steve(),
       false,
       false,
       "",
       true},
      {"sign_in_timeout_falls_back",
       [refused](ScriptedProvider& p) {
         // Refuses the saved token first, so the loop goes through the refresh to a new login.
         refused(p);
         // The time-out arises in the login, the third call, not in the first fetch. It still
         // counts as a network failure, and the saved account is used with `online` false.
         p.on_authenticate = [] {
           return AuthResult(Err(AuthProviderError(MicrosoftAuthError::AuthTimeout{})));
         };
       },
       {"fetch saved", "refresh r1", "authenticate"},
       saved_steve(),
       false,
       false,
       "",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh channels and a fresh log capture for each case keep one case's events out of the next
    // one's counts.
    SignInRun run;
    testing::LogCapture logs;
    // Lives outside the provider, which is moved into the sign-in, so the calls can still be read
    // afterwards.
    std::vector<std::string> calls;
    auto provider = std::make_unique<ScriptedProvider>(&calls);
    c.script(*provider);
    // A prompt left by an earlier step, which the fallback must clear.
    block_on(run.sink->show_prompt(AuthPromptLink{"https://t.me/bot?start=x"}));
    (void)run.sent();
    // The provider is passed in already built, so this configuration only travels through; it must
    // come back unchanged in the result.
    SignInRequest request{AuthProviderConfig::telegram("https://auth.example"), saved_steve()};
    auto got = block_on(sign_in_for_launch_with(std::move(provider), std::move(request),
                                                HttpClient(), run.sink, run.ui.first));
    EXPECT_EQ(calls, c.calls);
    auto sent = run.sent();
    auto warnings = logs.messages(kTarget);
    if (!c.account) {
      // An ASSERT, because reading error() needs a failed result. It ends the whole test, so later
      // cases do not run after it fails.
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(got.error().display().starts_with(c.error)) << got.error().display();
      EXPECT_TRUE(got.error().is<LaunchError::Auth>());
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().display();
      EXPECT_EQ(got->account.access_token, c.account->access_token);
      EXPECT_EQ(got->account.refresh_token, c.account->refresh_token);
      EXPECT_EQ(got->account.user_info, c.account->user_info);
      // An update is expected only where the tokens or the player differ from the saved ones; a
      // fallback has none.
      EXPECT_EQ(got->update.has_value(), c.update);
      if (got->update) {
        EXPECT_EQ(got->update->user_info, c.account->user_info);
      }
      EXPECT_EQ(got->online, c.online);
      EXPECT_EQ(got->provider, AuthProviderConfig::telegram("https://auth.example"));
    }
    if (c.fallback) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_TRUE(warnings[0].starts_with(kFallbackLog)) << warnings[0];
      // The one clear belongs to the prompt shown before the sign-in, as the events of showing it
      // were already drained.
      EXPECT_EQ(sent.cleared(), 1u);
      EXPECT_FALSE(run.sink->current_prompt().has_value());
      ASSERT_EQ(sent.notices().size(), 1u);
      EXPECT_EQ(*sent.notices()[0]->message, kFallbackNotice);
      EXPECT_EQ(sent.notices()[0]->severity, NotificationSeverity::Warning);
    } else {
      // Without a fallback the sign-in sends nothing to the UI here and leaves the earlier prompt
      // standing, on success and on failure alike.
      EXPECT_TRUE(warnings.empty());
      EXPECT_TRUE(sent.ui.empty());
      EXPECT_TRUE(run.sink->current_prompt().has_value());
    }
  }
}

// Checks the classification alone, without a loop. It goes by the error's type, kind and status:
// 524 counts while 503 does not, a cut body does not, and a device-code error whose text says
// "connection refused" does not either.
TEST(LaunchSignInTest, NetworkFailuresAreTimeoutsUnreachableHostsAnd524) {
  struct Case {
    std::string name;
    AuthFlowError error;
    bool network;
  };
  const Case cases[] = {
      {"microsoft_timeout", AuthProviderError(MicrosoftAuthError::AuthTimeout{}), true},
      {"elyby_timeout", AuthProviderError(ElyByAuthError::AuthTimeout{}), true},
      {"microsoft_profile_connect",
       AuthProviderError(
           MicrosoftAuthError(MicrosoftAuthError::Http{http(HttpError::Kind::Connect)})),
       true},
      {"elyby_profile_timeout", AuthProviderError(ElyByAuthError(http(HttpError::Kind::Timeout))),
       true},
      {"telegram_524", telegram(http(HttpError::Kind::Status, 524)), true},
      {"telegram_503", telegram(http(HttpError::Kind::Status, 503)), false},
      {"telegram_body_cut", telegram(http(HttpError::Kind::Body)), false},
      {"microsoft_device_code_text",
       AuthProviderError(MicrosoftAuthError::DeviceCodeRequest{"connection refused"}), false},
      {"loop_limit", AuthFlowError::InfiniteAuthLoop{}, false},
      {"done_without_tokens", AuthFlowError::MissingAuthResultData{}, false},
  };
  // EXPECT with the case's name lets every row run and report even after one has failed.
  for (const auto& c : cases) {
    EXPECT_EQ(is_auth_network_failure(c.error), c.network) << c.name;
  }
}

TEST(LaunchSignInTest, OfflineAccountAsksNothing) {
  SignInRun run;
  // Nothing listens on this port, so a request sent to the services' address could not succeed.
  testing::ClosedPort closed;
  auto services = testing::fake_services(fmt::format("http://127.0.0.1:{}", closed.port()),
                                         std::make_shared<testing::FakeClock>());
  SignInRequest request{AuthProviderConfig::offline(), saved_steve()};
  auto got = block_on(
      sign_in_for_launch(std::move(request), HttpClient(), run.sink, run.ui.first, services));
  ASSERT_TRUE(got.has_value()) << got.error().display();
  // Success without `online`: no provider confirmed the account.
  EXPECT_FALSE(got->online);
  EXPECT_FALSE(got->update.has_value());
  EXPECT_EQ(got->account.access_token, "saved");
  EXPECT_EQ(got->provider, AuthProviderConfig::offline());
  auto sent = run.sent();
  // Unlike the network fallback, an offline account sends no notice and no clear.
  EXPECT_TRUE(sent.ui.empty());
  EXPECT_TRUE(sent.jobs.empty());
}

TEST(LaunchSignInTest, PromptSinkTellsTheUiAndTheLoop) {
  SignInRun run;
  EXPECT_EQ(block_on(run.sink->offline_nickname()), "Player");
  // Kept in a variable because it is compared twice: with the stored prompt and with the one in
  // the UI event.
  AuthPrompt prompt = AuthPromptLinkCode{"https://login.example/device", "ABCD"};
  block_on(run.sink->show_prompt(prompt));
  EXPECT_EQ(run.sink->current_prompt(), prompt);
  block_on(run.sink->clear_prompt());
  EXPECT_FALSE(run.sink->current_prompt().has_value());
  auto sent = run.sent();
  // One event per call on each channel, in call order: index 0 is the showing, index 1 the
  // clearing.
  ASSERT_EQ(sent.ui.size(), 2u);
  auto* shown = std::get_if<backend_event::AuthPromptReceived>(&sent.ui[0]);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->target, AuthTarget(AuthTargetInstance{"inst"}));
  EXPECT_EQ(shown->prompt, prompt);
  EXPECT_TRUE(std::holds_alternative<backend_event::AuthPromptCleared>(sent.ui[1]));
  ASSERT_EQ(sent.jobs.size(), 2u);
  EXPECT_EQ(std::get<job_event::AuthPromptInstance>(sent.jobs[0]).key, "inst");
  EXPECT_EQ(std::get<job_event::AuthPromptInstance>(sent.jobs[1]).key, std::nullopt);
  // Both name the operation, or the loop would drop them as stale.
  EXPECT_EQ(std::get<job_event::AuthPromptInstance>(sent.jobs[0]).op, 7u);
  EXPECT_EQ(std::get<job_event::AuthPromptInstance>(sent.jobs[1]).op, 7u);
}

// Runs the whole path, provider construction included, against a real HTTP server on loopback.
TEST(LaunchSignInTest, TelegramServerOnLoopback) {
  // The Telegram address comes from each request's own configuration, not from these services.
  auto services =
      testing::fake_services("http://127.0.0.1:9/unused", std::make_shared<testing::FakeClock>());
  const UserInfo steve{steve_uuid(), "Steve"};
  {
    SCOPED_TRACE("saved token accepted");
    testing::TelegramServer server;
    SignInRun run;
    // "tg-token" is the token this server accepts, so the saved account needs no renewal.
    SignInRequest request{AuthProviderConfig::telegram(server.fake.base_url()),
                          {"tg-token", std::nullopt, steve}};
    auto got = block_on(
        sign_in_for_launch(std::move(request), HttpClient(), run.sink, run.ui.first, services));
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_TRUE(got->online);
    EXPECT_FALSE(got->update.has_value());
    // A single profile request shows that no login was started.
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/login/profile"}));
    EXPECT_TRUE(run.sent().ui.empty());
  }
  {
    SCOPED_TRACE("refused token prompts a new login");
    testing::TelegramServer server;
    SignInRun run;
    // Neither "stale" nor the refresh token "old" spares the user a new login.
    SignInRequest request{AuthProviderConfig::telegram(server.fake.base_url()),
                          {"stale", "old", steve}};
    auto got = block_on(
        sign_in_for_launch(std::move(request), HttpClient(), run.sink, run.ui.first, services));
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_TRUE(got->online);
    ASSERT_TRUE(got->update.has_value());
    EXPECT_EQ(got->update->access_token, "tg-token");
    // The saved refresh token "old" must not be carried over into the new account.
    EXPECT_EQ(got->update->refresh_token, std::nullopt);
    auto sent = run.sent();
    ASSERT_FALSE(sent.ui.empty());
    auto* shown = std::get_if<backend_event::AuthPromptReceived>(&sent.ui[0]);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->target, AuthTarget(AuthTargetInstance{"inst"}));
    ASSERT_FALSE(sent.jobs.empty());
    EXPECT_EQ(std::get<job_event::AuthPromptInstance>(sent.jobs[0]).key, "inst");
  }
  {
    SCOPED_TRACE("server unreachable");
    // The refused connection is a real one here, so the client's own error has to be recognised as
    // a network failure.
    testing::ClosedPort closed;
    SignInRun run;
    testing::LogCapture logs;
    SignInRequest request{
        AuthProviderConfig::telegram(fmt::format("http://127.0.0.1:{}", closed.port())),
        {"tg-token", std::nullopt, steve}};
    auto got = block_on(
        sign_in_for_launch(std::move(request), HttpClient(), run.sink, run.ui.first, services));
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_FALSE(got->online);
    EXPECT_FALSE(got->update.has_value());
    EXPECT_EQ(got->account.access_token, "tg-token");
    auto sent = run.sent();
    // The clear is sent even though no prompt was shown in this run.
    EXPECT_EQ(sent.cleared(), 1u);
    ASSERT_EQ(sent.notices().size(), 1u);
    EXPECT_EQ(*sent.notices()[0]->message, kFallbackNotice);
    ASSERT_EQ(sent.jobs.size(), 1u);
    EXPECT_EQ(std::get<job_event::AuthPromptInstance>(sent.jobs[0]).key, std::nullopt);
    auto warnings = logs.messages(kTarget);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with(kFallbackLog)) << warnings[0];
    // The warning holds the error's text, and the access token must not get into the log with it.
    EXPECT_EQ(warnings[0].find("tg-token"), std::string::npos);
  }
}

}  // namespace
}  // namespace korvel
