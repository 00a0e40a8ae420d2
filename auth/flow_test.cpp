/*
 * Runs the sign-in loop against a scripted provider that logs its calls, and checks which
 * operation follows which answer. The helper `run` lets a test replace some of the provider's
 * answers, then returns the log with the result, so tests can compare the exact path as well as
 * the outcome. The remaining tests cover the authentication server address of built providers, the
 * filter on opened links, and the texts and cause chains of sign-in errors.
 */
#include "auth/flow.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "testing/auth/auth_test_support.hpp"

namespace korvel {
namespace {

using namespace auth_state;
using testing::ScriptedProvider;

// An HTTP status as a provider would report it. Telegram's wrapper serves as well as another,
// since the flow looks through each provider's Http variant to the status.
AuthProviderError telegram_status(long status) {
  return AuthProviderError(TelegramAuthError(
      HttpError(HttpError::Kind::Status, "", "https://auth.example/login/profile", status)));
}

UserInfo steve() { return UserInfo{*Uuid::parse("e9df5bd128bb31c68eb04ad41f47d874"), "Steve"}; }

struct FlowRun {
  std::vector<std::string> calls;
  // Begins as an error so that the struct can exist before the flow has run; `run` overwrites it.
  Result<SignInResult, AuthFlowError> result =
      Err(AuthFlowError(AuthFlowError::InfiniteAuthLoop{}));
};

// The provider writes to `out.calls` through a pointer, so the flow has to finish before `out` is
// returned; block_on makes sure of that.
FlowRun run(std::function<void(ScriptedProvider&)> script, std::optional<StoredTokens> stored) {
  FlowRun out;
  auto provider = std::make_unique<ScriptedProvider>(&out.calls);
  script(*provider);
  HttpClient ctx;
  out.result = block_on(run_auth_flow_with(std::move(provider), ctx,
                                           std::make_shared<testing::RecordingPrompt>(), stored));
  return out;
}

TEST(AuthFlowTest, TypicalRuns) {
  // With nothing scripted the provider's defaults apply: `authenticate` gives the token `fresh`,
  // and fetching with it succeeds.
  auto fresh = run([](ScriptedProvider&) {}, std::nullopt);
  ASSERT_TRUE(fresh.result);
  EXPECT_EQ(fresh.calls, (std::vector<std::string>{"authenticate", "fetch fresh"}));
  EXPECT_EQ(fresh.result->access_token, "fresh");

  // Refused saved tokens are renewed; the result carries the new ones.
  auto renewed = run(
      [](ScriptedProvider& p) {
        p.on_fetch = [](const std::string& t) {
          return t == "old" ? AuthResult(Err(telegram_status(401))) : AuthResult(Success{steve()});
        };
        p.on_refresh = [](const std::string&) { return AuthResult(Tokens{"new", std::nullopt}); };
      },
      StoredTokens{"old", "old-refresh"});
  ASSERT_TRUE(renewed.result);
  EXPECT_EQ(renewed.calls,
            (std::vector<std::string>{"fetch old", "refresh old-refresh", "fetch new"}));
  EXPECT_EQ(renewed.result->access_token, "new");
  // The renewal brought no refresh token, and `old-refresh` is not carried over into the result.
  EXPECT_EQ(renewed.result->refresh_token, std::nullopt);

  // Refresh without a refresh token goes to a full sign-in without calling refresh.
  auto restart = run(
      [](ScriptedProvider& p) {
        p.on_fetch = [](const std::string& t) {
          // A 403 has to take the same path as the 401 above.
          return t == "old" ? AuthResult(Err(telegram_status(403))) : AuthResult(Success{steve()});
        };
      },
      StoredTokens{"old", std::nullopt});
  ASSERT_TRUE(restart.result);
  EXPECT_EQ(restart.calls, (std::vector<std::string>{"fetch old", "authenticate", "fetch fresh"}));
}

TEST(AuthFlowTest, OnlyClientStatusesOfTheProfileLeadToRefresh) {
  // A 500 does not mean the token is bad, so the run ends after one fetch although a refresh token
  // was at hand.
  auto server_error = run(
      [](ScriptedProvider& p) {
        p.on_fetch = [](const std::string&) { return AuthResult(Err(telegram_status(500))); };
      },
      StoredTokens{"old", "r"});
  ASSERT_FALSE(server_error.result);
  EXPECT_EQ(server_error.calls, (std::vector<std::string>{"fetch old"}));
  // Each layer puts its own text in front of its cause's, from the flow down to the HTTP status
  // and address.
  EXPECT_EQ(server_error.result.error().display(),
            "authentication provider failed: telegram authentication flow failed: network request "
            "failed during Telegram auth: HTTP status 500 for url "
            "(https://auth.example/login/profile)");

  // The same 401 ends the run when it comes from `authenticate`: only a refused profile fetch is
  // answered with a refresh.
  auto refused_authenticate = run(
      [](ScriptedProvider& p) {
        p.on_authenticate = [] { return AuthResult(Err(telegram_status(401))); };
      },
      std::nullopt);
  ASSERT_FALSE(refused_authenticate.result);
  EXPECT_EQ(refused_authenticate.calls, (std::vector<std::string>{"authenticate"}));
}

TEST(AuthFlowTest, StepLimit) {
  // Always refused, cannot renew: authenticate at steps 1, 4, 7 and 10.
  auto looping = run(
      [](ScriptedProvider& p) {
        // The default `authenticate` gives no refresh token, so a round takes three steps:
        // authenticate, refused fetch, and a Refresh that finds nothing to renew with and returns
        // to Start.
        p.on_fetch = [](const std::string&) { return AuthResult(Err(telegram_status(401))); };
      },
      std::nullopt);
  ASSERT_FALSE(looping.result);
  EXPECT_EQ(looping.result.error().display(), "authentication loop exceeded max iterations");
  EXPECT_EQ(std::count(looping.calls.begin(), looping.calls.end(), "authenticate"), 4);
  EXPECT_EQ(looping.calls.size(), 7u);  // steps 1-10 less the three Refresh steps

  // Steps alternate Tokens (odd) and Refresh (even) with a renewing provider:
  // the fifth fetch runs at step 9, the fifth refresh at step 10.
  auto fetch_succeeds_at_step_9 = run(
      [](ScriptedProvider& p) {
        // Shared ownership keeps the count alive after the script lambda has returned, which is
        // before the flow runs, and keeps it common to all copies of the std::function.
        auto fetches = std::make_shared<int>(0);
        p.on_fetch = [fetches](const std::string&) {
          // Counts first and compares then, so calls one to four are refused and the fifth, at
          // step 9, succeeds.
          return ++*fetches == 5 ? AuthResult(Success{steve()})
                                 : AuthResult(Err(telegram_status(401)));
        };
        p.on_refresh = [](const std::string&) { return AuthResult(Tokens{"again", "r"}); };
      },
      StoredTokens{"old", "r"});
  EXPECT_TRUE(fetch_succeeds_at_step_9.result);
  // Five fetches and four refreshes. Step 10 only returns the result and calls nothing, so this is
  // the latest success the limit allows.
  EXPECT_EQ(fetch_succeeds_at_step_9.calls.size(), 9u);

  auto refresh_succeeds_at_step_10 = run(
      [](ScriptedProvider& p) {
        auto refreshes = std::make_shared<int>(0);
        p.on_fetch = [](const std::string&) { return AuthResult(Err(telegram_status(401))); };
        // A refresh may answer Success directly. Here the fifth one does so at step 10, and the
        // eleventh step that would return the result is over the limit.
        p.on_refresh = [refreshes](const std::string&) {
          return ++*refreshes == 5 ? AuthResult(Success{steve()})
                                   : AuthResult(Tokens{"again", "r"});
        };
      },
      StoredTokens{"old", "r"});
  ASSERT_FALSE(refresh_succeeds_at_step_10.result);
  EXPECT_TRUE(refresh_succeeds_at_step_10.result.error().is<AuthFlowError::InfiniteAuthLoop>());
}

TEST(AuthFlowTest, SuccessWithoutTokens) {
  // Nothing is stored and no Tokens state comes before Success, so the flow has user info but no
  // access token to go with it.
  auto r = run(
      [](ScriptedProvider& p) { p.on_authenticate = [] { return AuthResult(Success{steve()}); }; },
      std::nullopt);
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.result.error().display(), "auth flow reached success state without tokens");

  // With stored tokens, a refresh answering Success keeps the last Tokens.
  auto kept = run(
      [](ScriptedProvider& p) {
        p.on_fetch = [](const std::string&) { return AuthResult(Err(telegram_status(401))); };
        p.on_refresh = [](const std::string&) { return AuthResult(Success{steve()}); };
      },
      StoredTokens{"old", "r"});
  ASSERT_TRUE(kept.result);
  EXPECT_EQ(kept.result->access_token, "old");
  EXPECT_EQ(kept.result->refresh_token, "r");
}

TEST(AuthFlowTest, AuthlibUrlOfConfigurations) {
  const auto services = AuthServices::production();
  // For Telegram the address comes from the configuration itself, not from the services.
  EXPECT_EQ(
      auth_provider_authlib_url(AuthProviderConfig::telegram("https://tg.example/auth/"), services),
      "https://tg.example/auth/");
  EXPECT_EQ(auth_provider_authlib_url(AuthProviderConfig::microsoft(), services), std::nullopt);
  EXPECT_EQ(auth_provider_authlib_url(AuthProviderConfig::offline(), services), std::nullopt);
  auto ely = auth_provider_authlib_url(AuthProviderConfig::ely_by("a", "b"), services);
  // Different client settings give the same address, because for Ely.by it is taken from the
  // services.
  EXPECT_EQ(ely, auth_provider_authlib_url(AuthProviderConfig::ely_by("c", "d", "e"), services));
  EXPECT_TRUE(ely && ely->starts_with("https://"));
}

TEST(AuthFlowTest, ProvidersUseTheServicesTheyAreBuiltWith) {
  // Two sets of services side by side: each provider keeps its own.
  auto local = AuthServices::production();
  // Nothing needs to listen at this address, as the test only reads it back.
  local.elyby_authlib_url = *Url::parse("http://127.0.0.1:1/authlib/");
  auto ely = AuthProviderConfig::ely_by("a", "b");
  auto from_local = build_auth_provider(ely, local);
  auto from_production = build_auth_provider(ely, AuthServices::production());
  // Changed after `from_local` was built, so a provider that held a reference to the services
  // instead of a copy would show the new address.
  local.elyby_authlib_url = *Url::parse("http://127.0.0.1:2/changed/");
  EXPECT_EQ(from_local->authlib_url(), "http://127.0.0.1:1/authlib/");
  EXPECT_EQ(from_production->authlib_url(), AuthServices::production().elyby_authlib_url.as_str());
  // This call builds a fresh provider and therefore does see the change.
  EXPECT_EQ(auth_provider_authlib_url(ely, local), "http://127.0.0.1:2/changed/");
}

TEST(AuthFlowTest, OnlyWebLinksReachTheBrowser) {
  struct Case {
    const char* link;
    const char* opened;  // null: never opened
  };
  const Case cases[] = {
      {"https://t.me/korvel_bot?start=abc", "https://t.me/korvel_bot?start=abc"},
      {"http://127.0.0.1:8080/device", "http://127.0.0.1:8080/device"},
      {"HTTPS://Example.COM/a b", "https://example.com/a%20b"},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"tg://resolve?domain=korvel_bot", nullptr},
      {"https://", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    AuthServices services = AuthServices::production();
    std::vector<std::string> opened;
    // Takes the place of the system opener, so the test starts no browser. Capturing by reference
    // is fine because the call happens within this loop pass.
    services.open_url = [&opened](const Url& url) {
      opened.push_back(url.as_str());
      return true;
    };
    open_link(services, c.link);
    if (c.opened) {
      EXPECT_EQ(opened, std::vector<std::string>{c.opened}) << c.link;
    } else {
      EXPECT_TRUE(opened.empty()) << c.link;
    }
  }
}

TEST(AuthErrorsTest, ChainsAndTexts) {
  HttpError cause(HttpError::Kind::Connect, "connection refused",
                  "https://xsts.example/xsts/authorize");
  // Wrapping the client's error adds no text of its own, so the same message is expected from
  // both.
  XboxAuthError transparent(cause);
  EXPECT_EQ(transparent.display(), cause.display());
  EXPECT_EQ(transparent.source(), nullptr);  // the client's error has no cause of its own

  AuthFlowError flow{AuthProviderError{MicrosoftAuthError{transparent}}};
  // This format joins the texts of the whole chain. Each layer's text already contains those below
  // it, so the four links, from flow to HTTP error, repeat the address four times.
  EXPECT_EQ(
      fmt::format("{:#}", general_error_from(flow)),
      "authentication provider failed: microsoft authentication flow failed: minecraft token "
      "exchange failed: connection refused for url (https://xsts.example/xsts/authorize): "
      "microsoft authentication flow failed: minecraft token exchange failed: connection "
      "refused for url (https://xsts.example/xsts/authorize): minecraft token exchange failed: "
      "connection refused for url (https://xsts.example/xsts/authorize): connection refused "
      "for url (https://xsts.example/xsts/authorize)");

  AuthFlowError timeout{AuthProviderError{MicrosoftAuthError{MicrosoftAuthError::AuthTimeout{}}}};
  // The flow, the provider and the Microsoft error; a timeout has no further cause.
  EXPECT_EQ(error_chain(timeout).size(), 3u);
  EXPECT_EQ(timeout.display(),
            "authentication provider failed: microsoft authentication flow failed: authentication "
            "timed out");

  EXPECT_EQ(XboxAuthError(XboxAuthError::NoXbox{}).display(), "Account does not have xbox");
  EXPECT_EQ(XboxAuthError(XboxAuthError::AddToFamily{}).display(),
            "Minor must be added to microsoft family");
  // The expected text is built from the same errno, so the test does not depend on the system's
  // wording.
  ElyByAuthError bind(ElyByAuthError::BindListener{IoError::from_errno(EADDRINUSE)});
  EXPECT_EQ(bind.display(),
            "failed to bind local callback server: " + IoError::from_errno(EADDRINUSE).display());
  // Unlike the wrapped client error above, this one exposes its cause as a separate link.
  ASSERT_NE(bind.source(), nullptr);
  EXPECT_EQ(fmt::format("{:?}",
                        ElyByCallbackError(FormDecodeError(FormDecodeError::MissingField{"code"}))),
            "QueryParse(MissingField { field: \"code\" })");
}

}  // namespace
}  // namespace korvel
