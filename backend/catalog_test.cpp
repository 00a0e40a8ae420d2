// Backend catalogs over loopback: what a fetch reports and logs, how each
// result changes the catalog's state, the cache file it leaves, and the
// cached instances a restart lists while the backend is down.

#include "backend/catalog.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <thread>

#include "backend/publish.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::HttpTestServer;
using testing::LogCapture;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr std::string_view kCatalogTarget = "launcher_backend::catalog";
constexpr std::string_view kEntry =
    R"({"id":"pack","display_name":"Pack","url":"https://b.example/pack/meta.json","sha1":"abc",)"
    R"("required_java_version":"17","minecraft_version":"1.20.1"})";

Url url_of(std::string_view text) { return *Url::parse(text); }

InstanceManifest manifest_of(std::vector<std::string> ids) {
  InstanceManifest m;
  for (auto& id : ids) {
    InstanceManifestEntry e;
    e.id = std::move(id);
    e.url = url_of("https://b.example/" + e.id + "/meta.json");
    e.sha1 = "sha-" + e.id;
    e.required_java_version = "17";
    m.instances.push_back(std::move(e));
  }
  return m;
}

// Runs one fetch to its end and returns the event it sent.
job_event::CatalogFetched fetch(const std::string& url) {
  auto [tx, rx] = make_channel<JobEvent>();
  block_on(fetch_catalog(url_of(url), std::make_shared<HttpClient>(), tx));
  auto got = rx.try_receive();
  EXPECT_TRUE(got.value.has_value());
  auto* fetched = got.value ? std::get_if<job_event::CatalogFetched>(&*got.value) : nullptr;
  EXPECT_NE(fetched, nullptr);
  EXPECT_FALSE(rx.try_receive().value.has_value()) << "one event per fetch";
  return fetched ? *fetched : job_event::CatalogFetched{url_of(url), {}};
}

TEST(CatalogFetchTest, ReportsAManifestOfflineOrAFailureWithItsLogLine) {
  using K = CatalogFetchResult::Kind;
  HttpTestServer server;
  testing::ClosedPort closed;
  struct Case {
    const char* name;
    std::string url;
    K kind;
    size_t entries = 0;
  };
  auto body = [&](std::string path, std::string text) {
    server.serve_file(path, std::move(text));
    return server.url(path);
  };
  auto status = [&](std::string path, int code) {
    testing::CannedResponse r;
    r.status = code;
    r.set_content("{\"instances\":[]}", "application/json");
    server.set_response(path, r);
    return server.url(path);
  };
  const std::vector<Case> cases = {
      {"entries", body("/one.json", std::string(R"({"instances":[)") + std::string(kEntry) + "]}"),
       K::Manifest, 1},
      {"an empty list", body("/empty.json", R"({"instances":[]})"), K::Manifest, 0},
      {"extra keys", body("/extra.json", R"( {"v":2,"instances":[],"x":{"y":[1]}} )"), K::Manifest,
       0},
      {"404", status("/404.json", 404), K::Failed},
      {"500", status("/500.json", 500), K::Failed},
      {"not JSON", body("/html.json", "<html>down</html>"), K::Failed},
      {"no instances", body("/none.json", R"({"items":[]})"), K::Failed},
      {"a second value", body("/two.json", R"({"instances":[]} {})"), K::Failed},
      {"a refused port", fmt::format("http://127.0.0.1:{}/m.json", closed.port()), K::Offline},
      {"https at a plain server", fmt::format("https://127.0.0.1:{}/empty.json", server.port()),
       K::Offline},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    auto ev = fetch(c.url);
    EXPECT_EQ(ev.url.as_str(), c.url);
    ASSERT_EQ(ev.result.kind, c.kind);
    auto lines = logs.messages(kCatalogTarget);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Fetching backend manifest from " + c.url);
    auto records = logs.records();
    LogLevel level = LogLevel::Trace;
    for (const auto& r : records) {
      if (r.target == kCatalogTarget && r.message == lines[1]) level = r.level;
    }
    switch (c.kind) {
      case K::Manifest:
        ASSERT_TRUE(ev.result.manifest);
        EXPECT_EQ(ev.result.manifest->instances.size(), c.entries);
        EXPECT_FALSE(ev.result.message);
        EXPECT_EQ(lines[1], fmt::format("Fetched backend manifest from {}: {} published instances",
                                        c.url, c.entries));
        EXPECT_EQ(level, LogLevel::Info);
        break;
      case K::Offline:
        EXPECT_FALSE(ev.result.message);
        EXPECT_TRUE(lines[1].starts_with("Backend manifest at " + c.url +
                                         " is offline or timed out: Http("))
            << lines[1];
        EXPECT_EQ(level, LogLevel::Warn);
        break;
      case K::Failed: {
        ASSERT_TRUE(ev.result.message);
        const std::string& msg = *ev.result.message;
        EXPECT_TRUE(msg.starts_with("network request failed while fetching manifest: ")) << msg;
        EXPECT_EQ(lines[1].rfind("Failed to fetch backend manifest at " + c.url + ": " + msg +
                                     "; details: Http(",
                                 0),
                  0u)
            << lines[1];
        EXPECT_EQ(level, LogLevel::Error);
        break;
      }
    }
  }
}

TEST(CatalogFetchTest, AClosedLoopStillGetsTheOutcomeLogged) {
  HttpTestServer server;
  server.serve_file("/m.json", R"({"instances":[]})");
  auto [tx, rx] = make_channel<JobEvent>();
  rx.close();
  LogCapture logs;
  block_on(fetch_catalog(server.url_of("/m.json"), std::make_shared<HttpClient>(), tx));
  EXPECT_TRUE(logs.contains("Fetched backend manifest from"));
}

// The catalog handlers on a state of their own, with the spawned jobs run on
// a local io_context.
class CatalogStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.data_dir = dir.path();
    state.http_client = std::make_shared<HttpClient>();
    state.settings.backend_urls.push_back(url);
  }
  size_t publications() {
    size_t n = 0;
    while (auto e = ui_rx.try_receive().value) n += testing::is<backend_event::InstanceCards>(*e);
    return n;
  }
  void apply(CatalogFetchResult r, const Url& at) {
    handle_catalog_fetched(state, at, std::move(r), ui_tx, io.get_executor());
    io.restart();
    io.run();
  }
  CatalogFetchResult manifest(std::vector<std::string> ids) {
    return {CatalogFetchResult::Kind::Manifest,
            std::make_shared<const InstanceManifest>(manifest_of(std::move(ids))), nullptr};
  }
  fs::path cache_file() const { return catalog_cache_path(state.data_dir, url); }

  TempDir dir;
  asio::io_context io;
  BackendState state;
  testing::ClosedPort closed;
  Url url = url_of(fmt::format("http://127.0.0.1:{}/backend/manifest.json", closed.port()));
  std::pair<EventSender, EventReceiver> ui = make_channel<BackendEvent>();
  EventSender& ui_tx = ui.first;
  EventReceiver& ui_rx = ui.second;
};

TEST_F(CatalogStateTest, EachResultMovesTheCatalogAsTheTransitionTableSays) {
  using K = CatalogFetchResult::Kind;
  const std::string key = url.as_str();
  // A refresh without an entry: loading, nothing held; a fetch is spawned
  // (and fails, which is not applied here) and nothing is published.
  auto [jobs_tx, jobs_rx] = make_channel<JobEvent>();
  refresh_catalog(state, url, jobs_tx, io.get_executor());
  EXPECT_EQ(state.catalogs.at(key).status, CatalogStatus::Loading);
  EXPECT_FALSE(state.catalogs.at(key).manifest);
  io.run();
  EXPECT_TRUE(jobs_rx.try_receive().value.has_value());
  EXPECT_EQ(publications(), 0u);

  apply(manifest({"a", "b"}), url);
  auto held = state.catalogs.at(key).manifest;
  ASSERT_TRUE(held);
  EXPECT_EQ(held->instances.size(), 2u);
  EXPECT_EQ(state.catalogs.at(key).status, CatalogStatus::Loaded);
  EXPECT_EQ(publications(), 1u);
  EXPECT_EQ(read_text(cache_file()), ser_instance_manifest(*held));

  // The cache is left alone by every other result: a marker shows it.
  write_text(cache_file(), "marker");
  apply({K::Offline, nullptr, nullptr}, url);
  EXPECT_EQ(state.catalogs.at(key).status, CatalogStatus::Offline);
  EXPECT_EQ(state.catalogs.at(key).manifest, held);
  EXPECT_FALSE(state.catalogs.at(key).message);
  EXPECT_EQ(publications(), 1u);

  apply({K::Failed, nullptr, share_text("network request failed while fetching manifest: x")}, url);
  EXPECT_EQ(state.catalogs.at(key).status, CatalogStatus::Failed);
  EXPECT_EQ(state.catalogs.at(key).manifest, held);
  EXPECT_EQ(*state.catalogs.at(key).message, "network request failed while fetching manifest: x");
  EXPECT_EQ(publications(), 1u);
  EXPECT_EQ(read_text(cache_file()), "marker");

  // A refresh keeps both while it loads; the next result decides.
  refresh_catalog(state, url, jobs_tx, io.get_executor());
  EXPECT_EQ(state.catalogs.at(key).status, CatalogStatus::Loading);
  EXPECT_EQ(state.catalogs.at(key).manifest, held);
  EXPECT_TRUE(state.catalogs.at(key).message);
  io.restart();
  io.run();
  apply({K::Offline, nullptr, nullptr}, url);
  EXPECT_FALSE(state.catalogs.at(key).message);
  EXPECT_EQ(read_text(cache_file()), "marker");

  // A result for a URL without an entry creates one.
  Url other = url_of(fmt::format("http://127.0.0.1:{}/other.json", closed.port()));
  apply(manifest({}), other);
  ASSERT_EQ(state.catalogs.count(other.as_str()), 1u);
  EXPECT_EQ(state.catalogs.at(other.as_str()).status, CatalogStatus::Loaded);
  EXPECT_EQ(read_text(catalog_cache_path(state.data_dir, other)), R"({"instances":[]})");
  auto back = block_on(load_instance_manifest(catalog_cache_path(state.data_dir, other)));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, InstanceManifest{});
}

TEST_F(CatalogStateTest, AFileInPlaceOfTheCacheDirectoryOnlyWarns) {
  write_text(state.data_dir / "catalog_cache", "not a directory");
  LogCapture logs;
  apply(manifest({"a"}), url);
  EXPECT_EQ(state.catalogs.at(url.as_str()).status, CatalogStatus::Loaded);
  std::vector<std::string> warnings;
  for (const auto& r : logs.records()) {
    if (r.level <= LogLevel::Warn) warnings.push_back(r.message);
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("Failed to save cached backend manifest for " + url.as_str() +
                                      ": failed to write manifest JSON file: failed to write JSON "
                                      "file to disk: "))
      << warnings[0];
  EXPECT_EQ(read_text(state.data_dir / "catalog_cache"), "not a directory");
}

class CatalogRestartTest : public testing::BackendTest {};

TEST_F(CatalogRestartTest, CachedInstancesAreListedWhileTheBackendIsDown) {
  auto server = std::make_unique<HttpTestServer>();
  server->serve_file("/manifest.json",
                     std::string(R"({"instances":[)") + std::string(kEntry) + "]}");
  const std::string url = server->url("/manifest.json");
  write_text(data() / "settings.json", R"({"backend_urls":[")" + url + R"("],"language":"en"})");
  const std::string key = remote_instance_handle(url, "pack");
  auto configure = [](testing::RecordingHandlers& h) { h.real_catalogs = true; };
  auto row_is = [&](CatalogStatus s) {
    return [s](const BackendEvent& e) {
      auto* rows = std::get_if<backend_event::Backends>(&e);
      return rows && rows->backends->size() == 1 && (*rows->backends)[0].status == s;
    };
  };

  start(configure);
  // The row may change while `start` waits for the start-up to pass.
  auto events = since_start_until(row_is(CatalogStatus::Loaded));
  auto settled = harness_->settle();
  events.insert(events.end(), settled.begin(), settled.end());
  auto card = testing::last_card(events, key);
  ASSERT_TRUE(card);
  EXPECT_EQ(*card->display_name, "Pack");
  // The cache job runs detached; give it a bounded while.
  auto cache = catalog_cache_path(data(), url_of(url));
  for (int i = 0; i < 500 && !fs::exists(cache); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(cache));
  harness_.reset();
  server.reset();

  start(configure);
  events = since_start_until(row_is(CatalogStatus::Offline));
  settled = harness_->settle();
  events.insert(events.end(), settled.begin(), settled.end());
  card = testing::last_card(events, key);
  ASSERT_TRUE(card);
  EXPECT_EQ(*card->display_name, "Pack");
  EXPECT_EQ(card->status.kind, InstanceStatusKind::Available);
}

}  // namespace
}  // namespace korvel
