#include "frontend/version_selects.hpp"

#include <gtest/gtest.h>

#include "testing/frontend/page_host_fake.hpp"

namespace korvel {
namespace {

using backend_event::GameVersions;
using backend_event::LoaderVersions;
using Strings = std::vector<std::string>;

std::vector<SharedText> shared(const Strings& texts) {
  std::vector<SharedText> out;
  for (const auto& t : texts) out.push_back(share_text(t));
  return out;
}

Strings texts(const std::vector<SharedText>& items) {
  Strings out;
  for (const auto& i : items) out.push_back(*i);
  return out;
}

TEST(VersionSelectsTest, ANewListKeepsMovesOrLeavesTheSelection) {
  struct Case {
    const char* name;
    std::optional<std::string> current;
    Strings items;
    std::optional<std::string> preferred;
    std::optional<std::string> selected;
  };
  const Case cases[] = {
      {"first list takes the preferred", std::nullopt, {"1.21", "1.20.4"}, "1.20.4", "1.20.4"},
      {"preferred not listed", std::nullopt, {"24w10a", "1.20.4"}, "1.21", "24w10a"},
      {"listed value stays", "1.20.1", {"1.21", "1.20.1"}, "1.21", "1.20.1"},
      {"unlisted value moves", "24w10a", {"1.21", "1.20.4"}, "1.20.4", "1.20.4"},
      {"byte-wise", "1.21", {"1.21 ", "1.20.4"}, "1.20.4", "1.20.4"},
      {"empty list keeps the value", "1.20.1", {}, "1.21", "1.20.1"},
      {"empty list, nothing chosen", std::nullopt, {}, "1.21", std::nullopt},
      {"loader: no preferred", "47.1.0", {"47.2.0", "47.1.1"}, std::nullopt, "47.2.0"},
      {"loader: listed value stays", "47.1.1", {"47.2.0", "47.1.1"}, std::nullopt, "47.1.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VersionSelect select;
    select.list.set_items(shared({"old", "1.20.1", "1.21"}));
    select.list.search("1.2");
    select.selected = c.current;
    if (c.preferred) {
      apply_game_version_items(select, shared(c.items), *c.preferred);
    } else {
      apply_loader_version_items(select, shared(c.items));
    }
    EXPECT_EQ(select.selected, c.selected);
    EXPECT_EQ(texts(select.list.items), c.items);
    EXPECT_EQ(texts(select.list.matches), c.items);
  }
}

TEST(VersionSelectsTest, SnapshotsAreHiddenByTheirExactType) {
  LocalCreateValue value;
  value.versions = share_list<GameVersionEntry>({{"24w10a", "snapshot"},
                                                 {"1.20.4", "release"},
                                                 {"1.20.4-rc1", "Snapshot"},
                                                 {"b1.7.3", "old_beta"},
                                                 {"a1.0.4", "old_alpha"},
                                                 {"23w14a", "snapshot"}});
  EXPECT_EQ(texts(game_version_items(value, false)),
            (Strings{"1.20.4", "1.20.4-rc1", "b1.7.3", "a1.0.4"}));
  EXPECT_EQ(texts(game_version_items(value, true)),
            (Strings{"24w10a", "1.20.4", "1.20.4-rc1", "b1.7.3", "a1.0.4", "23w14a"}));
}

// A page host with the version lists the backend would send.
struct VersionLists {
  void games(std::string latest, std::vector<GameVersionEntry> versions) {
    host.entries().apply_game_versions(
        GameVersions{std::move(latest), share_list(std::move(versions)), nullptr});
  }
  void answer(std::string game, LoaderKind loader, Strings versions, SharedText error = {}) {
    host.entries().apply_loader_versions(
        LoaderVersions{std::move(game), loader, share_list(std::move(versions)), error});
  }
  InstancesPage& page() { return host.page(); }
  const LocalCreateValue& value() { return host.entries().value(); }

  testing::FakePageHost host;
};

class VersionRequestsTest : public ::testing::Test, protected VersionLists {};

TEST_F(VersionRequestsTest, ARefreshAsksOnlyWhenNoRequestCoversItsSelection) {
  struct Case {
    const char* name;
    LoaderKind loader;
    std::function<void(VersionLists&)> before;
    Strings sent;
  };
  using L = LoaderKind;
  const Case cases[] = {
      {"nothing asked yet", L::Fabric, [](auto&) {}, {"LoadLoaderVersions(1.20.1, fabric)"}},
      {"Vanilla asks nothing", L::Vanilla, [](auto&) {}, {}},
      {"the pair is loading",
       L::Fabric,
       [](auto& t) { t.host.entries().mark_loader_versions_loading("1.20.1", L::Fabric); },
       {}},
      {"the pair was answered",
       L::Fabric,
       [](auto& t) {
         t.host.entries().mark_loader_versions_loading("1.20.1", L::Fabric);
         t.answer("1.20.1", L::Fabric, {"0.15.11"});
       },
       {}},
      {"the pair failed",
       L::Fabric,
       [](auto& t) {
         t.host.entries().mark_loader_versions_loading("1.20.1", L::Fabric);
         t.answer("1.20.1", L::Fabric, {}, share_text("offline"));
       },
       {}},
      {"the pair was answered empty",
       L::Fabric,
       [](auto& t) {
         t.host.entries().mark_loader_versions_loading("1.20.1", L::Fabric);
         t.answer("1.20.1", L::Fabric, {});
       },
       {"LoadLoaderVersions(1.20.1, fabric)"}},
      {"another loader is loading",
       L::Forge,
       [](auto& t) { t.host.entries().mark_loader_versions_loading("1.20.1", L::NeoForge); },
       {"LoadLoaderVersions(1.20.1, forge)"}},
      {"another version is loading",
       L::Fabric,
       [](auto& t) { t.host.entries().mark_loader_versions_loading("1.20", L::Fabric); },
       {"LoadLoaderVersions(1.20.1, fabric)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VersionLists t;
    t.games("1.20.1", {{"1.20.1", "release"}, {"1.20", "release"}});
    t.page().create_local_loader = c.loader;
    c.before(t);
    t.host.sent();
    refresh_version_select(t.host);
    EXPECT_EQ(t.page().game_version_select.selected, "1.20.1");
    EXPECT_EQ(t.host.sent(), c.sent);
    if (!c.sent.empty()) {
      EXPECT_TRUE(t.value().loader_versions_loading);
      EXPECT_EQ(t.value().pending_game_version, "1.20.1");
      EXPECT_EQ(t.value().pending_loader, c.loader);
    }
  }
}

TEST_F(VersionRequestsTest, AnEmptyListKeepsTheValueAndAsksForIt) {
  page().create_local_loader = LoaderKind::Fabric;
  games("1.21", {{"1.21", "release"}});
  refresh_version_select(host);
  ASSERT_EQ(host.sent(), (Strings{"LoadLoaderVersions(1.21, fabric)"}));
  answer("1.21", LoaderKind::Fabric, {});
  // Every version is a snapshot now, and snapshots are hidden.
  games("1.21", {{"24w10a", "snapshot"}});
  refresh_version_select(host);
  EXPECT_EQ(page().game_version_select.selected, "1.21");
  EXPECT_TRUE(page().game_version_select.list.items.empty());
  EXPECT_EQ(host.sent(), (Strings{"LoadLoaderVersions(1.21, fabric)"}));
}

TEST_F(VersionRequestsTest, SnapshotsOffMovesASnapshotSelectionToTheRelease) {
  games("1.20.4", {{"24w10a", "snapshot"}, {"1.20.4", "release"}, {"1.20.3", "release"}});
  page().show_local_create_snapshots = true;
  refresh_version_select(host);
  confirm_game_version(host, "24w10a");
  page().show_local_create_snapshots = false;
  refresh_version_select(host);
  EXPECT_EQ(page().game_version_select.selected, "1.20.4");
  page().show_local_create_snapshots = true;
  refresh_version_select(host);
  EXPECT_EQ(page().game_version_select.selected, "1.20.4");
  EXPECT_EQ(texts(page().game_version_select.list.items), (Strings{"24w10a", "1.20.4", "1.20.3"}));
  // Vanilla: no loader versions were asked for on the way.
  EXPECT_EQ(host.sent(), Strings{});
}

TEST_F(VersionRequestsTest, ConfirmingAVersionAlwaysAsksAgain) {
  games("1.20.1", {{"1.20.1", "release"}});
  refresh_version_select(host);
  confirm_game_version(host, "1.20.1");
  EXPECT_EQ(host.sent(), Strings{});
  EXPECT_EQ(page().game_version_select.selected, "1.20.1");

  page().create_local_loader = LoaderKind::Fabric;
  confirm_game_version(host, "1.20.1");
  answer("1.20.1", LoaderKind::Fabric, {"0.15.11"});
  confirm_game_version(host, "1.20.1");
  EXPECT_EQ(host.sent(),
            (Strings{"LoadLoaderVersions(1.20.1, fabric)", "LoadLoaderVersions(1.20.1, fabric)"}));
  EXPECT_TRUE(value().loader_versions_loading);
  EXPECT_TRUE(value().loader_versions->empty());

  int changes = host.changes;
  confirm_game_version(host, std::nullopt);
  EXPECT_EQ(host.sent(), Strings{});
  EXPECT_EQ(host.changes, changes);
}

TEST_F(VersionRequestsTest, ForgeThenFabricKeepsTheForgeVersionUntilTheFabricListComes) {
  games("1.20.1", {{"1.20.1", "release"}});
  refresh_version_select(host);
  page().create_local_loader = LoaderKind::Forge;
  request_loader_versions(host, "1.20.1");
  answer("1.20.1", LoaderKind::Forge, {"47.2.0", "47.1.0"});
  refresh_loader_version_select(host);
  ASSERT_EQ(page().loader_version_select.selected, "47.2.0");

  page().create_local_loader = LoaderKind::Fabric;
  request_loader_versions(host, "1.20.1");
  EXPECT_TRUE(value().loader_versions_loading);
  EXPECT_TRUE(value().loader_versions->empty());
  refresh_loader_version_select(host);
  EXPECT_EQ(page().loader_version_select.selected, "47.2.0");
  EXPECT_TRUE(page().loader_version_select.list.items.empty());

  answer("1.20.1", LoaderKind::Fabric, {"0.15.11", "0.15.10"});
  refresh_loader_version_select(host);
  EXPECT_EQ(page().loader_version_select.selected, "0.15.11");
  EXPECT_EQ(host.sent(),
            (Strings{"LoadLoaderVersions(1.20.1, forge)", "LoadLoaderVersions(1.20.1, fabric)"}));
}

TEST_F(VersionRequestsTest, AStaleAnswerIsDropped) {
  page().create_local_loader = LoaderKind::Forge;
  request_loader_versions(host, "1.20.1");
  page().create_local_loader = LoaderKind::NeoForge;
  request_loader_versions(host, "1.20.1");
  answer("1.20.1", LoaderKind::Forge, {"47.2.0"});
  EXPECT_TRUE(value().loader_versions_loading);
  refresh_loader_version_select(host);
  EXPECT_EQ(page().loader_version_select.selected, std::nullopt);

  answer("1.20.1", LoaderKind::NeoForge, {"20.1.5"});
  refresh_loader_version_select(host);
  EXPECT_EQ(page().loader_version_select.selected, "20.1.5");
}

TEST_F(VersionRequestsTest, NothingForVanilla) {
  request_loader_versions(host, "1.20.1");
  EXPECT_EQ(host.sent(), Strings{});
  EXPECT_FALSE(value().loader_versions_loading);
  EXPECT_EQ(value().pending_game_version, std::nullopt);

  host.entries().mark_loader_versions_loading("1.20.1", LoaderKind::Fabric);
  answer("1.20.1", LoaderKind::Fabric, {"0.15.11"});
  refresh_loader_version_select(host);
  EXPECT_TRUE(page().loader_version_select.list.items.empty());
}

TEST_F(VersionRequestsTest, ReloadingKeepsTheOldListAndDropsItsError) {
  host.entries().apply_game_versions(GameVersions{
      "1.21", share_list<GameVersionEntry>({{"1.21", "release"}}), share_text("timed out")});
  mark_game_versions_loading(host.entries());
  EXPECT_TRUE(value().versions_loading);
  EXPECT_FALSE(value().versions_error);
  ASSERT_EQ(value().versions->size(), 1u);
  EXPECT_EQ(value().latest_release, "1.21");
}

TEST_F(VersionRequestsTest, EachNoticeFlagsItsOwnSelect) {
  QObject::connect(&host.entries(), &LocalCreateEntries::gameVersionListChanged,
                   [this] { note_game_versions_changed(host); });
  QObject::connect(&host.entries(), &LocalCreateEntries::loaderVersionListChanged,
                   [this] { note_loader_versions_changed(host); });
  games("1.21", {{"1.21", "release"}});
  EXPECT_TRUE(page().game_versions_dirty);
  EXPECT_FALSE(page().loader_versions_dirty);
  page().game_versions_dirty = false;
  // Also an answer that is dropped.
  answer("1.21", LoaderKind::Fabric, {"0.16.0"});
  EXPECT_FALSE(page().game_versions_dirty);
  EXPECT_TRUE(page().loader_versions_dirty);
  EXPECT_EQ(host.changes, 2);
}

}  // namespace
}  // namespace korvel
