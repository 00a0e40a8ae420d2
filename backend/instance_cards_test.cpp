// The instance cards over small data directories: one state per case, the
// files the scan reads written as the launcher writes them.

#include "backend/instance_cards.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "backend/inline_commands.hpp"
#include "backend/local_scan.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/paths.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempDir;
using testing::write_text;

constexpr std::string_view kMinimalMeta =
    R"({"mod_sync":{"mode":"delta"},"resource_sync":"on_update","overrides_applied":false})";
constexpr std::string_view kBackend = "https://packs.example/manifest.json";

InstanceMetadata meta() { return *parse_instance_metadata_json(kMinimalMeta); }

VersionMetadata version(std::string id, std::optional<uint64_t> java = std::nullopt) {
  VersionMetadata v;
  v.id = std::move(id);
  if (java) v.java_version = JavaVersion{*java};
  return v;
}

InstanceManifestEntry entry(std::string id, std::string sha1 = "sha-new") {
  InstanceManifestEntry e;
  e.id = std::move(id);
  e.url = *Url::parse("https://packs.example/" + e.id + "/meta.json");
  e.sha1 = std::move(sha1);
  e.required_java_version = "21";
  e.minecraft_version = "1.21.1";
  e.loader = "Fabric";
  return e;
}

Uuid uuid(std::string_view name) { return Uuid::new_v3(Uuid::kNamespaceDns, name); }

struct World {
  TempDir dir;
  BackendState state;

  World() {
    state.data_dir = dir.path();
    state.settings.language = "en";
  }

  LocalInstance& local(std::string id, LocalInstanceState st = LocalInstanceState::Installed) {
    LocalInstance rec;
    rec.handle = InstanceHandle("local:" + id);
    rec.id = std::move(id);
    rec.state = st;
    state.storage.instances.push_back(std::move(rec));
    return state.storage.instances.back();
  }
  LocalInstance& remote(std::string id, std::optional<std::string> sha1 = std::nullopt,
                        std::string_view backend = kBackend) {
    auto& rec = local(id);
    rec.handle = InstanceHandle(remote_instance_handle(backend, id));
    rec.source = RemoteSource{*Url::parse(backend), id};
    rec.last_synced_sha1 = std::move(sha1);
    return rec;
  }
  void write_meta(const std::string& id, const InstanceMetadata& m) {
    write_text(instance_meta_path(instance_dir(state.data_dir, id)), *ser_instance_metadata(m));
  }
  void write_settings(const std::string& id, const InstanceUserSettings& s) {
    write_text(instance_settings_path(instance_dir(state.data_dir, id)),
               write_instance_user_settings(s));
  }
  void catalog(std::vector<InstanceManifestEntry> entries, std::string_view url = kBackend,
               CatalogStatus status = CatalogStatus::Loaded) {
    auto m = std::make_shared<InstanceManifest>();
    m->instances = std::move(entries);
    state.catalogs[std::string(url)] = CatalogState{m, nullptr, status};
  }
  void account(std::string name, AuthProviderConfig provider) {
    Uuid pid = uuid("provider-" + std::string(provider.tag()));
    state.accounts.data.providers[pid] = provider;
    StorageAccountEntry a;
    a.provider_id = pid;
    a.access_token = "token";
    a.user_info.uuid = uuid(name);
    a.user_info.username = std::move(name);
    state.accounts.data.accounts.push_back(std::move(a));
  }
  void running(const std::string& key, RunningOpKind kind, TaskSnapshot tasks = nullptr) {
    RunningOp op;
    op.kind = kind;
    op.tasks = std::move(tasks);
    state.ops[key].running = std::move(op);
  }
  std::vector<InstanceCard> cards() { return *build_instance_cards(state); }
};

std::vector<std::string> keys(const std::vector<InstanceCard>& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c.key);
  return out;
}

const InstanceCard* find(const std::vector<InstanceCard>& cards, std::string_view key) {
  for (const auto& c : cards) {
    if (c.key == key) return &c;
  }
  return nullptr;
}

std::string remote_key(std::string_view id, std::string_view backend = kBackend) {
  return remote_instance_handle(backend, id);
}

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
         w.remote("named");
         auto m = meta();
         m.display_name = LocalizedString::plain("Named pack");
         w.write_meta("named", m);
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
         w.remote("none");
         auto e = entry("equal");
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
         w.catalog({entry("other")});
         w.running(remote_key("playing"), RunningOpKind::GameRunning);
       },
       [](const auto& cards) {
         ASSERT_EQ(cards.size(), 3u);
         const auto* gone = find(cards, remote_key("gone"));
         EXPECT_EQ(gone->status.kind, S::Orphaned);
         EXPECT_TRUE(gone->orphaned);
         const auto* playing = find(cards, remote_key("playing"));
         EXPECT_EQ(playing->status.kind, S::Running);
         EXPECT_TRUE(playing->orphaned);
         EXPECT_EQ(find(cards, remote_key("other"))->status.kind, S::Available);
       }},
      {"a failed catalog that holds a manifest is used as if loaded",
       [](World& w) {
         w.remote("kept", "sha-new");
         w.catalog({entry("kept"), entry("extra")}, kBackend, CatalogStatus::Failed);
       },
       [](const auto& cards) {
         ASSERT_EQ(cards.size(), 2u);
         EXPECT_EQ(find(cards, remote_key("kept"))->status.kind, S::Installed);
         EXPECT_EQ(find(cards, remote_key("extra"))->status.kind, S::Available);
       }},
      {"pending_remote and idle",
       [](World& w) {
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
         w.state.ops["local:new"].local_create = "new-pack";
         w.state.ops["local:new"].launch_after_install = true;
         w.state.ops["local:bad"].local_create = "bad-pack";
         w.state.ops["local:bad"].install_error = share_text("no network");
         w.state.ops["local:bad"].launch_after_install = true;
       },
       [](const auto& cards) {
         ASSERT_EQ(cards.size(), 2u);
         const auto* created = find(cards, "local:new");
         EXPECT_EQ(created->status.kind, S::Installing);
         ASSERT_TRUE(created->status.tasks);
         EXPECT_TRUE(created->status.tasks->empty());
         EXPECT_EQ(*created->display_name, "new-pack");
         EXPECT_EQ(created->display_name, created->instance_id);
         EXPECT_EQ(created->launch_after_install, true);
         EXPECT_TRUE(created->has_compatible_account);
         const auto* failed = find(cards, "local:bad");
         EXPECT_EQ(failed->status.kind, S::Failed);
         EXPECT_EQ(*failed->status.text, "no network");
         EXPECT_FALSE(failed->launch_after_install);
       }},
      {"requires Microsoft, none saved: no override, or a stale one",
       [](World& w) {
         w.account("Tg", AuthProviderConfig::telegram("https://tg.example"));
         auto e = entry("ms");
         e.auth_backend = AuthProviderConfig::microsoft();
         auto stale = entry("stale");
         stale.auth_backend = AuthProviderConfig::microsoft();
         w.catalog({e, stale});
         InstanceUserSettings s;
         s.account_override = AccountRef{uuid("nobody"), "Gone"};
         w.remote("stale", "sha-new");
         w.write_settings("stale", s);
       },
       [](const auto& cards) {
         const auto* ms = find(cards, remote_key("ms"));
         ASSERT_TRUE(ms);
         ASSERT_TRUE(ms->account_note);
         EXPECT_EQ(*ms->account_note,
                   "Select a compatible account or choose an instance account override before "
                   "launching.");
         EXPECT_FALSE(ms->account_name);
         EXPECT_FALSE(ms->has_compatible_account);
         const auto* stale = find(cards, remote_key("stale"));
         ASSERT_TRUE(stale);
         EXPECT_FALSE(stale->account_note);
         EXPECT_FALSE(stale->account_name);
         EXPECT_FALSE(stale->has_compatible_account);
       }},
      {"order: local zeta, then one backend's installed, not installed, orphaned",
       [](World& w) {
         w.remote("d-orphan");
         w.local("zeta");
         w.remote("b-installed", "sha-new");
         w.catalog({entry("b-installed"), entry("alpha")});
       },
       [](const auto& cards) {
         EXPECT_EQ(keys(cards),
                   (std::vector<std::string>{"local:zeta", remote_key("b-installed"),
                                             remote_key("alpha"), remote_key("d-orphan")}));
       }},
      {"two backends: grouped by URL text; one entry id in both gives two cards",
       [](World& w) {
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
    World w;
    c.setup(w);
    c.check(w.cards());
  }
}

TEST(InstanceCardsTest, MetadataValuesSettingsAndAccounts) {
  World w;
  w.state.settings.language = "ru-RU";
  auto& rec = w.local("forge-pack");
  const std::string key = rec.handle.text();
  auto m = meta();
  m.display_name = LocalizedString::by_locale({{"en", "Forge pack"}, {"ru", "Сборка"}});
  m.default_xmx = " 6G ";
  m.versions = {version("1.20.1", 17), version("1.20.1-forge-47.3.0")};
  OptionalModSet shaders{"shaders", LocalizedString::by_locale({{"en", "Shaders"}}), false, {}};
  OptionalModSet maps{"maps", LocalizedString::plain(""), true, {}};
  m.mod_sync.optional_sets = {shaders, maps};
  m.auth_backend = AuthProviderConfig::ely_by("client", "secret");
  w.write_meta("forge-pack", m);
  InstanceUserSettings s;
  s.optional_mod_sets["shaders"] = true;
  s.jvm_opts = "-XX:+UseZGC";
  s.jvm_gc_opts = JvmGcPreset::Zgc;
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
  w.state.ops[key].launch_after_install = false;
  w.running(key, RunningOpKind::Install, share_list<TaskEntry>({TaskEntry{}}));
  cards = w.cards();
  EXPECT_EQ(cards[0].memory_mb, 3000u);
  EXPECT_EQ(cards[0].status.kind, InstanceStatusKind::Installing);
  EXPECT_EQ(cards[0].status.tasks->size(), 1u);
  EXPECT_EQ(cards[0].launch_after_install, false);
  w.running(key, RunningOpKind::Launch, share_list<TaskEntry>({}));
  EXPECT_FALSE(w.cards()[0].launch_after_install);

  // An edit of meta.json shows at the next build.
  m.versions = {version("1.20.4", 21), version("neoforge-20.4.237")};
  m.default_xmx.reset();
  w.write_meta("forge-pack", m);
  cards = w.cards();
  EXPECT_EQ(cards[0].java_version, "21");
  EXPECT_EQ(*cards[0].loader, "NeoForge");
  EXPECT_FALSE(cards[0].default_memory_mb);
}

TEST(InstanceCardsTest, ChooseCardAccount) {
  auto ms = AuthProviderConfig::microsoft();
  auto tg = AuthProviderConfig::telegram("https://tg.example");
  auto summary = [](std::string name, AuthProviderConfig p) {
    AccountSummary a;
    a.provider_id = uuid("p-" + std::string(p.tag()));
    a.name = std::move(name);
    a.provider = std::move(p);
    return a;
  };
  const std::vector<AccountSummary> accounts = {summary("A", tg), summary("B", ms),
                                                summary("C", ms)};
  auto ref = [&](size_t i) { return AccountRef{accounts[i].provider_id, accounts[i].name}; };
  struct Case {
    const char* name;
    std::optional<AuthProviderConfig> required;
    std::optional<AccountRef> selected, override_;
    const AccountSummary* want;
  };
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
  EXPECT_EQ(choose_card_account(std::nullopt, std::nullopt, std::nullopt, {}), nullptr);
}

TEST(LocalScanTest, LoaderNames) {
  struct Case {
    std::vector<std::string> ids;
    std::optional<std::string> loader;
  };
  const Case cases[] = {
      {{"1.20.1"}, std::nullopt},
      {{"1.20.1", "fabric-loader-0.15.11-1.20.1"}, "Fabric"},
      {{"1.20.4", "neoforge-20.4.237"}, "NeoForge"},
      {{"1.20.1", "1.20.1-forge-47.3.0"}, "Forge"},
      {{"1.20.1", "forge-47.3.0"}, std::nullopt},
      {{"1.20.1", "Fabric-Loader-0.15.11"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<VersionMetadata> versions;
    for (const auto& id : c.ids) versions.push_back(version(id));
    EXPECT_EQ(loader_name_of_versions(versions), c.loader) << ::testing::PrintToString(c.ids);
    auto m = meta();
    m.versions = versions;
    auto s = summarize_instance_metadata(m);
    EXPECT_EQ(s.game_version.has_value(), !c.ids.empty());
    EXPECT_EQ(s.java_version, "8");  // no record names a Java version
  }
}

TEST(LocalScanTest, BadFilesGiveDefaultsWithTheirWarnings) {
  World w;
  w.local("badmeta");
  write_text(instance_meta_path(instance_dir(w.state.data_dir, "badmeta")), "{not json");
  InstanceUserSettings s;
  s.xmx_mb = 2048;
  w.write_settings("badmeta", s);
  w.local("dirsettings");
  w.write_meta("dirsettings", meta());
  fs::create_directories(instance_settings_path(instance_dir(w.state.data_dir, "dirsettings")));
  w.local("badsettings");
  write_text(instance_settings_path(instance_dir(w.state.data_dir, "badsettings")), "[1,2");
  w.local("nosettings");

  LogCapture logs;
  auto scan = scan_local_instances(w.state, nullptr);
  EXPECT_EQ(scan.summaries.count("local:badmeta"), 0u);
  EXPECT_EQ(scan.summaries.count("local:dirsettings"), 1u);
  EXPECT_EQ(scan.settings.size(), 4u);
  // The settings of an instance with a bad meta.json are still read.
  EXPECT_EQ(scan.settings.at("local:badmeta")->xmx_mb, 2048u);
  EXPECT_FALSE(scan.settings.at("local:dirsettings")->xmx_mb);
  std::vector<std::string> lines;
  for (const auto& r : logs.records()) {
    if (r.level <= LogLevel::Warn) lines.push_back(r.message);
  }
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  auto path = [&](const char* id) {
    return path_display(instance_settings_path(instance_dir(w.state.data_dir, id)));
  };
  EXPECT_TRUE(
      lines[0].starts_with("Failed to read instance settings " + path("dirsettings") + ": "))
      << lines[0];
  EXPECT_TRUE(
      lines[1].starts_with("Failed to parse instance settings " + path("badsettings") + ": "))
      << lines[1];
}

TEST(LocalScanTest, TheCacheKeepsSummariesUntilAFileChanges) {
  World w;
  for (const char* id : {"a", "b", "c"}) {
    w.local(id);
    auto m = meta();
    m.display_name = LocalizedString::plain(std::string("name ") + id);
    w.write_meta(id, m);
  }
  InstanceScanCache cache;
  auto first = scan_local_instances(w.state, &cache);
  ASSERT_EQ(first.summaries.size(), 3u);
  EXPECT_EQ(cache.size(), 3u);
  auto again = scan_local_instances(w.state, &cache);
  EXPECT_EQ(again.summaries.at("local:a"), first.summaries.at("local:a"));  // not parsed again

  // Replaced (a new file), broken and removed files are all seen.
  auto m = meta();
  m.display_name = LocalizedString::plain("renamed");
  w.write_meta("a", m);
  write_text(instance_meta_path(instance_dir(w.state.data_dir, "b")), "{");
  fs::remove(instance_meta_path(instance_dir(w.state.data_dir, "c")));
  auto later = scan_local_instances(w.state, &cache);
  ASSERT_EQ(later.summaries.count("local:a"), 1u);
  EXPECT_EQ(*later.summaries.at("local:a")->display_name->as_plain(), "renamed");
  EXPECT_EQ(later.summaries.count("local:b"), 0u);
  EXPECT_EQ(later.summaries.count("local:c"), 0u);
  EXPECT_EQ(cache.size(), 2u);
}

// Each step changes the settings file (or not) and scans with the cache;
// a scan without a cache over the same files must give the same view and
// the same warnings, so a stale cache entry shows as a difference.
TEST(LocalScanTest, CachedSettingsViewsFollowEveryChangeOfTheFile) {
  World w;
  w.local("pack");
  w.local("other");
  InstanceUserSettings other;
  other.jvm_opts = "-Xss2m";
  w.write_settings("other", other);
  const auto path = instance_settings_path(instance_dir(w.state.data_dir, "pack"));
  auto settings_with = [&](uint64_t xmx) {
    InstanceUserSettings s;
    s.xmx_mb = xmx;
    return write_instance_user_settings(s);
  };
  auto replace = [&](std::string_view text) {
    auto tmp = path;
    tmp += ".new";
    write_text(tmp, text);
    fs::rename(tmp, path);
  };
  struct Step {
    std::string name;
    std::function<void()> change;
    std::optional<uint64_t> xmx;
    bool parse_warning;
  };
  const std::vector<Step> steps = {
      {"first read", [&] { write_text(path, settings_with(1024)); }, 1024, false},
      {"unchanged", [] {}, 1024, false},
      // In place, so the inode stays; a longer file.
      {"edited", [&] { write_text(path, settings_with(20480)); }, 20480, false},
      // A new file of the same size.
      {"replaced", [&] { replace(settings_with(40960)); }, 40960, false},
      {"broken", [&] { replace(R"({"xmx_mb": 4)"); }, std::nullopt, true},
      {"still broken", [] {}, std::nullopt, true},
      {"fixed", [&] { replace(settings_with(512)); }, 512, false},
      {"deleted", [&] { fs::remove(path); }, std::nullopt, false},
  };
  auto warnings = [](const LogCapture& logs) {
    std::vector<std::string> out;
    for (const auto& r : logs.records()) {
      if (r.level <= LogLevel::Warn) out.push_back(r.message);
    }
    return out;
  };
  InstanceScanCache cache;
  std::shared_ptr<const InstanceSettingsView> other_view;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    LogCapture cached_logs;
    auto cached = scan_local_instances(w.state, &cache);
    auto cached_warnings = warnings(cached_logs);
    LogCapture fresh_logs;
    auto fresh = scan_local_instances(w.state, nullptr);
    auto fresh_warnings = warnings(fresh_logs);

    EXPECT_EQ(cached.settings.at("local:pack")->xmx_mb, step.xmx);
    EXPECT_EQ(fresh.settings.at("local:pack")->xmx_mb, step.xmx);
    EXPECT_EQ(cached_warnings, fresh_warnings);
    ASSERT_EQ(cached_warnings.size(), step.parse_warning ? 1u : 0u);
    if (step.parse_warning) {
      EXPECT_TRUE(cached_warnings[0].starts_with("Failed to parse instance settings " +
                                                 path_display(path) + ": "))
          << cached_warnings[0];
    }
    // The untouched file is parsed once and shared from then on.
    const auto& view = cached.settings.at("local:other");
    EXPECT_EQ(*view->jvm_opts, "-Xss2m");
    if (other_view) {
      EXPECT_EQ(view, other_view);
    }
    other_view = view;
  }
  // Only the file that is left is kept.
  EXPECT_EQ(cache.size(), 1u);
}

// The launcher's own write of a settings file is never hidden by what the
// cache holds, even when the new file could look like an older one.
TEST(LocalScanTest, OwnSettingsWritesDropTheCachedView) {
  World w;
  w.local("pack");
  w.state.scan_cache = std::make_shared<InstanceScanCache>();
  InstanceUserSettings s;
  s.xmx_mb = 1024;
  w.write_settings("pack", s);
  ASSERT_EQ(find(w.cards(), "local:pack")->memory_mb, 1024u);
  ASSERT_EQ(w.state.scan_cache->size(), 1u);
  s.xmx_mb = 2048;
  ASSERT_TRUE(block_on(save_instance_settings(w.state, "pack", s)));
  EXPECT_EQ(w.state.scan_cache->size(), 0u);
  EXPECT_EQ(find(w.cards(), "local:pack")->memory_mb, 2048u);
}

}  // namespace
}  // namespace korvel
