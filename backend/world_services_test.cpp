#include "backend/world_services.hpp"

#include <gtest/gtest.h>

#include <map>

#include "backend/launcher_settings.hpp"
#include "backend/update.hpp"
#include "generate/endpoints.hpp"
#include "testing/log_capture.hpp"

namespace korvel {
namespace {

// The returned lookup owns its map, so it can outlive the caller's copy. A missing key gives
// nullopt and a key set to "" gives an empty string, which lets the cases tell "unset" from
// "empty".
platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// A row with a non-empty error expects a refusal; otherwise world decides between a URL and none.
TEST(DevelopmentWorldTest, OnlyADevelopmentRunTakesAnHttpOrHttpsWorld) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::string> world;  // the URL taken
    std::string error;                 // part of the refusal, when refused
    bool warned = false;
  };
  const std::string base = "http://127.0.0.1:8765";
  // The dev variable counts by being set to readable text, even "", while "\xff" counts as not
  // set. Rows that leave out the last field also require that no warning was logged, as for an
  // unset or empty world in a dev run.
  const Case cases[] = {
      {"dev run", {{kDevRunEnv, "1"}, {kWorldEnv, base}}, base + "/"},
      {"https with a path",
       {{kDevRunEnv, ""}, {kWorldEnv, "https://w.test/world/"}},
       "https://w.test/world/"},
      {"not a dev run", {{kWorldEnv, base}}, std::nullopt, "", true},
      {"dev value not Unicode", {{kDevRunEnv, "\xff"}, {kWorldEnv, base}}, std::nullopt, "", true},
      {"unset", {{kDevRunEnv, "1"}}, std::nullopt},
      {"empty", {{kDevRunEnv, "1"}, {kWorldEnv, ""}}, std::nullopt},
      {"other scheme",
       {{kDevRunEnv, "1"}, {kWorldEnv, "ftp://127.0.0.1:21/"}},
       std::nullopt,
       "ftp://127.0.0.1:21/"},
      {"no scheme",
       {{kDevRunEnv, "1"}, {kWorldEnv, "127.0.0.1:8765"}},
       std::nullopt,
       "127.0.0.1:8765"},
      {"file",
       {{kDevRunEnv, "1"}, {kWorldEnv, "file:///tmp/world"}},
       std::nullopt,
       "file:///tmp/world"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row and before the call, so the warning check below is about this row
    // alone.
    testing::LogCapture logs;
    auto world = development_world(env_of(c.env));
    if (!c.error.empty()) {
      ASSERT_FALSE(world);
      EXPECT_NE(world.error().find("KORVEL_LAUNCHER_WORLD must be an http or https URL"),
                std::string::npos)
          << world.error();
      EXPECT_NE(world.error().find(c.error), std::string::npos) << world.error();
      // The refusal has to stay on one line even though it quotes the value.
      EXPECT_EQ(world.error().find('\n'), std::string::npos) << world.error();
      continue;
    }
    ASSERT_TRUE(world) << world.error();
    // The result has two layers: the outer one holds an error or an answer, the inner one a URL or
    // nothing. The inner states must agree before either is dereferenced.
    ASSERT_EQ(world->has_value(), c.world.has_value());
    if (c.world) {
      EXPECT_EQ((*world)->as_str(), *c.world);
    }
    EXPECT_EQ(logs.contains("Ignoring KORVEL_LAUNCHER_WORLD: not a development run"), c.warned);
  }
}

TEST(DevelopmentWorldTest, EveryRemoteAddressGoesBelowTheWorldAndTheSignInKeepsItsBrowser) {
  // One base sits at the root of its host and one has a path, so the prefix check also fails if
  // "/world/" is dropped.
  for (const std::string base : {"http://127.0.0.1:8765/", "https://w.test/world/"}) {
    SCOPED_TRACE(base);
    BackendOptions options;
    int opened = 0;
    // Counts the calls and returns true from the same expression, since the count is at least 1
    // after the increment.
    options.auth_services.open_url = [&opened](const Url&) { return ++opened > 0; };
    // Read before the rewrite, to compare with afterwards.
    const auto clock = options.auth_services.clock;
    point_at_world(options, *Url::parse(base));

    const auto& e = options.endpoints;
    const auto& a = options.auth_services;
    const std::vector<const Url*> urls = {&e.version_manifest,
                                          &e.fabric_meta,
                                          &e.forge_files,
                                          &e.forge_maven,
                                          &e.neoforge_maven,
                                          &e.asset_base,
                                          &e.library_base,
                                          &e.authlib_injector_jar,
                                          &e.java_vendor,
                                          &options.java_vendor_base,
                                          &options.launcher_server_base,
                                          &a.microsoft_device_code_url,
                                          &a.microsoft_token_url,
                                          &a.xbox_user_auth_url,
                                          &a.xsts_authorize_url,
                                          &a.game_login_url,
                                          &a.game_profile_url,
                                          &a.elyby_authorize_url,
                                          &a.elyby_token_url,
                                          &a.elyby_info_url,
                                          &a.elyby_success_url};
    for (const Url* url : urls) {
      EXPECT_TRUE(url->as_str().starts_with(base)) << url->as_str();
    }
    // The Java vendor address is the base itself, with nothing added.
    EXPECT_EQ(e.java_vendor.as_str(), base);
    EXPECT_EQ(options.java_vendor_base, e.java_vendor);
    // The agent is the stand-in's own, with its own checks.
    ASSERT_TRUE(e.authlib_injector_check);
    EXPECT_EQ(e.authlib_injector_check->size, stand_in_agent_jar().size());
    // A new data directory lists the world's backend (served at its root).
    if (base.starts_with("http://127.0.0.1")) {
      EXPECT_EQ(default_settings(options.launcher_server_base).backend_urls,
                std::vector<Url>{*Url::parse(base + "data/instance_manifest.json")});
    }
    // The protocol constants and the system's clock and browser stay.
    EXPECT_EQ(a.microsoft_client_id, AuthServices::production().microsoft_client_id);
    EXPECT_EQ(a.clock, clock);
    ASSERT_TRUE(a.open_url);
    a.open_url(e.java_vendor);
    // The count would still be 0 if point_at_world had replaced the callback set above.
    EXPECT_EQ(opened, 1);
  }
}

}  // namespace
}  // namespace korvel
