// The instance cards over small data directories: one state per case, the
// files the scan reads written as the launcher writes them.

#include "backend/instance_cards.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "backend/inline_commands.hpp"
#include "backend/local_scan.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/backend/card_world.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/paths.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempDir;
using testing::write_text;

using namespace testing::card_world;

// Each row fills a fresh world, builds the cards once and checks them. The rows cover where a card
// comes from, how its status is ranked, and the final order.
TEST(InstanceCardsTest, CardTable) {
  using S = InstanceStatusKind;
  struct Case {
    const char* name;
    std::function<void(World&)> setup;
    std::function<void(const std::vector<InstanceCard>&)> check;
  };
  const std::vector<Case> cases = {
      {"nothing at all", [](World&) {}, [](const auto& cards) { EXPECT_TRUE(cards.empty()); }},
      {"installed, backend never fetched: names from meta.json, else the id in the manifest",
       [](World& w) {
         // No catalog is added in this row, so the lookup finds no manifest and neither instance
         // may be called orphaned.
         w.remote("named");
         auto m = meta();
         m.display_name = LocalizedString::plain("Named pack");
         w.write_meta("named", m);
         // Has no meta.json, so its name can only come from the id in its source.
         w.remote("plain");
       },
       [](const auto& cards) {
         ASSERT_EQ(cards.size(), 2u);
         const auto* named = find(cards, remote_key("named"));
         const auto* plain = find(cards, remote_key("plain"));
         ASSERT_TRUE(named && plain);
         for (const auto* c : {named, plain}) {
           EXPECT_EQ(c->status.kind, S::Installed);
           EXPECT_FALSE(c->orphaned);
           ASSERT_TRUE(c->manifest_url);
           EXPECT_EQ(c->manifest_url->as_str(), kBackend);
         }
         EXPECT_EQ(*named->display_name, "Named pack");
         EXPECT_EQ(*plain->display_name, "plain");
       }},
      {"listed with equal, other or no last synced sha1",
       [](World& w) {
         w.remote("equal", "sha-new");
         w.remote("other", "sha-old");
         // Never synced: a missing hash must count as a difference, just like another hash.
         w.remote("none");
         auto e = entry("equal");
         // The listed name must win over the id, which is what the other two entries show.
         e.display_name = LocalizedString::plain("Catalog name");
         w.catalog({e, entry("other"), entry("none")});
       },
       [](const auto& cards) {
         ASSERT_EQ(cards.size(), 3u);
         EXPECT_EQ(find(cards, remote_key("equal"))->status.kind, S::Installed);
         EXPECT_EQ(*find(cards, remote_key("equal"))->display_name, "Catalog name");
         EXPECT_EQ(find(cards, remote_key("other"))->status.kind, S::Outdated);
         EXPECT_EQ(find(cards, remote_key("none"))->status.kind, S::Outdated);
         // Without a meta.json the catalog entry gives the versions.
         const auto* c = find(cards, remote_key("none"));
         EXPECT_EQ(c->java_version, "21");
         EXPECT_EQ(*c->game_version, "1.21.1");
         EXPECT_EQ(*c->loader, "Fabric");
       }},
      {"no longer listed; its game running",
       [](World& w) {
         w.remote("gone");
         w.remote("playing");
         // The manifest is held but lists neither instance. That is what makes them orphaned,
         // unlike a backend that was never fetched.
         w.catalog({entry("other")});
         w.running(remote_key("playing"), RunningOpKind::GameRunning);
       },
       [](const auto& cards) {
         ASSERT_EQ(cards.size(), 3u);
         const auto* gone = find(cards, remote_key("gone"));
         EXPECT_EQ(gone->status.kind, S::Orphaned);
         EXPECT_TRUE(gone->orphaned);
         const auto* playing = find(cards, remote_key("playing"));
         // The running game keeps its status while the orphaned flag is still set, because the
         // lookup replaces only Installed.
         EXPECT_EQ(playing->status.kind, S::Running);
         EXPECT_TRUE(playing->orphaned);
         EXPECT_EQ(find(cards, remote_key("other"))->status.kind, S::Available);
       }},
      {"a failed catalog that holds a manifest is used as if loaded",
       [](World& w) {
         w.remote("kept", "sha-new");
         // The catalog index asks only whether a manifest is there, not how the last fetch ended,
         // so the entries still cover records and give cards.
         w.catalog({entry("kept"), entry("extra")}, kBackend, CatalogStatus::Failed);
       },
       [](const auto& cards) {
         ASSERT_EQ(cards.size(), 2u);
         EXPECT_EQ(find(cards, remote_key("kept"))->status.kind, S::Installed);
         EXPECT_EQ(find(cards, remote_key("extra"))->status.kind, S::Available);
       }},
      {"pending_remote and idle",
       [](World& w) {
         // Not installed and without an operation, so the status falls through to Available.
         w.remote("pending").state = LocalInstanceState::PendingRemote;
         // Its meta.json is not read.
         auto m = meta();
         m.display_name = LocalizedString::plain("Not read");
         m.versions = {version("1.20.1", 17)};
         w.write_meta("pending", m);
       },
       [](const auto& cards) {
         ASSERT_EQ(cards.size(), 1u);
         EXPECT_EQ(cards[0].status.kind, S::Available);
         EXPECT_FALSE(cards[0].installed);
         EXPECT_EQ(*cards[0].display_name, "pending");
         EXPECT_FALSE(cards[0].java_version);
       }},
      {"a creation in progress, and one whose failure is stored",
       [](World& w) {
         // No record exists under these keys, so the cards come from the operations table alone.
         w.state.ops["local:new"].local_create = "new-pack";
         w.state.ops["local:new"].launch_after_install = true;
         w.state.ops["local:bad"].local_create = "bad-pack";
         // A stored failure must win over the Installing fallback of a creation.
         w.state.ops["local:bad"].install_error = share_text("no network");
         w.state.ops["local:bad"].launch_after_install = true;
       },
       [](const auto& cards) {
         ASSERT_EQ(cards.size(), 2u);
         const auto* created = find(cards, "local:new");
         EXPECT_EQ(created->status.kind, S::Installing);
         ASSERT_TRUE(created->status.tasks);
         // The list has to be present and empty, not null.
         EXPECT_TRUE(created->status.tasks->empty());
         EXPECT_EQ(*created->display_name, "new-pack");
         EXPECT_EQ(created->display_name, created->instance_id);
         EXPECT_EQ(created->launch_after_install, true);
         EXPECT_TRUE(created->has_compatible_account);
         const auto* failed = find(cards, "local:bad");
         EXPECT_EQ(failed->status.kind, S::Failed);
         EXPECT_EQ(*failed->status.text, "no network");
         // The flag is stored as true, but a card carries it only while installing.
         EXPECT_FALSE(failed->launch_after_install);
       }},
      {"requires Microsoft, none saved: no override, or a stale one",
       [](World& w) {
         // The only saved account is of another provider, so nothing can meet the Microsoft
         // requirement in either card.
         w.account("Tg", AuthProviderConfig::telegram("https://tg.example"));
         auto e = entry("ms");
         e.auth_backend = AuthProviderConfig::microsoft();
         auto stale = entry("stale");
         stale.auth_backend = AuthProviderConfig::microsoft();
         w.catalog({e, stale});
         InstanceUserSettings s;
         // Names an account that isn't saved, so the choice ends with none.
         s.account_override = AccountRef{uuid("nobody"), "Gone"};
         // Both listed and local: the requirement comes from the catalog entry and the override
         // from the settings file.
         w.remote("stale", "sha-new");
         w.write_settings("stale", s);
       },
       [](const auto& cards) {
         const auto* ms = find(cards, remote_key("ms"));
         ASSERT_TRUE(ms);
         // Requirement, no override and no fitting account: the one combination that brings up the
         // note.
         ASSERT_TRUE(ms->account_note);
         EXPECT_EQ(*ms->account_note,
                   "Select a compatible account or choose an instance account override before "
                   "launching.");
         EXPECT_FALSE(ms->account_name);
         EXPECT_FALSE(ms->has_compatible_account);
         const auto* stale = find(cards, remote_key("stale"));
         ASSERT_TRUE(stale);
         // The override alone silences the note, although it finds no account and the compatible
         // flag stays false.
         EXPECT_FALSE(stale->account_note);
         EXPECT_FALSE(stale->account_name);
         EXPECT_FALSE(stale->has_compatible_account);
       }},
      {"order: local zeta, then one backend's installed, not installed, orphaned",
       [](World& w) {
         // Added out of order on purpose, so the result can't come from insertion order.
         w.remote("d-orphan");
         w.local("zeta");
         w.remote("b-installed", "sha-new");
         w.catalog({entry("b-installed"), entry("alpha")});
       },
       [](const auto& cards) {
         // The local instance has no URL and leads. The group then outranks the id: "alpha" sorts
         // before "b-installed" by name but follows it because it isn't installed.
         EXPECT_EQ(keys(cards),
                   (std::vector<std::string>{"local:zeta", remote_key("b-installed"),
                                             remote_key("alpha"), remote_key("d-orphan")}));
       }},
      {"two backends: grouped by URL text; one entry id in both gives two cards",
       [](World& w) {
         // The later URL is added first, so the order has to come from comparing the URL texts.
         // The keys contain the URL, which keeps the equal ids apart.
         w.catalog({entry("same")}, "https://b.example/m.json");
         w.catalog({entry("same")}, "https://a.example/m.json");
       },
       [](const auto& cards) {
         EXPECT_EQ(keys(cards),
                   (std::vector<std::string>{remote_key("same", "https://a.example/m.json"),
                                             remote_key("same", "https://b.example/m.json")}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world per row, so no records, files or operations carry over.
    World w;
    c.setup(w);
    c.check(w.cards());
  }
}

// Follows one instance through several builds in the same world, so the later builds must pick up
// edited files and changed operations rather than repeat the first result.
TEST(InstanceCardsTest, MetadataValuesSettingsAndAccounts) {
  World w;
  // A regional code: the names must resolve to the "ru" texts.
  w.state.settings.language = "ru-RU";
  auto& rec = w.local("forge-pack");
  const std::string key = rec.handle.text();
  auto m = meta();
  m.display_name = LocalizedString::by_locale({{"en", "Forge pack"}, {"ru", "Сборка"}});
  // The blanks around the value must not matter: 6G becomes 6 * 1024 = 6144 MB.
  m.default_xmx = " 6G ";
  // The first version gives the game version and Java 17; the loader is recognised from the id of
  // the second.
  m.versions = {version("1.20.1", 17), version("1.20.1-forge-47.3.0")};
  OptionalModSet shaders{"shaders", LocalizedString::by_locale({{"en", "Shaders"}}), false, {}};
  // Left out of the saved choices below, so its state must come from its default, true.
  OptionalModSet maps{"maps", LocalizedString::plain(""), true, {}};
  m.mod_sync.optional_sets = {shaders, maps};
  m.auth_backend = AuthProviderConfig::ely_by("client", "secret");
  w.write_meta("forge-pack", m);
  InstanceUserSettings s;
  s.optional_mod_sets["shaders"] = true;
  s.jvm_opts = "-XX:+UseZGC";
  s.jvm_gc_opts = JvmGcPreset::Zgc;
  // A saved account, but not an Ely.by one, so the choice has to move on to the first that fits.
  s.selected_account = AccountRef{uuid("provider-offline"), "Offline"};
  w.write_settings("forge-pack", s);
  w.account("Offline", AuthProviderConfig::offline());
  w.account("Ely", AuthProviderConfig::ely_by("client", "secret"));

  auto cards = w.cards();
  ASSERT_EQ(cards.size(), 1u);
  const auto& c = cards[0];
  EXPECT_EQ(*c.display_name, "Сборка");
  EXPECT_EQ(c.java_version, "17");
  EXPECT_EQ(*c.game_version, "1.20.1");
  EXPECT_EQ(*c.loader, "Forge");
  EXPECT_EQ(c.default_memory_mb, 6144u);
  EXPECT_EQ(c.memory_mb, 6144u);
  EXPECT_EQ(*c.jvm_opts, "-XX:+UseZGC");
  EXPECT_EQ(c.jvm_gc_opts, JvmGcPreset::Zgc);
  ASSERT_EQ(c.optional_sets->size(), 2u);
  const auto& sets = *c.optional_sets;
  EXPECT_EQ(*sets[0].name, "Shaders");  // no "ru" entry: "en"
  EXPECT_TRUE(sets[0].enabled);
  EXPECT_FALSE(sets[0].enabled_by_default);
  EXPECT_EQ(*sets[1].name, "maps");  // a blank name: the id
  EXPECT_TRUE(sets[1].enabled);
  // The selected account is of another provider: the first Ely.by one.
  EXPECT_EQ(c.required_provider, AuthProviderConfig::ely_by("client", "secret"));
  ASSERT_TRUE(c.account_name);
  EXPECT_EQ(*c.account_name, "Ely");
  EXPECT_TRUE(c.has_compatible_account);
  EXPECT_FALSE(c.account_note);

  // The setting's memory wins; an install in progress carries its flag, a
  // launch never does.
  s.xmx_mb = 3000;
  w.write_settings("forge-pack", s);
  // False rather than true, so that a flag carried over can be told from one that was never set.
  w.state.ops[key].launch_after_install = false;
  w.running(key, RunningOpKind::Install, share_list<TaskEntry>({TaskEntry{}}));
  cards = w.cards();
  EXPECT_EQ(cards[0].memory_mb, 3000u);
  EXPECT_EQ(cards[0].status.kind, InstanceStatusKind::Installing);
  EXPECT_EQ(cards[0].status.tasks->size(), 1u);
  // Holds only for a flag that is present and false. The check after the switch to a launch asks
  // instead that no flag is present.
  EXPECT_EQ(cards[0].launch_after_install, false);
  w.running(key, RunningOpKind::Launch, share_list<TaskEntry>({}));
  EXPECT_FALSE(w.cards()[0].launch_after_install);

  // An edit of meta.json shows at the next build.
  m.versions = {version("1.20.4", 21), version("neoforge-20.4.237")};
  // Without a default the card's default memory must become unset, not keep the 6144 of the
  // earlier builds.
  m.default_xmx.reset();
  w.write_meta("forge-pack", m);
  cards = w.cards();
  EXPECT_EQ(cards[0].java_version, "21");
  EXPECT_EQ(*cards[0].loader, "NeoForge");
  EXPECT_FALSE(cards[0].default_memory_mb);
}

// Compares addresses, not contents, so a case passes only when the very element of `accounts` is
// returned.
TEST(InstanceCardsTest, ChooseCardAccount) {
  auto ms = AuthProviderConfig::microsoft();
  auto tg = AuthProviderConfig::telegram("https://tg.example");
  // The provider id is derived from the provider's tag, so "B" and "C" share one and differ by
  // name alone.
  auto summary = [](std::string name, AuthProviderConfig p) {
    AccountSummary a;
    a.provider_id = uuid("p-" + std::string(p.tag()));
    a.name = std::move(name);
    a.provider = std::move(p);
    return a;
  };
  const std::vector<AccountSummary> accounts = {summary("A", tg), summary("B", ms),
                                                summary("C", ms)};
  // Refers to a saved account by index; stale references are written out with an id and name that
  // no account has.
  auto ref = [&](size_t i) { return AccountRef{accounts[i].provider_id, accounts[i].name}; };
  struct Case {
    const char* name;
    std::optional<AuthProviderConfig> required;
    std::optional<AccountRef> selected, override_;
    const AccountSummary* want;
  };
  // Index 0 is Telegram, 1 and 2 are Microsoft. With Microsoft required, selecting 2 gives 2,
  // while selecting 0 fails the provider check and gives 1, the first that fits.
  const Case cases[] = {
      {"override wins whatever its provider", ms, ref(2), ref(0), &accounts[0]},
      {"a stale override gives none", std::nullopt, ref(0), AccountRef{uuid("x"), "X"}, nullptr},
      {"no requirement: the selected account", std::nullopt, ref(2), std::nullopt, &accounts[2]},
      {"no requirement, stale selection: the first", std::nullopt, AccountRef{uuid("x"), "X"},
       std::nullopt, &accounts[0]},
      {"required: the selected one when it fits", ms, ref(2), std::nullopt, &accounts[2]},
      {"required: else the first that fits", ms, ref(0), std::nullopt, &accounts[1]},
      {"required and nothing fits", AuthProviderConfig::offline(), std::nullopt, std::nullopt,
       nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_card_account(c.required, c.selected, c.override_, accounts), c.want) << c.name;
  }
  // With no accounts there is no first one to fall back on, so the result must be null.
  EXPECT_EQ(choose_card_account(std::nullopt, std::nullopt, std::nullopt, {}), nullptr);
}

}  // namespace
}  // namespace korvel
