/*
 * Runs the sign-in against a local fake service and a scripted browser that acts on its own
 * thread, over real sockets. The helper sign_in wires these together: the opened link hands the
 * browser its port and state, the script sends callbacks, and the test then inspects the result,
 * the browser's replies and the exchanges that the server saw. Other tests cover cancelling, call
 * the provider directly without the flow, or check form decoding alone.
 */
#include "auth/providers/elyby.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "auth/providers/elyby_callback.hpp"
#include "testing/auth/auth_test_support.hpp"
#include "testing/auth/elyby_server.hpp"
#include "testing/http_server.hpp"

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::BrowserReply;
using testing::CannedResponse;
using testing::ElyBrowser;
using testing::ElyServer;
using testing::HttpTestServer;
using testing::ServerRequest;

// Connects to the loopback port and sends nothing, which no ordinary browser request would do. The
// caller closes the returned descriptor; -1 means that the connection failed.
int raw_connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What a test looks at after a sign-in. Result has to hold something from the start, so it begins
// with an error that the real result replaces.
struct Run {
  std::shared_ptr<testing::RecordingPrompt> prompt = std::make_shared<testing::RecordingPrompt>();
  Result<SignInResult, AuthFlowError> result =
      Err(AuthFlowError(AuthFlowError::InfiniteAuthLoop{}));
};

// Signs in with the browser doing `act` (on its own thread) once the link opens.
Run sign_in(ElyServer& server, ElyBrowser& browser, std::function<void(ElyBrowser&)> act,
            std::function<void(AuthServices&)> tune = nullptr,
            AuthProviderConfig config = AuthProviderConfig::ely_by("abc", "s3cret")) {
  Run run;
  auto services =
      testing::fake_services(server.fake.base_url(), std::make_shared<testing::FakeClock>());
  // Bounds how long a broken test can wait. The deadline in authenticate uses the steady clock,
  // not the fake one, so this is real time.
  services.elyby_callback_wait = 5s;
  // Runs inside the sign-in, before it accepts connections. A request sent directly from here
  // would wait for a server that can't go on, so the browser gets its own thread.
  services.open_url = [&browser, act](const Url& url) {
    browser.take(url.as_str());
    browser.thread = std::thread([&browser, act] { act(browser); });
    return true;
  };
  // Has to run before the provider is built, because ElyByAuth keeps its own copy of the services.
  if (tune) tune(services);
  HttpClient ctx;
  run.result = block_on(
      run_auth_flow_with(build_auth_provider(config, services), ctx, run.prompt, std::nullopt));
  // The script writes browser.replies on its thread, so tests may read them only after the join.
  // If the link never opened, there is no thread to join.
  if (browser.thread.joinable()) browser.thread.join();
  return run;
}

// Follows one successful sign-in and checks each text that crosses a boundary: authorize URL,
// prompt, redirect and exchange body.
TEST(ElyByAuthTest, SignsInThroughTheBrowser) {
  ElyServer server;
  ElyBrowser browser;
  auto run = sign_in(server, browser,
                     [](ElyBrowser& b) { b.replies.push_back(b.get(b.callback("good"))); });
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_EQ(run.result->access_token, "ely-token");
  EXPECT_EQ(run.result->refresh_token, std::nullopt);
  EXPECT_EQ(run.result->user_info.username, "Alex");

  // The system picks the port, so the expected address is built from the one that the browser
  // found in the link.
  const std::string redirect = "http://localhost:" + std::to_string(browser.port) + "/";
  EXPECT_EQ(browser.authorize,
            server.fake.url("/oauth2/v1") + "?client_id=abc&redirect_uri=" + redirect +
                "&response_type=code&scope=account_info%20minecraft_server_session&prompt=select_"
                "account&state=" +
                browser.state);
  // 32 random bytes at two hexadecimal digits each.
  EXPECT_EQ(browser.state.size(), 64u);
  ASSERT_EQ(run.prompt->shown().size(), 1u);
  EXPECT_EQ(run.prompt->shown()[0], AuthPrompt(AuthPromptLink{browser.authorize}));

  ASSERT_EQ(browser.replies.size(), 1u);
  EXPECT_EQ(browser.replies[0].status, 302);
  // The blank in the launcher name stays as it is, since the handler appends the name without
  // escaping.
  EXPECT_EQ(browser.replies[0].location,
            server.fake.url("/oauth2/code/success") + "?appName=Korvel Launcher");
  EXPECT_EQ(browser.replies[0].body, "");
  EXPECT_EQ(server.exchanged(),
            std::vector<std::string>{"client_id=abc&client_secret=s3cret&redirect_uri=http%3A%2F%2F"
                                     "localhost%3A" +
                                     std::to_string(browser.port) +
                                     "%2F&grant_type=authorization_code&code=good"});
}

// A refused code must leave the listener running, so the second callback reaches the same port
// with the same state.
TEST(ElyByAuthTest, RejectedCodeWaitsForAnotherCallback) {
  ElyServer server;
  ElyBrowser browser;
  auto run = sign_in(server, browser, [](ElyBrowser& b) {
    b.replies.push_back(b.get(b.callback("bad")));
    // Decoding gives "a b c", and the form body then writes each blank as "+".
    b.replies.push_back(b.get(b.callback("a+b%20c")));
  });
  ASSERT_TRUE(run.result) << run.result.error().display();
  ASSERT_EQ(browser.replies.size(), 2u);
  EXPECT_EQ(browser.replies[0].status, 400);
  EXPECT_EQ(browser.replies[0].body, "Invalid code");
  EXPECT_EQ(browser.replies[1].status, 302);
  // "+" and "%20" both reached the exchange as blanks.
  EXPECT_TRUE(server.exchanged().back().ends_with("&code=a+b+c")) << server.exchanged().back();
}

// The first five requests must each get an error page without ending the sign-in; the sixth then
// succeeds on the same listener.
TEST(ElyByAuthTest, RequestsThatAreNotTheCallbackGetAnErrorPage) {
  ElyServer server;
  ElyBrowser browser;
  auto run = sign_in(server, browser, [](ElyBrowser& b) {
    b.replies.push_back(b.get("/favicon.ico"));
    b.replies.push_back(b.get("/"));
    // A good code doesn't help here: the state has 4 characters instead of 64.
    b.replies.push_back(b.get("/?code=good&state=0000"));
    b.replies.push_back(b.get("/?code=good"));
    // Both states are right, but a count of two is refused.
    b.replies.push_back(b.get("/?code=good&state=" + b.state + "&state=" + b.state));
    // An unknown field is ignored, and session_state isn't mistaken for state because keys are
    // compared whole.
    b.replies.push_back(b.get(b.callback("good") + "&session_state=x"));
  });
  ASSERT_TRUE(run.result) << run.result.error().display();
  std::vector<int> statuses;
  for (const auto& r : browser.replies) statuses.push_back(r.status);
  EXPECT_EQ(statuses, (std::vector<int>{404, 400, 400, 400, 400, 302}));
  EXPECT_EQ(server.exchanged().size(), 1u);  // only our callback's code was exchanged
}

// Each case ends the sign-in with an error; the table pairs what the browser did with the error
// text and with what the browser saw.
TEST(ElyByAuthTest, FailurePaths) {
  struct Case {
    const char* name;
    std::function<void(ElyBrowser&)> act;
    // Compared as a prefix, since decode errors go on with details about the body's position.
    std::string
        display;  // after "authentication provider failed: ely.by authentication flow failed: "
    // 0 means that the connection closed without a reply, and -1 that the script recorded no reply
    // to check.
    int browser_status;
  };
  const Case cases[] = {
      {"no code", [](ElyBrowser& b) { b.replies.push_back(b.get("/?state=" + b.state)); },
       "callback server failed: request handler failed: failed to parse auth callback query: "
       "missing field `code`",
       0},
      {"code twice",
       [](ElyBrowser& b) { b.replies.push_back(b.get(b.callback("good") + "&code=again")); },
       "callback server failed: request handler failed: failed to parse auth callback query: "
       "duplicate field `code`",
       0},
      {"lower-case token type",
       [](ElyBrowser& b) { b.replies.push_back(b.get(b.callback("lower"))); },
       "failed to exchange Ely.by auth code: invalid token type", 500},
      {"other error code", [](ElyBrowser& b) { b.replies.push_back(b.get(b.callback("grant"))); },
       "failed to exchange Ely.by auth code: invalid token type", 500},
      {"numeric token", [](ElyBrowser& b) { b.replies.push_back(b.get(b.callback("number"))); },
       "failed to exchange Ely.by auth code: missing access token", 500},
      {"error page", [](ElyBrowser& b) { b.replies.push_back(b.get(b.callback("page"))); },
       "failed to exchange Ely.by auth code: network request failed while exchanging Ely.by code: "
       "error decoding response body",
       500},
      {"closed without request", [](ElyBrowser& b) { ::close(raw_connect(b.port)); },
       "request channel closed unexpectedly", -1},
  };
  for (const auto& c : cases) {
    // Each case gets a new server and browser, so the check for exactly one reply isn't disturbed
    // by earlier cases.
    ElyServer server;
    ElyBrowser browser;
    auto run = sign_in(server, browser, c.act);
    ASSERT_FALSE(run.result) << c.name;
    const std::string prefix =
        "authentication provider failed: ely.by authentication flow failed: ";
    std::string text = run.result.error().display();
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    EXPECT_TRUE(text.substr(prefix.size()).starts_with(c.display)) << c.name << ": " << text;
    // The client secret is part of the exchange request and must not turn up in the message,
    // whichever step failed.
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find("ely-secret"), std::string::npos);
    if (c.browser_status >= 0) {
      ASSERT_EQ(browser.replies.size(), 1u) << c.name;
      EXPECT_EQ(browser.replies[0].status, c.browser_status) << c.name;
      if (c.browser_status == 500) {
        EXPECT_EQ(browser.replies[0].body, "Internal server error");
      }
    }
  }

  // An error member beside a good token with status 200 still signs in.
  ElyServer server;
  ElyBrowser browser;
  // The exchange looks at the error member only when the status isn't 200, so the token fields
  // decide here.
  auto odd = sign_in(server, browser,
                     [](ElyBrowser& b) { b.replies.push_back(b.get(b.callback("odd"))); });
  EXPECT_TRUE(odd.result);
}

// Covers the two time limits separately: the wait for a callback, and the wait for a request on an
// open connection.
TEST(ElyByAuthTest, WaitsEndAfterTheirTime) {
  ElyServer server;
  ElyBrowser nobody;
  // The script does nothing, so no connection arrives and the timer wins the race against the
  // accept.
  auto timed_out = sign_in(
      server, nobody, [](ElyBrowser&) {}, [](AuthServices& s) { s.elyby_callback_wait = 200ms; });
  ASSERT_FALSE(timed_out.result);
  EXPECT_EQ(timed_out.result.error().display(),
            "authentication provider failed: ely.by authentication flow failed: authentication "
            "timed out");

  // A connection that sends nothing is dropped and the real callback still works.
  ElyBrowser slow;
  auto run = sign_in(
      server, slow,
      [](ElyBrowser& b) {
        // Connected first, so it is taken first and holds the server
        // until it is dropped.
        int silent = raw_connect(b.port);
        // Waits until the silent connection is dropped after about 200 ms, well within the 5 s
        // callback wait. The silent socket is closed only afterwards; closing it earlier would
        // count as a connection without a request and end the sign-in.
        b.replies.push_back(b.get(b.callback("good")));
        ::close(silent);
      },
      [](AuthServices& s) { s.elyby_connection_idle = 200ms; });
  ASSERT_TRUE(run.result) << run.result.error().display();
  ASSERT_EQ(slow.replies.size(), 1u);
  EXPECT_EQ(slow.replies[0].status, 302);
}

// Cancelling must destroy the waiting coroutine and its acceptor, which frees the port.
TEST(ElyByAuthTest, CancellingReleasesThePort) {
  ElyServer server;
  auto services =
      testing::fake_services(server.fake.base_url(), std::make_shared<testing::FakeClock>());
  testing::CancellableRun run;
  std::string authorize;
  // Cancelled once the link opens: the callback server listens by then.
  services.open_url = [&](const Url& url) {
    // Kept for later, because the port to probe appears only in this link.
    authorize = url.as_str();
    run.cancel();
    return true;
  };
  HttpClient ctx;
  auto outcome = testing::run_cancellable(
      run, run_auth_flow_with(build_auth_provider(AuthProviderConfig::ely_by("abc", "s"), services),
                              ctx, std::make_shared<testing::RecordingPrompt>(), std::nullopt));
  // No value means that the run was cancelled before it could return a result.
  EXPECT_FALSE(outcome.has_value());
  ASSERT_FALSE(authorize.empty());
  ElyBrowser b;
  b.take(authorize);
  int fd = raw_connect(b.port);
  // With no listener left, the connection is refused and raw_connect returns -1.
  EXPECT_EQ(fd, -1);
  if (fd >= 0) ::close(fd);
}

// Calls the provider's methods directly, so their results show without the flow acting on them.
TEST(ElyByAuthTest, ProfileRefreshAndAuthlib) {
  ElyServer server;
  auto services =
      testing::fake_services(server.fake.base_url(), std::make_shared<testing::FakeClock>());
  ElyByAuth provider(ElyByAuthProvider{"a", "b", "c"}, services);
  HttpClient ctx;
  auto ok = block_on(provider.fetch_user_info(ctx, "ely-token"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::get<auth_state::Success>(*ok).user_info.username, "Alex");
  // Valid JSON without a username: the request succeeds, and the failure comes from decoding the
  // record.
  server.info_body = R"({"uuid":"5bd670ce-29c8-3369-a8a1-10ce44c7259e"})";
  auto missing = block_on(provider.fetch_user_info(ctx, "ely-token"));
  ASSERT_FALSE(missing);
  EXPECT_NE(
      missing.error().display().find("network request failed while fetching Ely.by profile: "
                                     "error decoding response body: missing field `username`"),
      std::string::npos)
      << missing.error().display();
  auto refused = block_on(provider.fetch_user_info(ctx, "old"));
  ASSERT_FALSE(refused);
  // The status error must survive the wrapping in ElyByAuthError, or a refused token couldn't be
  // told from other failures.
  EXPECT_TRUE(is_refused_token_error(refused.error()));
  EXPECT_EQ(block_on(provider.refresh(ctx, "x")).value(), AuthState(auth_state::Start{}));
  EXPECT_EQ(provider.authlib_url(), services.elyby_authlib_url.as_str());
  // Neither the profile requests nor refresh may use the token endpoint.
  EXPECT_TRUE(server.exchanged().empty());
}

TEST(ElyByCallbackTest, FormDecoding) {
  // The empty part between the two "&" is dropped, leaving four pairs. "%zz" isn't hexadecimal and
  // "%4" is one digit short, so both stay literal.
  auto pairs = decode_form("a=1&&b&c=x+y%20z&%zz=%4");
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"b", ""}));
  EXPECT_EQ(pairs[2].second, "x y z");
  EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"%zz", "%4"}));
}

}  // namespace
}  // namespace korvel
