// The catalog fetch: one manifest download and the event that reports it.

#include "backend/catalog.hpp"

#include <gtest/gtest.h>

#include "testing/backend/backend_test_support.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"

namespace korvel {
namespace {

using testing::HttpTestServer;
using testing::LogCapture;

constexpr std::string_view kCatalogTarget = "launcher_backend::catalog";
constexpr std::string_view kEntry =
    R"({"id":"pack","display_name":"Pack","url":"https://b.example/pack/meta.json","sha1":"abc",)"
    R"("required_java_version":"17","minecraft_version":"1.20.1"})";

// Dereferences the parse result unchecked, so it is only for text known to be a valid URL.
Url url_of(std::string_view text) { return *Url::parse(text); }

// Runs one fetch to its end and returns the event it sent.
job_event::CatalogFetched fetch(const std::string& url) {
  // block_on returns once the fetch has ended, so a single try_receive without waiting is enough
  // to find its event.
  auto [tx, rx] = make_channel<JobEvent>();
  block_on(fetch_catalog(url_of(url), std::make_shared<HttpClient>(), tx));
  auto got = rx.try_receive();
  EXPECT_TRUE(got.value.has_value());
  auto* fetched = got.value ? std::get_if<job_event::CatalogFetched>(&*got.value) : nullptr;
  EXPECT_NE(fetched, nullptr);
  EXPECT_FALSE(rx.try_receive().value.has_value()) << "one event per fetch";
  // The fallback keeps a missing event from becoming a null dereference; the expectations above
  // have already failed the test by then.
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
  // Both helpers register a route and return its URL while the case list is being built, so all
  // the routes exist before the first fetch.
  auto body = [&](std::string path, std::string text) {
    server.serve_file(path, std::move(text));
    return server.url(path);
  };
  auto status = [&](std::string path, int code) {
    testing::CannedResponse r;
    r.status = code;
    // The body is a valid, empty manifest, so a 404 or 500 can be reported as Failed only because
    // of its status code.
    r.set_content("{\"instances\":[]}", "application/json");
    server.set_response(path, r);
    return server.url(path);
  };
  // Unknown keys and surrounding blanks are accepted, but a second JSON value after the first is
  // not. The last two cases fail while connecting, one at the refused port and one in the TLS
  // handshake with a server that speaks plain HTTP, which is why both are Offline and not Failed.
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
    // A new capture for each case, so the count of two lines below covers one fetch: its start and
    // its outcome.
    LogCapture logs;
    auto ev = fetch(c.url);
    EXPECT_EQ(ev.url.as_str(), c.url);
    // Asserted, not just expected, because the switch below dereferences the fields that belong to
    // this kind.
    ASSERT_EQ(ev.result.kind, c.kind);
    auto lines = logs.messages(kCatalogTarget);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Fetching backend manifest from " + c.url);
    auto records = logs.records();
    // No case expects Trace, so an outcome line without a matching record fails the level check.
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
        // rfind with position 0 is a prefix test. The message sent with the event must appear
        // unchanged in the log line, followed by the details that only the log gets.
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

// A manifest that trickles in faster than the low-speed limit ends at the
// document time as a time-out: offline, so the catalog leaves "Refreshing"
// and the next refresh tries again.
TEST(CatalogFetchTest, AManifestThatTricklesEndsAsOffline) {
  HttpTestServer server;
  std::string manifest = R"({"instances":[)" + std::string(kEntry) + "]}";
  // Trailing blanks leave the JSON valid, so the content gives no reason to fail. To finish within
  // the 300 ms set below, the server would have to send more than 66 bytes each millisecond.
  manifest.append(20'000, ' ');
  server.serve_file("/slow.json", manifest);
  server.set_fault("/slow.json", testing::ServerFault{.trickle = std::chrono::milliseconds(1)});
  HttpClientOptions options;
  // Set low so that the trickle stays above it and the document timeout is the limit that ends the
  // download.
  options.low_speed_limit = 100;
  options.document_timeout = std::chrono::milliseconds(300);
  auto [tx, rx] = make_channel<JobEvent>();
  LogCapture logs;
  block_on(fetch_catalog(server.url_of("/slow.json"), std::make_shared<HttpClient>(options), tx));
  auto got = rx.try_receive();
  ASSERT_TRUE(got.value.has_value());
  const auto* fetched = std::get_if<job_event::CatalogFetched>(&*got.value);
  ASSERT_NE(fetched, nullptr);
  EXPECT_EQ(fetched->result.kind, CatalogFetchResult::Kind::Offline);
  // Offline alone could come from another kind of time-out; this text shows that the document
  // limit was the one reached.
  EXPECT_TRUE(logs.contains("document not complete after 300 ms"));
}

TEST(CatalogFetchTest, AClosedLoopStillGetsTheOutcomeLogged) {
  HttpTestServer server;
  server.serve_file("/m.json", R"({"instances":[]})");
  auto [tx, rx] = make_channel<JobEvent>();
  // Closed before the fetch starts, so its event has nowhere to go. The fetch must still run to
  // its end, and the log line is the only trace of the outcome.
  rx.close();
  LogCapture logs;
  block_on(fetch_catalog(server.url_of("/m.json"), std::make_shared<HttpClient>(), tx));
  EXPECT_TRUE(logs.contains("Fetched backend manifest from"));
}

}  // namespace
}  // namespace korvel
