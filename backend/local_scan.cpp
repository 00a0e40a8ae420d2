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
// Below this many records per thread, a thread of its own costs more than
// the stat and the settings read it takes over.
constexpr size_t kRecordsPerThread = 64;

SharedText share_optional(std::optional<std::string> text) {
  return text ? share_text(std::move(*text)) : SharedText{};
}

// What the scan finds for one record.
struct RecordScan {
  std::string meta_path;
  std::optional<platform::FileIdentity> meta_identity;
  std::optional<InstanceScanCache::Entry> meta;
  InstanceSettingsView settings;
  // A warning about the settings file, logged in storage order.
  std::optional<std::string> warning;
};

std::shared_ptr<const InstanceMetaSummary> summary_of(const platform::File& file) {
  auto bytes = platform::read_all(file);
  if (!bytes) return nullptr;
  auto parsed = parse_instance_metadata_json(*bytes);
  if (!parsed) return nullptr;
  return std::make_shared<const InstanceMetaSummary>(summarize_instance_metadata(*parsed));
}

void scan_settings(const std::filesystem::path& path, RecordScan& out) {
  auto bytes = platform::read_file(path);
  if (!bytes) {
    if (!bytes.error().is_not_found()) {
      out.warning = fmt::format("Failed to read instance settings {}: {:#}", path_display(path),
                                general_error_from(bytes.error()));
    }
    return;
  }
  auto parsed = parse_instance_user_settings(*bytes);
  if (!parsed) {
    out.warning = fmt::format("Failed to parse instance settings {}: {:#}", path_display(path),
                              general_error_from(parsed.error()));
    return;
  }
  out.settings = settings_view(std::move(*parsed));
}

// The meta.json of one installed record as the scan first finds it: known
// to the cache, or still to be read.
void find_meta(const std::filesystem::path& dir, const InstanceScanCache* cache, RecordScan& out) {
  auto path = instance_meta_path(dir);
  auto status = platform::path_identity(path);
  if (!status) return;
  out.meta_path = path.string();
  out.meta_identity = *status;
  if (cache) out.meta = cache->find(out.meta_path, *status);
}

// Reads and parses a meta.json the cache did not know. The identity is the
// open file's, so a file replaced meanwhile is kept under its own.
void read_meta(RecordScan& r) {
  auto file = platform::open_file(r.meta_path);
  if (!file) return;
  auto identity = platform::file_identity(*file);
  if (!identity) return;
  r.meta = InstanceScanCache::Entry{*identity, summary_of(*file)};
}

// Runs `fn` for 0 .. count-1 on up to `wanted` threads (at most
// `kMaxParseThreads`) started for this call, the caller's among them: never
// behind other work on the blocking pool.
template <class F>
void run_on_threads(size_t count, size_t wanted, const F& fn) {
  size_t threads =
      std::min({wanted, kMaxParseThreads,
                static_cast<size_t>(std::max(1u, std::thread::hardware_concurrency()))});
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) fn(i);
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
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
  std::vector<RecordScan> found(records.size());
  // The small files of many instances are read on a few threads too; the
  // cache is only read meanwhile.
  run_on_threads(records.size(), records.size() / kRecordsPerThread, [&](size_t i) {
    auto dir = instance_dir(state.data_dir, records[i].id);
    if (records[i].state == LocalInstanceState::Installed) find_meta(dir, cache, found[i]);
    scan_settings(instance_settings_path(dir), found[i]);
  });
  std::vector<RecordScan*> todo;
  for (auto& r : found) {
    if (r.meta_identity && !r.meta) todo.push_back(&r);
  }
  run_on_threads(todo.size(), todo.size(), [&](size_t i) { read_meta(*todo[i]); });
  std::unordered_map<std::string, bool> seen;
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string& key = records[i].handle.text();
    RecordScan& r = found[i];
    if (r.meta) {
      if (r.meta->summary) scan.summaries.insert_or_assign(key, r.meta->summary);
      if (cache) {
        seen.emplace(r.meta_path, true);
        cache->store(r.meta_path, std::move(*r.meta));
      }
    }
    if (r.warning) log_warn(kTarget, "{}", *r.warning);
    scan.settings.insert_or_assign(key, std::move(r.settings));
  }
  if (cache) cache->keep_only(seen);
  return scan;
}

}  // namespace korvel
