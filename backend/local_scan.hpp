#pragma once
// What the instance cards read of each local instance: a summary of its
// meta.json (installed instances only) and its settings.json.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/backend_state.hpp"
#include "instance/account_ref.hpp"
#include "instance/auth_provider_config.hpp"
#include "instance/instance_metadata.hpp"
#include "instance/instance_user_settings.hpp"
#include "instance/localized_string.hpp"
#include "instance/mod_sync_settings.hpp"
#include "utils/platform/file.hpp"

namespace korvel {

struct InstanceMetaSummary {
  std::optional<uint64_t> default_memory_mb;
  std::optional<LocalizedString> display_name;
  std::vector<OptionalModSet> optional_sets;
  std::string java_version;
  std::optional<std::string> game_version;
  std::optional<std::string> loader;
  std::optional<AuthProviderConfig> auth_backend;
};

// The per-instance settings as the cards carry them; the default view is
// what a missing or unreadable file gives.
struct InstanceSettingsView {
  std::optional<uint64_t> xmx_mb;
  std::optional<AccountRef> selected_account;
  std::optional<AccountRef> account_override;
  std::map<std::string, bool> optional_mod_sets;
  SharedText jvm_opts;
  SharedText java_path;
  std::optional<bool> use_native_glfw;
  JvmGcPreset jvm_gc_opts = JvmGcPreset::Default;
};

InstanceSettingsView settings_view(InstanceUserSettings settings);

struct LocalScan {
  // Installed instances whose meta.json was read and parsed, by key.
  std::unordered_map<std::string, std::shared_ptr<const InstanceMetaSummary>> summaries;
  // Every local instance, by key.
  std::unordered_map<std::string, InstanceSettingsView> settings;
};

// "Fabric", "Forge" or "NeoForge" from the last version id when there are
// at least two versions; none otherwise.
std::optional<std::string> loader_name_of_versions(const std::vector<VersionMetadata>& versions);

InstanceMetaSummary summarize_instance_metadata(const InstanceMetadata& metadata);

// The summaries of earlier scans, each kept with the identity of the file it
// came from; a file whose identity changed is read again.
class InstanceScanCache {
 public:
  struct Entry {
    platform::FileIdentity identity;
    // Null: the file did not parse.
    std::shared_ptr<const InstanceMetaSummary> summary;
  };

  std::optional<Entry> find(const std::string& path, const platform::FileIdentity& id) const;
  void store(const std::string& path, Entry entry);
  // Forgets every file not in `paths`.
  void keep_only(const std::unordered_map<std::string, bool>& paths);
  size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::string, Entry> entries_;
};

// Reads both files of every local instance. Never fails: a meta.json that
// cannot be read or parsed gives no summary, silently; a settings.json that
// is missing gives the default view silently, and one that cannot be read
// or parsed gives it with a warning. Files that need parsing are parsed on
// a few threads of their own while the caller waits. `cache` may be null.
LocalScan scan_local_instances(const BackendState& state, InstanceScanCache* cache);
inline LocalScan scan_local_instances(const BackendState& state) {
  return scan_local_instances(state, state.scan_cache.get());
}

}  // namespace korvel
