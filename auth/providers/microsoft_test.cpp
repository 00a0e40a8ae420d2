/*
 * Runs the Microsoft sign-in against a loopback server that plays the login, Xbox and game
 * services, with a clock whose pauses are recorded. A test fills a MicrosoftServer with answers,
 * sign_in drives the whole flow and returns a Run, and the test compares its result, prompts,
 * links and pauses with the POST bodies the server kept. POST handlers and the tests share the
 * server's state through its mutex. The cancellation test builds its own flow because it needs a
 * clock that holds the first pause, and address building and the profile request are also called
 * directly.
 */
#include "auth/providers/microsoft.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <deque>

#include "auth/minecraft_msa_auth.hpp"
#include "testing/auth/auth_test_support.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::HttpTestServer;
using testing::ServerRequest;

// The defaults let a case give just a status and body. An empty body is sent with no content type
// at all.
struct Answer {
  int status = 200;
  std::string body;
  std::string type = "application/json";
};

// The status only has to differ from 200 for oauth_exchange to read the "error" member.
Answer pending() { return {400, R"({"error":"authorization_pending"})"}; }
Answer slow_down() { return {400, R"({"error":"slow_down"})"}; }
// Without the refresh token the answer still decodes, which is what lets a test reach the
// missing-token error at the end of the sign-in.
Answer granted(bool with_refresh = true) {
  return {200,
          with_refresh
              ? R"({"access_token":"ms-access","token_type":"bearer","refresh_token":"ms-refresh"})"
              : R"({"access_token":"ms-access","token_type":"bearer"})"};
}

// The Microsoft login service, Xbox Live, XSTS and the game services on one
// loopback server.
struct MicrosoftServer {
  HttpTestServer fake;
  std::mutex mutex;
  // There is no "interval", so the provider falls back to 5 s, and the space in the user code
  // shows up as "+" in the link.
  Answer device{
      200,
      R"({"device_code":"dc","user_code":"ABC 123","verification_uri":"https://www.microsoft.com/link","expires_in":900})"};
  // Answers to device-code polls, served in order. The last one repeats for as long as polling
  // goes on, and an empty queue means pending forever.
  std::deque<Answer> polls;
  Answer refresh{
      200,
      R"({"access_token":"ms-access-2","token_type":"bearer","refresh_token":"ms-refresh-2"})"};
  Answer user{200, R"({"Token":"user-token","DisplayClaims":{"xui":[{"uhs":"hash1"}]}})"};
  // The hash differs from the one in the user answer, so the login body reveals which of the two
  // was used.
  Answer xsts{200, R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"other"}]}})"};
  Answer login{
      200,
      R"({"username":"u","access_token":"mc-token","token_type":"Bearer","expires_in":86400})"};
  std::vector<std::string> bodies;  // "path body" of every POST
  // Counts device-code polls only; refresh grants on the same path are not included.
  int poll_count = 0;

  // The handlers capture `this`. The mutex member makes the struct impossible to copy or move,
  // which keeps that pointer valid.
  MicrosoftServer() {
    auto post = [this](const std::string& path, std::function<Answer(const ServerRequest&)> pick) {
      fake.set_handler(path, [this, path, pick](const ServerRequest& req) {
        Answer a;
        {
          // Held while pick runs, so the recorded body, the chosen answer and the poll count
          // change together. The mutex is not recursive, so pick must not lock it again.
          std::lock_guard lock(mutex);
          bodies.push_back(path + " " + req.body);
          a = pick(req);
        }
        CannedResponse res{a.status, "", ""};
        if (!a.body.empty()) res.set_content(a.body, a.type);
        return res;
      });
    };
    post("/oauth20_connect.srf", [this](const ServerRequest&) { return device; });
    post("/oauth20_token.srf", [this](const ServerRequest& req) {
      // Both grants post to one path and are told apart by the form body. This test comes first so
      // that a renewal neither counts as a poll nor uses up an answer.
      if (req.body.find("grant_type=refresh_token") != std::string::npos) return refresh;
      ++poll_count;
      if (polls.empty()) return pending();
      Answer a = polls.front();
      // Keeps at least one answer in the queue, which is how the last one repeats.
      if (polls.size() > 1) polls.pop_front();
      return a;
    });
    post("/user/authenticate", [this](const ServerRequest&) { return user; });
    post("/xsts/authorize", [this](const ServerRequest&) { return xsts; });
    post("/authentication/login_with_xbox", [this](const ServerRequest&) { return login; });
    fake.set_handler("/minecraft/profile", [](const ServerRequest& req) {
      CannedResponse res;
      // Accepts only the two game tokens, so a provider that passed on the Microsoft token would
      // get a 401. The second token belongs to the renewal test.
      std::string auth = req.header("Authorization").value_or("");
      if (auth != "Bearer mc-token" && auth != "Bearer mc-token-2") {
        res.status = 401;
        return res;
      }
      res.set_content(R"({"id":"e9df5bd128bb31c68eb04ad41f47d874","name":"Steve","skins":[]})",
                      "application/json");
      return res;
    });
  }
  // Returns a copy made under the lock, so a test can go through it while the server is still able
  // to take requests.
  std::vector<std::string> posted() {
    std::lock_guard lock(mutex);
    return bodies;
  }
};

struct Run {
  std::shared_ptr<testing::RecordingPrompt> prompt = std::make_shared<testing::RecordingPrompt>();
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  std::vector<std::string> opened;
  // Starts as an error, so a run that never stored its result cannot look like a successful
  // sign-in.
  Result<SignInResult, AuthFlowError> result =
      Err(AuthFlowError(AuthFlowError::InfiniteAuthLoop{}));
};

Run sign_in(MicrosoftServer& server, std::optional<StoredTokens> stored = std::nullopt) {
  Run run;
  auto services = testing::fake_services(server.fake.base_url(), run.clock);
  // Captures the local run by reference, which holds because block_on finishes the flow before the
  // run is returned.
  services.open_url = [&run](const Url& url) {
    run.opened.push_back(url.as_str());
    return false;  // no browser: the sign-in goes on
  };
  HttpClient ctx;
  run.result = block_on(run_auth_flow_with(
      build_auth_provider(AuthProviderConfig::microsoft(), services), ctx, run.prompt, stored));
  return run;
}

TEST(MicrosoftAuthTest, SignsInWithTheDeviceCode) {
  MicrosoftServer server;
  server.polls = {pending(), pending(), granted()};
  testing::LogCapture logs;
  auto run = sign_in(server);
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_EQ(run.result->access_token, "mc-token");
  EXPECT_EQ(run.result->refresh_token, "ms-refresh");
  EXPECT_EQ(run.result->user_info.username, "Steve");
  EXPECT_EQ(run.result->user_info.uuid.to_string(), "e9df5bd1-28bb-31c6-8eb0-4ad41f47d874");

  const std::string link = "https://www.microsoft.com/link?otc=ABC+123";
  ASSERT_EQ(run.prompt->shown().size(), 1u);
  // The prompt shows the user code as the server sent it; only the link has it encoded.
  EXPECT_EQ(run.prompt->shown()[0], AuthPrompt(AuthPromptLinkCode{link, "ABC 123"}));
  EXPECT_EQ(run.prompt->cleared(), 1);
  EXPECT_EQ(run.opened, std::vector<std::string>{link});
  // First poll at once, then the default 5 s.
  EXPECT_EQ(run.clock->sleeps(), (std::vector<std::chrono::milliseconds>{5s, 5s}));
  EXPECT_TRUE(logs.records().empty());

  auto posted = server.posted();
  // One device request, three polls, then the user, XSTS and login requests. The profile request
  // is a GET and is not recorded.
  ASSERT_EQ(posted.size(), 7u);
  EXPECT_EQ(posted[0],
            "/oauth20_connect.srf client_id=0123456789abcdef&scope=service%3A%3Auser.auth.xboxlive."
            "com%3A%3AMBI_SSL&response_type=device_code");
  EXPECT_EQ(posted[1],
            "/oauth20_token.srf grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&"
            "device_code=dc&client_id=0123456789abcdef");
  EXPECT_EQ(posted[4],
            "/user/authenticate {\"Properties\":{\"AuthMethod\":\"RPS\",\"SiteName\":\"user.auth."
            "xboxlive.com\",\"RpsTicket\":\"ms-access\"},\"RelyingParty\":\"http://auth.xboxlive."
            "com\",\"TokenType\":\"JWT\"}");
  EXPECT_EQ(
      posted[5],
      "/xsts/authorize {\"Properties\":{\"SandboxId\":\"RETAIL\",\"UserTokens\":[\"user-"
      "token\"]},\"RelyingParty\":\"rp://api.minecraftservices.com/\",\"TokenType\":\"JWT\"}");
  // The user hash of the first step, not the XSTS answer's own claims.
  EXPECT_EQ(posted[6],
            "/authentication/login_with_xbox {\"identityToken\":\"XBL3.0 x=hash1;xsts-token\"}");
}

TEST(MicrosoftAuthTest, PollingWaits) {
  struct Case {
    std::string device;
    std::deque<Answer> polls;
    std::vector<std::chrono::milliseconds> sleeps;
  };
  // Also covers the "verification_url" spelling and an address that already has a query.
  const std::string with_interval =
      R"({"device_code":"dc","user_code":"u","verification_url":"https://www.microsoft.com/link?a=1","expires_in":60,"interval":3})";
  const std::string without =
      R"({"device_code":"dc","user_code":"u","verification_uri":"https://www.microsoft.com/link","expires_in":900})";
  // In the first case one pending answer costs one pause of the server's 3 s. In the second, two
  // slow_down answers raise 5 s to 10 s and 15 s, and the two pending answers after them keep 15
  // s. The final granted poll is not followed by a pause, so five polls give four pauses.
  const Case cases[] = {
      {with_interval, {pending(), granted()}, {3s}},
      {without, {slow_down(), slow_down(), pending(), pending(), granted()}, {10s, 15s, 15s, 15s}},
  };
  for (const auto& c : cases) {
    MicrosoftServer server;
    server.device.body = c.device;
    server.polls = c.polls;
    auto run = sign_in(server);
    ASSERT_TRUE(run.result) << run.result.error().display();
    EXPECT_EQ(run.clock->sleeps(), c.sleeps);
  }
  MicrosoftServer query;
  query.device.body = with_interval;
  query.polls = {granted()};
  auto run = sign_in(query);
  // The code joins the existing query with "&" where an address without a query would get "?".
  EXPECT_EQ(std::get<AuthPromptLinkCode>(run.prompt->shown()[0]).url,
            "https://www.microsoft.com/link?a=1&otc=u");
}

TEST(MicrosoftAuthTest, DeviceCodeExpiresAfterFiveMinutesOfPolling) {
  MicrosoftServer server;  // never approved
  auto run = sign_in(server);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().display(),
            "authentication provider failed: microsoft authentication flow failed: OAuth token "
            "exchange failed: Server returned error response: expired_token: This device code has "
            "expired.");
  // Polls at 0, 5, ..., 300 s; the cycle at 305 s sends nothing.
  EXPECT_EQ(server.poll_count, 61);
  // The flow returns on expiry before it reaches clear_prompt.
  EXPECT_EQ(run.prompt->cleared(), 0);
}

TEST(MicrosoftAuthTest, SignInFailures) {
  struct Case {
    const char* name;
    std::function<void(MicrosoftServer&)> setup;
    std::string
        display;  // after "authentication provider failed: microsoft authentication flow failed: "
  };
  // Each case changes only what it needs from the server's good answers. Cases that fail after
  // approval queue granted() first, since with an empty queue the run would end in the expiry
  // error instead.
  const Case cases[] = {
      {"declined",
       [](MicrosoftServer& s) {
         s.polls = {
             {400,
              R"({"error":"access_denied","error_description":"The user declined","error_uri":"https://e.example/x"})"}};
       },
       "OAuth token exchange failed: Server returned error response: access_denied: The user "
       "declined (see https://e.example/x)"},
      {"html device answer",
       [](MicrosoftServer& s) {
         s.device = {200, "<html></html>", "text/html"};
       },
       "OAuth device code request failed: Other error: unexpected response Content-Type: "
       "\"text/html\", should be `application/json`"},
      {"empty device answer",
       [](MicrosoftServer& s) {
         // An empty body goes out without a content type, so the type check is passed over and the
         // empty-body check is the one that reports.
         s.device = {200, ""};
       },
       "OAuth device code request failed: Other error: server returned empty response body"},
      {"device answer 201", [](MicrosoftServer& s) { s.device.status = 201; },
       "OAuth device code request failed: Failed to parse server response"},
      {"no Xbox",
       [](MicrosoftServer& s) {
         s.polls = {granted()};
         s.xsts = {
             401,
             R"({"Identity":"0","XErr":2148916233,"Message":"","Redirect":"https://start.ui.xboxlive.com/CreateAccount"})"};
       },
       "minecraft token exchange failed: Account does not have xbox"},
      {"child",
       [](MicrosoftServer& s) {
         s.polls = {granted()};
         s.xsts = {401, R"({"Identity":"0","XErr":2148916238,"Message":"","Redirect":""})"};
       },
       "minecraft token exchange failed: Minor must be added to microsoft family"},
      {"other XErr",
       [](MicrosoftServer& s) {
         s.polls = {granted()};
         // An XErr value other than those in the two cases above gives the general claims error,
         // even with Redirect present.
         s.xsts = {401, R"({"Identity":"0","XErr":0,"Message":"","Redirect":""})"};
       },
       "minecraft token exchange failed: missing claims from response"},
      {"401 without Redirect",
       [](MicrosoftServer& s) {
         s.polls = {granted()};
         // The same XErr as in the "no Xbox" case, but without Redirect the specific account error
         // is not given.
         s.xsts = {401, R"({"Identity":"0","XErr":2148916233,"Message":""})"};
       },
       "minecraft token exchange failed: missing claims from response"},
      {"XSTS 403",
       [](MicrosoftServer& s) {
         s.polls = {granted()};
         s.xsts = {403, "{}"};
       },
       "minecraft token exchange failed: HTTP status 403"},
      {"no user hash",
       [](MicrosoftServer& s) {
         s.polls = {granted()};
         // The hash sits in the second "xui" entry and must not be picked up from there.
         s.user = {200, R"({"Token":"t","DisplayClaims":{"xui":[{"x":"1"},{"uhs":"late"}]}})"};
       },
       "minecraft token exchange failed: missing claims from response"},
      {"user 401",
       [](MicrosoftServer& s) {
         s.polls = {granted()};
         // The status alone decides the error; there is no body to decode.
         s.user = {401, ""};
       },
       "minecraft token exchange failed: HTTP status 401"},
      {"lower-case token type",
       [](MicrosoftServer& s) {
         s.polls = {granted()};
         // The login answer must spell the type "Bearer". The Microsoft answers in these tests say
         // "bearer", which passes because the provider does not read that member.
         s.login.body =
             R"({"username":"u","access_token":"mc-token","token_type":"bearer","expires_in":1})";
       },
       "minecraft token exchange failed: error decoding response body"},
      {"expires_in too large",
       [](MicrosoftServer& s) {
         s.polls = {granted()};
         // 4294967296 is 2^32, one more than an unsigned 32-bit integer can hold, and the answer
         // is expected to fail decoding.
         s.login.body =
             R"({"username":"u","access_token":"mc-token","token_type":"Bearer","expires_in":4294967296})";
       },
       "minecraft token exchange failed: error decoding response body"},
      {"no refresh token", [](MicrosoftServer& s) { s.polls = {granted(false)}; },
       "microsoft token response did not include refresh token"},
  };
  for (const auto& c : cases) {
    MicrosoftServer server;
    c.setup(server);
    auto run = sign_in(server);
    ASSERT_FALSE(run.result) << c.name;
    const std::string prefix =
        "authentication provider failed: microsoft authentication flow failed: ";
    std::string text = run.result.error().display();
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    // Compares only the start, so a case need not spell out detail that follows the expected text.
    // The case name is printed because all cases share these assertions.
    EXPECT_TRUE(text.substr(prefix.size()).starts_with(c.display)) << c.name << ": " << text;
    // Error texts may be shown or logged, so neither the Microsoft token nor the Xbox user token
    // may appear in them.
    EXPECT_EQ(text.find("ms-access"), std::string::npos);
    EXPECT_EQ(text.find("user-token"), std::string::npos);
  }

  // Without a user hash no XSTS request is made; without a refresh token the
  // game-services login has been made all the same.
  MicrosoftServer no_hash;
  no_hash.polls = {granted()};
  // Here "xui" is missing altogether, unlike the case above where the first entry lacks the hash.
  no_hash.user.body = R"({"Token":"t","DisplayClaims":{}})";
  sign_in(no_hash);
  for (const auto& b : no_hash.posted()) EXPECT_FALSE(b.starts_with("/xsts/")) << b;
  MicrosoftServer no_refresh;
  no_refresh.polls = {granted(false)};
  sign_in(no_refresh);
  // The last POST being the game login shows that the missing refresh token is noticed only after
  // the exchange.
  EXPECT_TRUE(no_refresh.posted().back().starts_with("/authentication/login_with_xbox"));
}

TEST(MicrosoftAuthTest, SavedAccountIsRenewedWithTheRefreshToken) {
  MicrosoftServer server;
  // A different game token from the default, so the result shows that the login was made anew and
  // the profile was then read with the new token.
  server.login.body =
      R"({"username":"u","access_token":"mc-token-2","token_type":"Bearer","expires_in":86400})";
  // The profile handler refuses "expired-mc" with a 401, and the flow then renews instead of
  // prompting. That first request is a GET, so the refresh grant is the first POST recorded.
  auto run = sign_in(server, StoredTokens{"expired-mc", "ms-refresh"});
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_EQ(run.result->access_token, "mc-token-2");
  EXPECT_EQ(run.result->refresh_token, "ms-refresh-2");
  EXPECT_TRUE(run.prompt->shown().empty());
  auto posted = server.posted();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted[0],
            "/oauth20_token.srf grant_type=refresh_token&refresh_token=ms-refresh&scope=service%3A%"
            "3Auser.auth.xboxlive.com%3A%3AMBI_SSL&client_id=0123456789abcdef");

  // A renewal without a new refresh token is no error; a refused one ends the run.
  MicrosoftServer keeps;
  keeps.refresh.body = R"({"access_token":"ms-access-2","token_type":"bearer"})";
  auto kept = sign_in(keeps, StoredTokens{"expired-mc", "ms-refresh"});
  ASSERT_TRUE(kept.result) << kept.result.error().display();
  // The stored "ms-refresh" is not put back in place of the missing one.
  EXPECT_EQ(kept.result->refresh_token, std::nullopt);
  MicrosoftServer refused;
  refused.refresh = {400, R"({"error":"invalid_grant"})"};
  auto failed = sign_in(refused, StoredTokens{"expired-mc", "ms-refresh"});
  ASSERT_FALSE(failed.result);
  EXPECT_NE(failed.result.error().display().find(
                "OAuth token exchange failed: Server returned error response: invalid_grant"),
            std::string::npos);
}

TEST(MicrosoftAuthTest, VerificationAddress) {
  struct Case {
    std::string uri;
    std::string code;
    std::string expected;  // empty: refused
  };
  // The pair is added after an existing query but before a fragment, and "&" in a code becomes %26
  // so that it cannot start another pair. The last two are refused at different steps: one parses
  // but has the wrong scheme, the other does not parse.
  const Case cases[] = {
      {"https://www.microsoft.com/link", "ABC 123", "https://www.microsoft.com/link?otc=ABC+123"},
      {"https://www.microsoft.com/link?x=1", "A&B", "https://www.microsoft.com/link?x=1&otc=A%26B"},
      {"https://www.microsoft.com/link#top", "C", "https://www.microsoft.com/link?otc=C#top"},
      {"javascript:alert(1)", "C", ""},
      {"not a url", "C", ""},
  };
  for (const auto& c : cases) {
    auto url = build_verification_url(c.uri, c.code);
    if (c.expected.empty()) {
      EXPECT_FALSE(url) << c.uri;
    } else {
      ASSERT_TRUE(url) << c.uri << ": " << url.error();
      EXPECT_EQ(*url, c.expected);
    }
  }
}

// Holds the first pause until the run is cancelled, and tells the test
// when the flow is in it; later pauses pass at once in virtual time, so a
// flow that went on after the cancellation would be seen polling again.
class HeldClock : public AuthClock {
 public:
  std::chrono::system_clock::time_point now() override { return now_; }
  Task<void> sleep(std::chrono::milliseconds d) override {
    auto executor = co_await asio::this_coro::executor;
    // Time and the pause are recorded before the wait, because the first wait never completes
    // normally and the test still has to see its length.
    now_ += d;
    pauses_.push_back(d);
    if (pauses_.size() > 1) co_return;
    // Wakes first_pause if it is already waiting. If the flow got here first there is no timer
    // yet, and first_pause sees the recorded pause and does not wait, so either order works.
    if (begun_) begun_->cancel();
    // A timer set to the latest possible time does not expire in practice, so only cancellation
    // ends this wait. The cancellation then surfaces as an exception that unwinds the flow from
    // this point.
    asio::steady_timer held(executor, asio::steady_timer::time_point::max());
    co_await held.async_wait(asio::use_awaitable);
  }
  // Ends when the first pause begins.
  Task<void> first_pause() {
    begun_.emplace(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    std::error_code ec;
    // Being cancelled by sleep is the normal way to wake up, so the error goes into ec instead of
    // being thrown.
    if (pauses_.empty()) co_await begun_->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    begun_.reset();  // the timer must not outlive the run's context
  }
  const std::vector<std::chrono::milliseconds>& pauses() const { return pauses_; }

 private:
  std::chrono::system_clock::time_point now_{std::chrono::seconds(1'700'000'000)};
  std::vector<std::chrono::milliseconds> pauses_;
  std::optional<asio::steady_timer> begun_;
};

TEST(MicrosoftAuthTest, CancellingWhileWaitingForApproval) {
  MicrosoftServer server;  // pending forever
  server.device.body =
      R"({"device_code":"dc","user_code":"u","verification_uri":"https://www.microsoft.com/link","expires_in":900,"interval":5})";
  auto clock = std::make_shared<HeldClock>();
  auto services = testing::fake_services(server.fake.base_url(), clock);
  HttpClient ctx;
  auto prompt = std::make_shared<testing::RecordingPrompt>();
  std::optional<Result<SignInResult, AuthFlowError>> outcome;
  // Cancelled as a sign-in job cancels it, once it waits for the next poll.
  bool ended_by_itself = block_on([&]() -> Task<bool> {
    using asio::experimental::awaitable_operators::operator||;
    // The operator finishes with the first branch to succeed and cancels the other. Index 0 would
    // mean the flow ended by itself; index 1 means the pause began, at which point the flow is
    // cancelled inside its wait.
    auto first = co_await (
        store_in(run_auth_flow_with(build_auth_provider(AuthProviderConfig::microsoft(), services),
                                    ctx, prompt, std::nullopt),
                 outcome) ||
        clock->first_pause());
    co_return first.index() == 0;
  }());
  // A cancelled flow may still end with its cancellation error: no matter.
  EXPECT_FALSE(ended_by_itself);
  EXPECT_EQ(prompt->shown().size(), 1u);
  EXPECT_EQ(prompt->cleared(), 0);  // clearing is the caller's
  // One poll before the pause, and nothing sent after the cancellation.
  EXPECT_EQ(clock->pauses(), std::vector<std::chrono::milliseconds>{5s});
  // The last request is still the device-code poll, so no user, XSTS or login request followed.
  EXPECT_EQ(server.posted().back(),
            "/oauth20_token.srf grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&"
            "device_code=dc&client_id=0123456789abcdef");
  // poll_count is written by the server's handlers under this mutex, so it is read under it too.
  std::lock_guard lock(server.mutex);
  EXPECT_EQ(server.poll_count, 1);
}

TEST(MicrosoftAuthTest, ProfileAnswers) {
  MicrosoftServer server;
  auto services =
      testing::fake_services(server.fake.base_url(), std::make_shared<testing::FakeClock>());
  MicrosoftAuth provider(services);
  HttpClient ctx;
  // The handler answers this token with a 401, which has to come through as a refused token
  // because the provider checks the status before it decodes the body.
  auto refused = block_on(provider.fetch_user_info(ctx, "wrong"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_refused_token_error(refused.error()));
  EXPECT_EQ(provider.authlib_url(), std::nullopt);
}

}  // namespace
}  // namespace korvel
