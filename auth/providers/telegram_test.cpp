/*
 * Runs the Telegram sign-in against a local TelegramServer whose handlers a test can replace.
 * sign_in builds the provider, runs the flow to its end and returns the prompt and clock beside
 * the result, so a test can check what was shown and slept as well as the outcome. Tests about
 * timing add a PollGate, which blocks a server handler until a later poll arrives, and an
 * OpenAtEnd, which releases it so that the server can stop. The rest check request order, error
 * texts, the address rule and accepted answers.
 */
#include "auth/providers/telegram.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "testing/auth/auth_test_support.hpp"
#include "testing/auth/telegram_server.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"

namespace korvel {
namespace {

using testing::CannedResponse;
using testing::HttpTestServer;
using testing::ServerRequest;

using testing::kTelegramProfile;
using testing::TelegramServer;

// What one sign-in leaves behind; the prompt and clock are shared with the flow, so they can be
// read after it ends.
struct Run {
  std::shared_ptr<testing::RecordingPrompt> prompt = std::make_shared<testing::RecordingPrompt>();
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  // Starts as an error that sign_in overwrites with the real outcome.
  Result<SignInResult, AuthFlowError> result =
      Err(AuthFlowError(AuthFlowError::InfiniteAuthLoop{}));
};

Run sign_in(const std::string& base, std::optional<StoredTokens> stored = std::nullopt,
            HttpClientOptions options = {}) {
  Run run;
  auto services = testing::fake_services("http://127.0.0.1:9/unused", run.clock);
  HttpClient ctx(options);
  run.result = block_on(run_auth_flow_with(
      build_auth_provider(AuthProviderConfig::telegram(base), services), ctx, run.prompt, stored));
  return run;
}

TEST(TelegramAuthTest, SignsInThroughTheBot) {
  TelegramServer server;
  testing::LogCapture logs;
  auto run = sign_in(server.fake.base_url());
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_EQ(run.result->access_token, "tg-token");
  EXPECT_EQ(run.result->refresh_token, std::nullopt);
  EXPECT_EQ(run.result->user_info.username, "Steve");
  ASSERT_EQ(run.prompt->shown().size(), 1u);
  EXPECT_EQ(std::get<AuthPromptLink>(run.prompt->shown()[0]).url,
            "https://t.me/korvel_bot?start=code1");
  EXPECT_EQ(run.prompt->cleared(), 0);
  auto seen = server.fake.requests();
  // Four requests: /info, /login/start, one /login/poll and /login/profile.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(server.poll_body, R"({"intermediate_token":"it1"})");
  EXPECT_EQ(server.poll_type, "application/json");
  EXPECT_TRUE(logs.records().empty());
}

TEST(TelegramAuthTest, SavedAccountIsConfirmedWithOneProfileRequest) {
  TelegramServer server;
  auto run = sign_in(server.fake.base_url(), StoredTokens{"tg-token", std::nullopt});
  ASSERT_TRUE(run.result);
  // The stored token goes straight to fetch_user_info; no bot login follows, so nothing is shown.
  EXPECT_EQ(server.paths(), (std::vector<std::string>{"/login/profile"}));
  EXPECT_TRUE(run.prompt->shown().empty());
}

TEST(TelegramAuthTest, RefusedSavedTokenStartsANewLogin) {
  TelegramServer server;
  auto run = sign_in(server.fake.base_url(), StoredTokens{"stale", "ignored"});
  ASSERT_TRUE(run.result) << run.result.error().display();
  // The first profile request carries "stale" and is refused; the flow then runs the whole bot
  // login and asks for the profile again with the new token. The stored refresh token "ignored"
  // leads to no request of its own.
  EXPECT_EQ(server.paths(), (std::vector<std::string>{"/login/profile", "/info", "/login/start",
                                                      "/login/poll", "/login/profile"}));
  EXPECT_EQ(run.result->access_token, "tg-token");
}

TEST(TelegramAuthTest, TrailingSlashIsKeptInEveryAddress) {
  TelegramServer server("/");
  auto run = sign_in(server.fake.url("/"));
  ASSERT_TRUE(run.result) << run.result.error().display();
  // The base ends in "/" and each path begins with one, so "/" followed by "/info" reaches the
  // server as "//info".
  for (const auto& path : server.paths()) EXPECT_TRUE(path.starts_with("//")) << path;
  EXPECT_EQ(build_auth_provider(AuthProviderConfig::telegram(server.fake.url("/")),
                                AuthServices::production())
                ->authlib_url(),
            server.fake.url("/"));
}

// Polls the bot has been asked, for a server handler to hold its answer
// on: until a later poll has come, or the gate opens when the test ends.
class PollGate {
 public:
  // Called by the handler before it holds, so that the arrival of poll 2 releases the handler
  // still holding poll 1.
  void arrived(int poll) {
    std::lock_guard lock(mutex_);
    arrived_ = poll;
    changed_.notify_all();
  }
  // False when the gate opened (or a minute passed) first.
  bool hold_until_poll(int poll) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting too, so a poll or an opening that came first is not
    // missed. The minute keeps a failing test from hanging.
    changed_.wait_for(lock, std::chrono::minutes(1), [&] { return open_ || arrived_ >= poll; });
    return arrived_ >= poll;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

// Opens the gate before the server that holds on it stops.
struct OpenAtEnd {
  // Must be declared after the server: locals are destroyed in reverse order, so the gate opens
  // while the server is still up, and a held handler can return.
  PollGate& gate;
  ~OpenAtEnd() { gate.open(); }
};

TEST(TelegramAuthTest, TimedOutPollsAreRepeatedAfterOneSecond) {
  PollGate gate;
  TelegramServer server;
  OpenAtEnd open_at_end{gate};
  // The first two polls are answered only once the client has given up on
  // them and asked again.
  server.on_poll = [&gate](int n, CannedResponse& res) {
    gate.arrived(n);
    // Poll 1 is held until poll 2 arrives and poll 2 until poll 3; poll 3 is answered at once.
    // That makes two client timeouts, hence the two sleeps of one second expected below.
    if (n <= 2) gate.hold_until_poll(n + 1);
    res.set_content(R"({"user":{"access_token":"tg-token"}})", "application/json");
  };
  HttpClientOptions options;
  // Short, so that a held poll times out quickly; the limit covers the other requests of this
  // client too.
  options.total_timeout = std::chrono::milliseconds(250);
  auto run = sign_in(server.fake.base_url(), std::nullopt, options);
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_EQ(run.clock->sleeps(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1),
                                                                         std::chrono::seconds(1)}));
}

TEST(TelegramAuthTest, FailurePaths) {
  struct Case {
    const char* name;
    std::function<void(TelegramServer&)> setup;
    std::string error_part;
    // Poll requests expected: 1 shows that a refused or malformed answer is not asked for again, 0
    // that a failed start prevents polling.
    int polls;
  };
  const Case cases[] = {
      {"poll refused",
       [](TelegramServer& s) { s.on_poll = [](int, CannedResponse& res) { res.status = 404; }; },
       "HTTP status 404", 1},
      {"null user",
       [](TelegramServer& s) {
         s.on_poll = [](int, CannedResponse& res) {
           res.set_content(R"({"user":null})", "application/json");
         };
       },
       "invalid type: null, expected struct LoginPollResponseUser", 1},
      {"text where the user belongs",
       [](TelegramServer& s) {
         s.on_poll = [](int, CannedResponse& res) {
           res.set_content(R"({"user":"oops-token"})", "application/json");
         };
       },
       "invalid type: a string, expected struct LoginPollResponseUser at line 1 column", 1},
      {"error page at start",
       [](TelegramServer& s) {
         s.on_start = [](int, CannedResponse& res) {
           res.status = 500;
           res.set_content("<html>oops</html>", "text/html");
         };
       },
       "error decoding response body", 0},
  };
  for (const auto& c : cases) {
    TelegramServer server;
    c.setup(server);
    auto run = sign_in(server.fake.base_url());
    ASSERT_FALSE(run.result) << c.name;
    std::string text = run.result.error().display();
    EXPECT_TRUE(
        text.starts_with("authentication provider failed: telegram authentication flow "
                         "failed: network request failed during Telegram auth: "))
        << text;
    EXPECT_NE(text.find(c.error_part), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(server.polls.load(), c.polls) << c.name;
    // Two of the bodies contain "oops"; the message must not repeat text sent by the server.
    EXPECT_EQ(text.find("oops"), std::string::npos);
  }
}

TEST(TelegramAuthTest, StartAnswerWithErrorStatusButGoodBodyIsAccepted) {
  TelegramServer server;
  // The start step judges the body alone, so the 500 does not stop the login.
  server.on_start = [](int, CannedResponse& res) {
    res.status = 500;
    res.set_content(R"({"code":"c","intermediate_token":"i"})", "application/json");
  };
  auto run = sign_in(server.fake.base_url());
  EXPECT_TRUE(run.result) << run.result.error().display();
}

TEST(TelegramAuthTest, ServerAddressMustBeHttpsUnlessLoopback) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://tg.example/auth", true},
      {"HTTPS://TG.example/auth/", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.5.6.7/auth", true},
      {"http://0x7f000001/", true},  // 127.0.0.1 once parsed
      {"http://localhost:8080/x", true},
      {"http://LOCALHOST/", true},
      {"http://[::1]:9000/", true},
      {"http://tg.example/auth", false},
      {"http://127.example/", false},
      {"http://127.0.0.1.example/", false},
      {"http://localhost.example/", false},
      {"http://128.0.0.1/", false},
      {"http://[::2]/", false},
      {"ftp://tg.example/auth", false},
      {"not an address", false},
      {"", false},
  };
  const auto services = AuthServices::production();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(!check_auth_server_url(c.url), c.allowed);
    // The launch hands the game the same address, unchanged, or none.
    auto authlib =
        build_auth_provider(AuthProviderConfig::telegram(c.url), services)->authlib_url();
    EXPECT_EQ(authlib, c.allowed ? std::optional<std::string>(c.url) : std::nullopt);
    EXPECT_EQ(auth_provider_authlib_url(AuthProviderConfig::telegram(c.url), services), authlib);
  }

  // Both the bot login and the check of a saved token refuse before sending
  // anything (a request would fail otherwise: nothing can be reached here).
  for (auto stored : {std::optional<StoredTokens>(), std::optional(StoredTokens{"tok", {}})}) {
    // Without tokens the flow starts in authenticate, with "tok" in fetch_user_info; both build
    // their address first and so meet the same check.
    auto run = sign_in("http://tg.example/auth", stored);
    ASSERT_FALSE(run.result);
    EXPECT_NE(run.result.error().display().find("auth server address must use https"),
              std::string::npos)
        << run.result.error().display();
    EXPECT_TRUE(run.prompt->shown().empty());
  }
}

TEST(TelegramAuthTest, CancellingWhilePollingStopsTheLogin) {
  // Declared before the server: its handler uses them until it stops.
  testing::CancellableRun run;
  PollGate gate;
  // Set once the held poll is released; still false after the run, it shows that the sign-in did
  // not wait for the answer.
  std::atomic<bool> answered = false;
  TelegramServer server;
  OpenAtEnd open_at_end{gate};
  // The poll reaches the bot, which holds its answer (a failure) until the
  // test ends; the sign-in is cancelled meanwhile.
  server.on_poll = [&](int n, CannedResponse& res) {
    gate.arrived(n);
    // Cancelled from inside the handler, so the request is certainly in flight at that moment.
    run.cancel();
    // Poll 2 is not expected, so this returns when the gate opens at the end of the test.
    gate.hold_until_poll(n + 1);
    answered = true;
    res.status = 404;
  };
  auto services =
      testing::fake_services("http://127.0.0.1:9/unused", std::make_shared<testing::FakeClock>());
  HttpClient ctx;
  auto outcome = testing::run_cancellable(
      run, run_auth_flow_with(
               build_auth_provider(AuthProviderConfig::telegram(server.fake.base_url()), services),
               ctx, std::make_shared<testing::RecordingPrompt>(), std::nullopt));
  EXPECT_FALSE(outcome.has_value());
  // It ended while the poll was still held, and asked nothing more.
  EXPECT_FALSE(answered.load());
  EXPECT_EQ(server.polls.load(), 1);
}

}  // namespace
}  // namespace korvel
