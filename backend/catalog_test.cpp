// The catalog handlers: how each fetch result changes the catalog's state
// and the cache file it leaves.

#include "backend/catalog.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "backend/publish.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

Url url_of(std::string_view text) { return *Url::parse(text); }

// Builds one entry per id, in the order given. The id is moved into the entry first, so the URL
// and the hash are made from `e.id` and no longer from `id`; "a" gets the hash "sha-a".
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

// The catalog handlers on a state of their own, with the spawned jobs run on
// a local io_context.
class CatalogStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.data_dir = dir.path();
    state.http_client = std::make_shared<HttpClient>();
    state.settings.backend_urls.push_back(url);
  }
  // Counts the `InstanceCards` events waiting in the UI channel and drains it, other kinds
  // included. A call therefore counts only what was sent since the call before.
  size_t publications() {
    size_t n = 0;
    while (auto e = ui_rx.try_receive().value) n += testing::is<backend_event::InstanceCards>(*e);
    return n;
  }
  // Applies one result and runs the jobs it spawned to their end, so the cache file can be checked
  // right after. `restart` is needed because an `io_context` that ran out of work stays stopped,
  // and a further `run` would return at once without it.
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
  // Declared before `url`, whose initializer reads its port. Members are initialized in the order
  // of declaration, so swapping the two would read a port that is not set yet.
  testing::ClosedPort closed;
  Url url = url_of(fmt::format("http://127.0.0.1:{}/backend/manifest.json", closed.port()));
  std::pair<EventSender, EventReceiver> ui = make_channel<BackendEvent>();
  // These two refer into `ui` and must stay declared after it.
  EventSender& ui_tx = ui.first;
  EventReceiver& ui_rx = ui.second;
};

// Takes one URL through a refresh, a manifest, an offline result, a failure, a second refresh and
// another offline result, then a second URL through its first result. The steps build on each
// other, so their order matters.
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
  // `run` has finished the fetch job, so its event is already queued. Taking it off shows that a
  // fetch was really spawned.
  EXPECT_TRUE(jobs_rx.try_receive().value.has_value());
  EXPECT_EQ(publications(), 0u);

  apply(manifest({"a", "b"}), url);
  // Keeps the pointer itself: the later comparisons with `held` check that the very same manifest
  // object stays in place, not just an equal one.
  auto held = state.catalogs.at(key).manifest;
  ASSERT_TRUE(held);
  EXPECT_EQ(held->instances.size(), 2u);
  EXPECT_EQ(state.catalogs.at(key).status, CatalogStatus::Loaded);
  EXPECT_EQ(publications(), 1u);
  // The cache holds exactly the serialized form of the manifest in memory.
  EXPECT_EQ(read_text(cache_file()), ser_instance_manifest(*held));

  // The cache is left alone by every other result: a marker shows it.
  write_text(cache_file(), "marker");
  apply({K::Offline, nullptr, nullptr}, url);
  EXPECT_EQ(state.catalogs.at(key).status, CatalogStatus::Offline);
  EXPECT_EQ(state.catalogs.at(key).manifest, held);
  EXPECT_FALSE(state.catalogs.at(key).message);
  // One new publication, since the check before emptied the channel; an offline result is
  // published even though the manifest did not change.
  EXPECT_EQ(publications(), 1u);

  apply({K::Failed, nullptr, share_text("network request failed while fetching manifest: x")}, url);
  EXPECT_EQ(state.catalogs.at(key).status, CatalogStatus::Failed);
  EXPECT_EQ(state.catalogs.at(key).manifest, held);
  EXPECT_EQ(*state.catalogs.at(key).message, "network request failed while fetching manifest: x");
  EXPECT_EQ(publications(), 1u);
  // The failure left both the held manifest and the marker in the file alone.
  EXPECT_EQ(read_text(cache_file()), "marker");

  // A refresh keeps both while it loads; the next result decides.
  refresh_catalog(state, url, jobs_tx, io.get_executor());
  EXPECT_EQ(state.catalogs.at(key).status, CatalogStatus::Loading);
  EXPECT_EQ(state.catalogs.at(key).manifest, held);
  EXPECT_TRUE(state.catalogs.at(key).message);
  io.restart();
  io.run();
  apply({K::Offline, nullptr, nullptr}, url);
  // The message of the earlier failure, still there during the refresh, is cleared by an offline
  // result.
  EXPECT_FALSE(state.catalogs.at(key).message);
  EXPECT_EQ(read_text(cache_file()), "marker");

  // A result for a URL without an entry creates one.
  Url other = url_of(fmt::format("http://127.0.0.1:{}/other.json", closed.port()));
  apply(manifest({}), other);
  ASSERT_EQ(state.catalogs.count(other.as_str()), 1u);
  EXPECT_EQ(state.catalogs.at(other.as_str()).status, CatalogStatus::Loaded);
  // An empty manifest is a valid result: it is written to a cache file of its own, separate from
  // that of `url`.
  EXPECT_EQ(read_text(catalog_cache_path(state.data_dir, other)), R"({"instances":[]})");
  // Reads the file back to show that an empty list loads as an empty manifest and not as an error.
  auto back = block_on(load_instance_manifest(catalog_cache_path(state.data_dir, other)));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, InstanceManifest{});
}

// A plain file sits where the cache directory should be, so the save has to fail. The catalog must
// still end up loaded, with one warning and the file untouched.
TEST_F(CatalogStateTest, AFileInPlaceOfTheCacheDirectoryOnlyWarns) {
  write_text(state.data_dir / "catalog_cache", "not a directory");
  LogCapture logs;
  apply(manifest({"a"}), url);
  EXPECT_EQ(state.catalogs.at(url.as_str()).status, CatalogStatus::Loaded);
  std::vector<std::string> warnings;
  for (const auto& r : logs.records()) {
    // Keeps `Warn` and the levels ordered before it, so a more than expected record at one of
    // those levels also breaks the count below.
    if (r.level <= LogLevel::Warn) warnings.push_back(r.message);
  }
  ASSERT_EQ(warnings.size(), 1u);
  // Only the start of the message is compared; what follows the last colon is the cause of the
  // failed write and may differ between systems.
  EXPECT_TRUE(warnings[0].starts_with("Failed to save cached backend manifest for " + url.as_str() +
                                      ": failed to write manifest JSON file: failed to write JSON "
                                      "file to disk: "))
      << warnings[0];
  EXPECT_EQ(read_text(state.data_dir / "catalog_cache"), "not a directory");
}

}  // namespace
}  // namespace korvel
