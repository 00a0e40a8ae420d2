/*
 * Runs the version list jobs against a local HTTP server with canned answers and checks the events
 * they send. Most tests call a job directly: they make a channel, move the sender in, block until
 * the job ends and then read the receiver without waiting. The tables cover good, empty, malformed
 * and refused answers. The last test goes through the backend's command loop instead, where events
 * arrive while it runs.
 */
#include "backend/version_lists.hpp"

#include <gtest/gtest.h>

#include "testing/backend/backend_test_support.hpp"
#include "testing/http_server.hpp"
#include "utils/channel.hpp"

namespace korvel {
namespace {

using testing::HttpTestServer;

// Starts from the production addresses and replaces the four these jobs use; the other fields keep
// their production values. The loader bases end in a slash because the fetchers add the rest, for
// example `1.20.1` after `/v2/versions/loader/`.
GenerateEndpoints endpoints_on(const HttpTestServer& server) {
  auto url = [&](const char* path) { return server.url_of(path); };
  GenerateEndpoints e = GenerateEndpoints::production();
  e.version_manifest = url("/mc/game/version_manifest_v2.json");
  e.fabric_meta = url("/v2/versions/loader/");
  e.forge_files = url("/forge/");
  e.neoforge_maven = url("/neo/");
  return e;
}

// The one event a job sent; the job has ended when block_on returns.
template <class E>
E only_event(Receiver<BackendEvent>& rx) {
  auto first = rx.try_receive();
  EXPECT_EQ(first.status, Receiver<BackendEvent>::Status::Value);
  // Closed, not merely empty, shows that no second event follows and that no sender is left.
  // Callers must therefore move their `tx` into the job, because a copy kept in the test would
  // hold the channel open.
  EXPECT_EQ(rx.try_receive().status, Receiver<BackendEvent>::Status::Closed);
  // The checks above have already failed the test here; a default event avoids dereferencing an
  // empty value.
  if (!first.value) return E{};
  auto* event = std::get_if<E>(&*first.value);
  EXPECT_NE(event, nullptr);
  return event ? *event : E{};
}

// Builds one manifest entry in which only the id and type vary. Both are pasted in unescaped, so
// they must not contain quotes or backslashes.
std::string entry(const char* id, const char* type) {
  return std::string(R"({"id":")") + id + R"(","type":")" + type +
         R"(","url":"https://h.example/v.json","time":"t","releaseTime":"t","sha1":"s","complianceLevel":1})";
}

TEST(GameVersionsTest, EveryEntryInOrderOrOneErrorText) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string latest;
    std::vector<std::pair<std::string, std::string>> versions;
    std::string error_prefix;  // empty: no error
  };
  // A fragment without the outer braces; the cases that use it add them around it.
  const std::string latest = R"("latest":{"release":"1.21.4","snapshot":"25w02a"})";
  // The third body is valid JSON with status 200, yet the missing `snapshot` fails the whole
  // manifest: even the release it does name is not reported, and the error starts like that of the
  // 404.
  const Case cases[] = {
      {"entries of every type",
       200,
       "{" + latest + R"(,"versions":[)" + entry("25w02a", "snapshot") + "," +
           entry("1.21.4", "release") + "," + entry("b1.7.3", "old_beta") + "]}",
       "1.21.4",
       {{"25w02a", "snapshot"}, {"1.21.4", "release"}, {"b1.7.3", "old_beta"}},
       ""},
      {"no versions", 200, "{" + latest + R"(,"versions":[]})", "1.21.4", {}, ""},
      {"a latest without snapshot",
       200,
       R"({"latest":{"release":"1.21.4"},"versions":[)" + entry("1.21.4", "release") + "]}",
       "",
       {},
       "network request failed while fetching manifest: "},
      {"not found", 404, "gone", "", {}, "network request failed while fetching manifest: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.set_response("/mc/game/version_manifest_v2.json",
                        {c.status, c.body, "application/json"});
    auto [tx, rx] = make_channel<BackendEvent>();
    block_on(
        fetch_game_versions(HttpClient(), std::move(tx), endpoints_on(server).version_manifest));
    auto event = only_event<backend_event::GameVersions>(rx);
    EXPECT_EQ(event.latest_release, c.latest);
    ASSERT_TRUE(event.versions);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& v : *event.versions) got.emplace_back(v.id, v.type);
    EXPECT_EQ(got, c.versions);
    if (c.error_prefix.empty()) {
      EXPECT_FALSE(event.error);
    } else {
      ASSERT_TRUE(event.error);
      // Only the start is compared, as the text after it depends on the cause.
      EXPECT_TRUE(event.error->starts_with(c.error_prefix)) << *event.error;
    }
  }
}

TEST(GameVersionsTest, ClosedReceiverEndsTheJobQuietly) {
  HttpTestServer server;
  server.set_response("/mc/game/version_manifest_v2.json", {404, "gone"});
  auto [tx, rx] = make_channel<BackendEvent>();
  { auto drop = std::move(rx); }
  // The receiver is already gone, so sending has nowhere to deliver; the job must still run to its
  // end. The count of one shows that the request was made regardless and that the 404 was not
  // retried.
  block_on(fetch_game_versions(HttpClient(), std::move(tx), endpoints_on(server).version_manifest));
  EXPECT_EQ(server.request_count("/mc/game/version_manifest_v2.json"), 1u);
}

// The order is mixed on purpose. For game 1.21.1 the expected list keeps the 21.1.x versions and
// drops 21.0.167 and 21.10.1, so a bare `21.1` prefix match would be too wide. It also puts
// 21.1.10 before 21.1.9, which a plain text sort would reverse.
constexpr const char* kNeoforge =
    "<metadata><groupId>net.neoforged</groupId><versioning><versions>"
    "<version>21.0.167</version><version>21.1.1</version><version>21.1.10</version>"
    "<version>21.1.9</version><version>21.10.1</version><version>21.1.0-beta</version>"
    "</versions></versioning></metadata>";

TEST(LoaderVersionsTest, EachLoaderItsListOrItsMessage) {
  struct Case {
    const char* name;
    LoaderKind loader;
    std::string game;
    std::vector<std::string> versions;
    std::string error;  // empty: none; else the start of the message
  };
  // Fabric's repeated 0.16.9 must survive, as nothing removes duplicates. For Forge, `1.20-46.0.1`
  // belongs to another game and is dropped, the bare `1.20.1-` becomes an empty string, and the
  // rest comes out last to first: 47.2.0, empty, 47.1.0, 47.0.1.
  const Case cases[] = {
      {"vanilla asks nobody", LoaderKind::Vanilla, "1.21.1", {}, ""},
      {"fabric in the service's order",
       LoaderKind::Fabric,
       "1.20.1",
       {"0.16.9", "0.14.0", "0.16.9"},
       ""},
      {"fabric empty", LoaderKind::Fabric, "1.99", {}, ""},
      {"fabric refused",
       LoaderKind::Fabric,
       "1.2",
       {},
       "network request failed while fetching Fabric metadata: "},
      {"fabric not json",
       LoaderKind::Fabric,
       "1.3",
       {},
       "network request failed while fetching Fabric metadata: "},
      {"forge last first, prefix stripped",
       LoaderKind::Forge,
       "1.20.1",
       {"47.2.0", "", "47.1.0", "47.0.1"},
       ""},
      {"forge game not listed", LoaderKind::Forge, "1.7.10", {}, ""},
      {"neoforge by value, newest first",
       LoaderKind::NeoForge,
       "1.21.1",
       {"21.1.10", "21.1.9", "21.1.1", "21.1.0-beta"},
       ""},
      {"neoforge none fits", LoaderKind::NeoForge, "1.19", {}, ""},
  };
  HttpTestServer server;
  server.set_response("/v2/versions/loader/1.20.1",
                      {200,
                       R"([{"loader":{"version":"0.16.9"}},{"loader":{"version":"0.14.0"}},)"
                       R"({"loader":{"version":"0.16.9"}}])",
                       "application/json"});
  server.set_response("/v2/versions/loader/1.99", {200, "[]", "application/json"});
  server.set_response("/v2/versions/loader/1.2", {503, "busy"});
  // A cut-off body with status 200 must give the same message start as the 503 above.
  server.set_response("/v2/versions/loader/1.3", {200, "{", "application/json"});
  server.set_response(
      "/forge/net/minecraftforge/forge/maven-metadata.json",
      {200,
       R"({"1.20.1":["1.20.1-47.0.1","1.20.1-47.1.0","1.20-46.0.1","1.20.1-","1.20.1-47.2.0"]})",
       "application/json"});
  server.set_response("/neo/releases/net/neoforged/neoforge/maven-metadata.xml",
                      {200, kNeoforge, "application/xml"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = make_channel<BackendEvent>();
    block_on(
        fetch_loader_versions(HttpClient(), std::move(tx), endpoints_on(server), c.game, c.loader));
    auto event = only_event<backend_event::LoaderVersions>(rx);
    EXPECT_EQ(event.game_version, c.game);
    EXPECT_EQ(event.loader, c.loader);
    ASSERT_TRUE(event.versions);
    EXPECT_EQ(*event.versions, c.versions);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the check fails, which is when `error` is set, so
      // the dereference is fine.
      EXPECT_FALSE(event.error) << *event.error;
    } else {
      ASSERT_TRUE(event.error);
      EXPECT_TRUE(event.error->starts_with(c.error)) << *event.error;
    }
  }
  // 1.21.1 is the vanilla case's game; a count of zero shows that it did not ask the Fabric
  // service.
  EXPECT_EQ(server.request_count("/v2/versions/loader/1.21.1"), 0u);
}

TEST(LoaderVersionsTest, NeoforgeFailuresEchoTheRequest) {
  HttpTestServer server;
  server.set_response("/neo/releases/net/neoforged/neoforge/maven-metadata.xml",
                      {200, "<metadata><versioning>", "application/xml"});
  auto endpoints = endpoints_on(server);
  auto [tx, rx] = make_channel<BackendEvent>();
  // `tx` is copied here because the second job needs the channel too; that job then takes the
  // original.
  block_on(fetch_loader_versions(HttpClient(), tx, endpoints, "1.21.4", LoaderKind::NeoForge));
  // Changing the answer between the runs also shows that the second job downloads again: a cached
  // result would repeat the XML parse error.
  server.set_response("/neo/releases/net/neoforged/neoforge/maven-metadata.xml", {404, "gone"});
  block_on(fetch_loader_versions(HttpClient(), std::move(tx), endpoints, "1.21.4",
                                 LoaderKind::NeoForge));
  const char* expected[] = {"failed to parse Neoforge maven metadata XML: ",
                            "network request failed while fetching Neoforge maven metadata: "};
  // The first job had ended before the second began, so the events are queued in this order.
  for (const char* start : expected) {
    auto polled = rx.try_receive();
    ASSERT_TRUE(polled.value);
    auto& event = std::get<backend_event::LoaderVersions>(*polled.value);
    EXPECT_EQ(event.game_version, "1.21.4");
    EXPECT_EQ(event.loader, LoaderKind::NeoForge);
    EXPECT_TRUE(event.versions && event.versions->empty());
    ASSERT_TRUE(event.error);
    EXPECT_TRUE(event.error->starts_with(start)) << *event.error;
  }
}

TEST(VersionListsTest, TheCommandLoopAnswersEachRequestWithItsEvent) {
  testing::TempDir dir;
  HttpTestServer server;
  server.set_response("/v2/versions/loader/1.20.1",
                      {200, R"([{"loader":{"version":"0.16.9"}}])", "application/json"});
  testing::BackendHarness harness(dir / "data");
  // No answer is registered for the game manifest, so that request is expected to fail while the
  // Fabric one succeeds.
  harness.endpoints = endpoints_on(server);
  harness.handlers->real_version_lists = true;
  harness.start();
  harness.send(backend_command::LoadGameVersions{});
  harness.send(backend_command::LoadLoaderVersions{"1.20.1", LoaderKind::Fabric});
  // The two answers may come in either order, so each sets its own flag and the wait ends once
  // both are set.
  bool game = false, loader = false;
  harness.until([&](const BackendEvent& e) {
    if (auto* g = std::get_if<backend_event::GameVersions>(&e)) {
      game = true;
      EXPECT_TRUE(g->error &&
                  g->error->starts_with("network request failed while fetching manifest"));
    }
    if (auto* l = std::get_if<backend_event::LoaderVersions>(&e)) {
      loader = true;
      EXPECT_EQ(*l->versions, std::vector<std::string>{"0.16.9"});
    }
    return game && loader;
  });
  // These fail the test if the wait ended with an answer still outstanding.
  EXPECT_TRUE(game);
  EXPECT_TRUE(loader);
}

}  // namespace
}  // namespace korvel
