// A publication of a state built by hand: its four events in order, the
// backend rows, the settings event and the account list.

#include "backend/publish.hpp"

#include <gtest/gtest.h>

#include "testing/backend/backend_test_support.hpp"

namespace korvel {
namespace {

// Dereferences the parse result unchecked, so it is only for URLs known to be valid.
Url url_of(std::string_view text) { return *Url::parse(text); }

// The publication is synchronous, so all its events are queued before the loop starts, and the
// loop ends at the first empty read.
std::vector<BackendEvent> published(const BackendState& state) {
  auto [tx, rx] = make_channel<BackendEvent>();
  publish_backend_state(state, tx);
  std::vector<BackendEvent> out;
  while (auto e = rx.try_receive().value) out.push_back(std::move(*e));
  return out;
}

// Six configured backends each stand for one catalog situation, the first having no catalog at
// all. A seventh row has to come from a local instance alone.
TEST(PublishTest, RowsFollowTheCatalogsAndTheSettings) {
  BackendState state;
  const char* urls[] = {"https://none.example/m.json",   "https://loading.example/m.json",
                        "https://loaded.example/m.json", "https://offline.example/m.json",
                        "https://failed.example/m.json", "https://quiet.example/m.json"};
  for (const char* u : urls) state.settings.backend_urls.push_back(url_of(u));
  auto manifest = std::make_shared<InstanceManifest>();
  // The catalogs that have a manifest share this one with its three entries, so a count of 3 or 0
  // depends on the status alone.
  manifest->instances.resize(3);
  state.catalogs[urls[1]] = {manifest, nullptr, CatalogStatus::Loading};
  state.catalogs[urls[2]] = {manifest, nullptr, CatalogStatus::Loaded};
  state.catalogs[urls[3]] = {manifest, nullptr, CatalogStatus::Offline};
  state.catalogs[urls[4]] = {manifest, share_text("HTTP status 500"), CatalogStatus::Failed};
  // Failed without a message, to get the fallback text.
  state.catalogs[urls[5]] = {nullptr, nullptr, CatalogStatus::Failed};
  // An instance from a backend that is no longer configured, and one from a
  // configured backend.
  LocalInstance removed;
  removed.handle = InstanceHandle("remote:x");
  removed.id = "x";
  removed.source = RemoteSource{url_of("https://removed.example/m.json"), "x"};
  // A copy with the same handle and id is enough, because the backend rows look only at the
  // manifest URL.
  LocalInstance used = removed;
  used.source->manifest_url = url_of(urls[2]);
  state.storage.instances = {removed, used};
  state.settings.language = "ru-RU";

  auto events = published(state);
  // Asserted, not just expected, since the code below indexes the events and reads them by type.
  ASSERT_EQ(events.size(), 4u);
  ASSERT_TRUE(testing::is<backend_event::Backends>(events[0]));
  ASSERT_TRUE(testing::is<backend_event::LauncherSettings>(events[1]));
  ASSERT_TRUE(testing::is<backend_event::Accounts>(events[2]));
  ASSERT_TRUE(testing::is<backend_event::InstanceCards>(events[3]));

  const auto& rows = *std::get<backend_event::Backends>(events[0]).backends;
  ASSERT_EQ(rows.size(), 7u);
  struct Want {
    CatalogStatus status;
    uint64_t count;
    const char* message;
    bool configured, in_use;
  };
  // In row order: the six configured URLs as listed in `urls`, then the removed backend. Only the
  // third is both configured and in use.
  const Want want[] = {
      {CatalogStatus::None, 0, nullptr, true, false},
      {CatalogStatus::Loading, 0, nullptr, true, false},
      {CatalogStatus::Loaded, 3, nullptr, true, true},
      {CatalogStatus::Offline, 0, nullptr, true, false},
      {CatalogStatus::Failed, 0, "HTTP status 500", true, false},
      {CatalogStatus::Failed, 0, "unknown catalog error", true, false},
      {CatalogStatus::None, 0, nullptr, false, true},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].url.as_str());
    EXPECT_EQ(rows[i].status, want[i].status);
    EXPECT_EQ(rows[i].instance_count, want[i].count);
    EXPECT_EQ(rows[i].message ? *rows[i].message : "<none>",
              want[i].message ? want[i].message : "<none>");
    EXPECT_EQ(rows[i].configured, want[i].configured);
    EXPECT_EQ(rows[i].in_use, want[i].in_use);
  }
  EXPECT_EQ(rows[6].url.as_str(), "https://removed.example/m.json");
  EXPECT_EQ(std::get<backend_event::LauncherSettings>(events[1]).language, "ru");
  state.settings.language = "uk";
  // The events above are a finished snapshot, so the new language needs a new publication. "ru-RU"
  // is cut down to "ru", while "uk" falls back to "en".
  EXPECT_EQ(std::get<backend_event::LauncherSettings>(published(state)[1]).language, "en");
}

TEST(PublishTest, AccountsOfUnregisteredProvidersAreLeftOut) {
  BackendState state;
  // Name-based ids: the same name gives the same id on every run, and the two names give different
  // ones.
  Uuid registered = Uuid::new_v3(Uuid::kNamespaceDns, "registered");
  state.accounts.data.providers[registered] = AuthProviderConfig::offline();
  StorageAccountEntry lost;
  lost.provider_id = Uuid::new_v3(Uuid::kNamespaceDns, "lost");
  lost.user_info.username = "Lost";
  StorageAccountEntry kept;
  kept.provider_id = registered;
  kept.access_token = "t";
  kept.user_info.username = "Kept";
  kept.user_info.uuid = Uuid::new_v3(Uuid::kNamespaceDns, "Kept");
  // The account to be dropped comes first, so `is_first` on the other one shows that the flag goes
  // by the resulting list and not by the store.
  state.accounts.data.accounts = {lost, kept};
  auto list = collect_account_summaries(state);
  ASSERT_EQ(list->size(), 1u);
  const auto& a = (*list)[0];
  EXPECT_EQ(a.name, "Kept");
  EXPECT_TRUE(a.is_first);
  EXPECT_EQ(a.provider, AuthProviderConfig::offline());
  EXPECT_EQ(a.provider_id, registered);
  EXPECT_EQ(a.user_uuid, kept.user_info.uuid);
  // The summary itself refuses the account; the list merely skips what has none.
  EXPECT_FALSE(account_summary(state, lost));
}

// Checks the scheme and the end of the path but not the host. The language is unset, not a fixed
// default.
TEST(PublishTest, DefaultSettingsHoldTheBuiltInBackend) {
  auto s = default_settings();
  ASSERT_EQ(s.backend_urls.size(), 1u);
  EXPECT_EQ(s.backend_urls[0].scheme(), "https");
  EXPECT_TRUE(s.backend_urls[0].as_str().ends_with("/data/instance_manifest.json"));
  EXPECT_FALSE(s.language);
  EXPECT_FALSE(s.hide_window_after_launch);
  EXPECT_FALSE(s.hide_usernames_in_cards);
}

}  // namespace
}  // namespace korvel
