#include "backend/local_scan.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "instance/launch_arguments.hpp"
#include "utils/debug_format.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher_backend";

// More threads than this buy little: a big meta.json parses in a few
// milliseconds.
constexpr size_t kMaxParseThreads = 8;

SharedText share_optional(std::optional<std::string> text) {
  return text ? share_text(std::move(*text)) : SharedText{};
}

// One installed instance's meta.json as the scan finds it.
struct MetaFile {
  const std::string* key;
  std::string path;
  platform::File file;
  platform::FileIdentity identity;
  std::optional<InstanceScanCache::Entry> parsed;
};

InstanceScanCache::Entry read_and_summarize(const MetaFile& meta) {
  InstanceScanCache::Entry entry{meta.identity, nullptr};
  auto bytes = platform::read_all(meta.file);
  if (!bytes) return entry;
  auto parsed = parse_instance_metadata_json(*bytes);
  if (!parsed) return entry;
  entry.summary = std::make_shared<const InstanceMetaSummary>(summarize_instance_metadata(*parsed));
  return entry;
}

// Reads and parses the files in `todo` on up to `kMaxParseThreads` threads
// started for this scan: never behind other work on the blocking pool.
void parse_all(std::vector<MetaFile*>& todo) {
  size_t threads =
      std::min({todo.size(), kMaxParseThreads,
                static_cast<size_t>(std::max(1u, std::thread::hardware_concurrency()))});
  if (threads <= 1) {
    for (MetaFile* m : todo) m->parsed = read_and_summarize(*m);
    return;
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < todo.size();)
      todo[i]->parsed = read_and_summarize(*todo[i]);
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
}

InstanceSettingsView read_settings_view(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) {
    if (!bytes.error().is_not_found()) {
      log_warn(kTarget, "Failed to read instance settings {}: {:#}", path_display(path),
               general_error_from(bytes.error()));
    }
    return {};
  }
  auto parsed = parse_instance_user_settings(*bytes);
  if (!parsed) {
    log_warn(kTarget, "Failed to parse instance settings {}: {:#}", path_display(path),
             general_error_from(parsed.error()));
    return {};
  }
  return settings_view(std::move(*parsed));
}

}  // namespace

InstanceSettingsView settings_view(InstanceUserSettings s) {
  InstanceSettingsView v;
  v.xmx_mb = s.xmx_mb;
  v.selected_account = std::move(s.selected_account);
  v.account_override = std::move(s.account_override);
  v.optional_mod_sets = std::move(s.optional_mod_sets);
  v.jvm_opts = share_optional(std::move(s.jvm_opts));
  v.java_path = share_optional(std::move(s.java_path));
  v.use_native_glfw = s.use_native_glfw;
  v.jvm_gc_opts = s.jvm_gc_opts;
  return v;
}

std::optional<std::string> loader_name_of_versions(const std::vector<VersionMetadata>& versions) {
  if (versions.size() < 2) return std::nullopt;
  std::string_view id = versions.back().id;
  if (id.starts_with("fabric-loader-")) return "Fabric";
  if (id.starts_with("neoforge-")) return "NeoForge";
  if (id.find("-forge-") != std::string_view::npos) return "Forge";
  return std::nullopt;
}

InstanceMetaSummary summarize_instance_metadata(const InstanceMetadata& m) {
  InstanceMetaSummary s;
  if (m.default_xmx) s.default_memory_mb = parse_memory_mb(std::string_view(*m.default_xmx));
  s.display_name = m.display_name;
  s.optional_sets = m.mod_sync.optional_sets;
  s.java_version = java_major_version_text(m.versions);
  if (!m.versions.empty()) s.game_version = m.versions.front().id;
  s.loader = loader_name_of_versions(m.versions);
  s.auth_backend = m.auth_backend;
  return s;
}

std::optional<InstanceScanCache::Entry> InstanceScanCache::find(
    const std::string& path, const platform::FileIdentity& id) const {
  auto it = entries_.find(path);
  if (it == entries_.end() || !(it->second.identity == id)) return std::nullopt;
  return it->second;
}

void InstanceScanCache::store(const std::string& path, Entry entry) {
  entries_.insert_or_assign(path, std::move(entry));
}

void InstanceScanCache::keep_only(const std::unordered_map<std::string, bool>& paths) {
  std::erase_if(entries_, [&](const auto& e) { return paths.count(e.first) == 0; });
}

LocalScan scan_local_instances(const BackendState& state, InstanceScanCache* cache) {
  LocalScan scan;
  const auto& records = state.storage.instances;

  std::vector<MetaFile> metas;
  metas.reserve(records.size());
  for (const auto& rec : records) {
    if (rec.state != LocalInstanceState::Installed) continue;
    auto path = instance_meta_path(instance_dir(state.data_dir, rec.id));
    auto file = platform::open_file(path);
    if (!file) continue;
    auto identity = platform::file_identity(*file);
    if (!identity) continue;
    MetaFile m{&rec.handle.text(), path.string(), std::move(*file), *identity, std::nullopt};
    if (cache) m.parsed = cache->find(m.path, m.identity);
    metas.push_back(std::move(m));
  }
  std::vector<MetaFile*> todo;
  for (auto& m : metas) {
    if (!m.parsed) todo.push_back(&m);
  }
  parse_all(todo);
  std::unordered_map<std::string, bool> seen;
  for (auto& m : metas) {
    if (cache) {
      cache->store(m.path, *m.parsed);
      seen.emplace(m.path, true);
    }
    if (m.parsed->summary) scan.summaries.insert_or_assign(*m.key, m.parsed->summary);
  }
  if (cache) cache->keep_only(seen);

  for (const auto& rec : records) {
    auto view = read_settings_view(instance_settings_path(instance_dir(state.data_dir, rec.id)));
    scan.settings.insert_or_assign(rec.handle.text(), std::move(view));
  }
  return scan;
}

}  // namespace korvel
