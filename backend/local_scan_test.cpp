// The local scan over small data directories: loader names, bad files and
// the caches of summaries and settings.

#include "backend/local_scan.hpp"

#include <gtest/gtest.h>

#include "backend/inline_commands.hpp"
#include "backend/instance_cards.hpp"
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
