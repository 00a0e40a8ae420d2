// A restart of the backend with a catalog cached: its instances are listed
// while the backend is down.

#include <gtest/gtest.h>

#include <thread>

#include "backend/catalog.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/http_server.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::HttpTestServer;
using testing::write_text;

constexpr std::string_view kEntry =
    R"({"id":"pack","display_name":"Pack","url":"https://b.example/pack/meta.json","sha1":"abc",)"
    R"("required_java_version":"17","minecraft_version":"1.20.1"})";

// Dereferences the parse result unchecked, so the text must be a valid URL.
Url url_of(std::string_view text) { return *Url::parse(text); }

class CatalogRestartTest : public testing::BackendTest {};

TEST_F(CatalogRestartTest, CachedInstancesAreListedWhileTheBackendIsDown) {
  auto server = std::make_unique<HttpTestServer>();
  server->serve_file("/manifest.json",
                     std::string(R"({"instances":[)") + std::string(kEntry) + "]}");
  const std::string url = server->url("/manifest.json");
  write_text(data() / "settings.json", R"({"backend_urls":[")" + url + R"("],"language":"en"})");
  const std::string key = remote_instance_handle(url, "pack");
  auto configure = [](testing::RecordingHandlers& h) { h.real_catalogs = true; };
  // Matches a `Backends` event whose list has exactly one row, in status `s`; other events and
  // lists of another length do not match.
  auto row_is = [&](CatalogStatus s) {
    return [s](const BackendEvent& e) {
      auto* rows = std::get_if<backend_event::Backends>(&e);
      return rows && rows->backends->size() == 1 && (*rows->backends)[0].status == s;
    };
  };

  start(configure);
  // The row may change while `start` waits for the start-up to pass.
  auto events = since_start_until(row_is(CatalogStatus::Loaded));
  // The card may be sent before or after the row changes, so the events up to the settled state
  // are added before the last card is looked up.
  auto settled = harness_->settle();
  events.insert(events.end(), settled.begin(), settled.end());
  auto card = testing::last_card(events, key);
  ASSERT_TRUE(card);
  EXPECT_EQ(*card->display_name, "Pack");
  // The cache job runs detached; give it a bounded while.
  auto cache = catalog_cache_path(data(), url_of(url));
  // At most 500 sleeps of 10 ms, about five seconds; the loop ends as soon as the file exists.
  for (int i = 0; i < 500 && !fs::exists(cache); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Fatal, because the second start can take the instance only from this file once the server is
  // gone.
  ASSERT_TRUE(fs::exists(cache));
  // The first backend is torn down before its server, so it does not see the server vanish. The
  // settings and the cache stay in the data directory for the second start.
  harness_.reset();
  server.reset();

  start(configure);
  // The settings still name the same URL, so the row and `key` are those of the first run, now
  // with nothing answering.
  events = since_start_until(row_is(CatalogStatus::Offline));
  settled = harness_->settle();
  events.insert(events.end(), settled.begin(), settled.end());
  card = testing::last_card(events, key);
  ASSERT_TRUE(card);
  EXPECT_EQ(*card->display_name, "Pack");
  // The cached manifest alone is enough for the instance to be offered as available, though its
  // backend is offline.
  EXPECT_EQ(card->status.kind, InstanceStatusKind::Available);
}

}  // namespace
}  // namespace korvel
