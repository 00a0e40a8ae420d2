#include "backend/local_scan.hpp"

#include <algorithm>

#include "instance/launch_arguments.hpp"
#include "utils/debug_format.hpp"
#include "utils/logging.hpp"
#include "utils/parallel_for.hpp"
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

const std::shared_ptr<const InstanceSettingsView>& default_view() {
  static const auto view = std::make_shared<const InstanceSettingsView>();
  return view;
}

// The names of an instance's files below the instances directory: plain
// strings, built for every instance on every scan.
const std::string& meta_file_name() {
  static const std::string name = instance_meta_path({}).string();
  return name;
}
const std::string& settings_file_name() {
  static const std::string name = instance_settings_path({}).string();
  return name;
}
std::string name_below(std::string_view id, const std::string& file) {
  std::string name;
  name.reserve(id.size() + 1 + file.size());
  name.append(id).append(1, '/').append(file);
  return name;
}

// The instances directory, opened once per scan so that each file's status
// costs a short lookup. When it cannot be opened, full paths are used, so
// errors come out as before.
struct InstancesDir {
  std::filesystem::path path;
  std::optional<platform::File> dir;

  Result<platform::FileIdentity, IoError> identity(const std::string& name) const {
    if (dir) return platform::identity_at(*dir, name);
    return platform::path_identity(path / name);
  }
};

// What the scan finds for one record. Hits are copied out of the cache, which
// the caller changes afterwards.
struct RecordScan {
  // Set when meta.json has an identity.
  std::string meta_name;
  std::optional<platform::FileIdentity> meta_identity;
  bool meta_hit = false;
  std::optional<InstanceScanCache::Entry> meta;
  // The settings file's name below the instances directory.
  std::string settings_name;
  bool settings_hit = false;
  // What this scan read of settings.json, for the cache.
  std::optional<InstanceScanCache::Entry> settings_read;
  std::shared_ptr<const InstanceSettingsView> settings = default_view();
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

std::string read_warning(const std::filesystem::path& path, const IoError& error) {
  return fmt::format("Failed to read instance settings {}: {:#}", path_display(path),
                     general_error_from(error));
}

// Reads and parses a settings.json the cache did not know. A file that was
// read is kept under the open file's identity, whether or not it parsed.
void read_settings(const std::filesystem::path& path, RecordScan& out) {
  auto file = platform::open_file(path);
  if (!file) {
    if (!file.error().is_not_found()) out.warning = read_warning(path, file.error());
    return;
  }
  auto identity = platform::file_identity(*file);
  auto bytes = platform::read_all(*file);
  if (!bytes) {
    out.warning = read_warning(path, bytes.error());
    return;
  }
  auto parsed = parse_instance_user_settings(*bytes);
  if (parsed) {
    out.settings = std::make_shared<const InstanceSettingsView>(settings_view(std::move(*parsed)));
  } else {
    out.warning = fmt::format("Failed to parse instance settings {}: {:#}", path_display(path),
                              general_error_from(parsed.error()));
  }
  if (identity) {
    out.settings_read = InstanceScanCache::Entry{*identity, nullptr, out.settings, out.warning};
  }
}

// A file the cache knows costs a status call, and is not opened when it did
// not change; any other is read at once.
void scan_settings(const InstancesDir& dir, const std::string& id, const InstanceScanCache* cache,
                   RecordScan& out) {
  out.settings_name = name_below(id, settings_file_name());
  if (cache && cache->knows(out.settings_name)) {
    auto identity = dir.identity(out.settings_name);
    if (!identity && identity.error().is_not_found()) return;
    const auto* hit = identity ? cache->find(out.settings_name, *identity) : nullptr;
    if (hit && hit->settings) {
      out.settings = hit->settings;
      out.warning = hit->warning;
      out.settings_hit = true;
      return;
    }
  }
  read_settings(dir.path / out.settings_name, out);
}

// The meta.json of one installed record as the scan first finds it: known
// to the cache, or still to be read.
void find_meta(const InstancesDir& dir, const std::string& id, const InstanceScanCache* cache,
               RecordScan& out) {
  auto name = name_below(id, meta_file_name());
  auto identity = dir.identity(name);
  if (!identity) return;
  out.meta_identity = *identity;
  if (cache) {
    if (const auto* hit = cache->find(name, *identity)) {
      out.meta = *hit;
      out.meta_hit = true;
    }
  }
  out.meta_name = std::move(name);
}

// Reads and parses a meta.json the cache did not know. The identity is the
// open file's, so a file replaced meanwhile is kept under its own.
void read_meta(const InstancesDir& dir, RecordScan& r) {
  auto file = platform::open_file(dir.path / r.meta_name);
  if (!file) return;
  auto identity = platform::file_identity(*file);
  if (!identity) return;
  r.meta = InstanceScanCache::Entry{*identity, summary_of(*file), nullptr, std::nullopt};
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

const InstanceScanCache::Entry* InstanceScanCache::find(const std::string& name,
                                                        const platform::FileIdentity& id) const {
  auto it = entries_.find(name);
  if (it == entries_.end() || !(it->second.entry.identity == id)) return nullptr;
  return &it->second.entry;
}

bool InstanceScanCache::knows(const std::string& name) const { return entries_.count(name) > 0; }

void InstanceScanCache::store(const std::string& name, Entry entry) {
  entries_.insert_or_assign(name, Slot{std::move(entry), round_});
}

void InstanceScanCache::keep(const std::string& name) {
  if (auto it = entries_.find(name); it != entries_.end()) it->second.used = round_;
}

void InstanceScanCache::drop_unused() {
  std::erase_if(entries_, [&](const auto& e) { return e.second.used != round_; });
  ++round_;
}

void InstanceScanCache::forget_settings(std::string_view instance_id) {
  entries_.erase(name_below(instance_id, settings_file_name()));
}

LocalScan scan_local_instances(const BackendState& state, InstanceScanCache* cache) {
  LocalScan scan;
  const auto& records = state.storage.instances;
  InstancesDir dir{instances_dir(state.data_dir), std::nullopt};
  if (auto opened = platform::open_dir(dir.path)) dir.dir = std::move(*opened);
  scan.summaries.reserve(records.size());
  scan.settings.reserve(records.size());
  std::vector<RecordScan> found(records.size());
  // The small files of many instances are read on a few threads too; the
  // cache is only read meanwhile.
  parallel_for(records.size(), std::min(kMaxParseThreads, records.size() / kRecordsPerThread),
               [&](size_t i) {
                 if (records[i].state == LocalInstanceState::Installed) {
                   find_meta(dir, records[i].id, cache, found[i]);
                 }
                 scan_settings(dir, records[i].id, cache, found[i]);
               });
  std::vector<RecordScan*> todo;
  for (auto& r : found) {
    if (r.meta_identity && !r.meta) todo.push_back(&r);
  }
  parallel_for(todo.size(), kMaxParseThreads, [&](size_t i) { read_meta(dir, *todo[i]); });
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string& key = records[i].handle.text();
    RecordScan& r = found[i];
    if (r.meta) {
      if (r.meta->summary) scan.summaries.insert_or_assign(key, r.meta->summary);
      if (cache && r.meta_hit) {
        cache->keep(r.meta_name);
      } else if (cache) {
        cache->store(r.meta_name, std::move(*r.meta));
      }
    }
    if (cache && r.settings_hit) {
      cache->keep(r.settings_name);
    } else if (cache && r.settings_read) {
      cache->store(r.settings_name, std::move(*r.settings_read));
    }
    if (r.warning) log_warn(kTarget, "{}", *r.warning);
    scan.settings.insert_or_assign(key, std::move(r.settings));
  }
  if (cache) cache->drop_unused();
  return scan;
}

}  // namespace korvel
