#pragma once
// What the instance cards read of each local instance: a summary of its
// meta.json (installed instances only) and its settings.json.

#include <cstdint>
#include <filesystem>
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
  // Every local instance, by key; shared with the scan cache.
  std::unordered_map<std::string, std::shared_ptr<const InstanceSettingsView>> settings;
};

// "Fabric", "Forge" or "NeoForge" from the last version id when there are
// at least two versions; none otherwise.
std::optional<std::string> loader_name_of_versions(const std::vector<VersionMetadata>& versions);

InstanceMetaSummary summarize_instance_metadata(const InstanceMetadata& metadata);

// What earlier scans made of each meta.json and settings.json, by the
// file's name below the instances directory ("<id>/meta.json"), each kept
// with the identity of the file it came from; a file whose identity changed
// is read again.
class InstanceScanCache {
 public:
  struct Entry {
    platform::FileIdentity identity;
    // meta.json: null when the file did not parse.
    std::shared_ptr<const InstanceMetaSummary> summary;
    // settings.json: the view it gave (the default view when it did not
    // parse), and the parse warning, logged again by every scan that uses
    // the entry.
    std::shared_ptr<const InstanceSettingsView> settings;
    std::optional<std::string> warning;
  };

  // Null unless the entry of `name` came from a file of identity `id`. Valid
  // until the next change of the cache.
  const Entry* find(const std::string& name, const platform::FileIdentity& id) const;
  bool knows(const std::string& name) const;
  void store(const std::string& name, Entry entry);
  // Marks `name` as still in use.
  void keep(const std::string& name);
  // Forgets every file neither stored nor kept since the last call.
  void drop_unused();
  // For a settings.json the launcher itself rewrote: an identity is no
  // proof against two same-sized writes within one clock tick that reuse an
  // inode.
  void forget_settings(std::string_view instance_id);
  size_t size() const { return entries_.size(); }

 private:
  struct Slot {
    Entry entry;
    uint64_t used = 0;
  };
  std::unordered_map<std::string, Slot> entries_;
  uint64_t round_ = 1;
};

// Reads both files of every local instance, or takes what the cache holds
// for a file that did not change. Never fails: a meta.json that
// cannot be read or parsed gives no summary, silently; a settings.json that
// is missing gives the default view silently, and one that cannot be read
// or parsed gives it with a warning. Files that need parsing are parsed on
// a few threads of their own while the caller waits. `cache` may be null.
LocalScan scan_local_instances(const BackendState& state, InstanceScanCache* cache);
inline LocalScan scan_local_instances(const BackendState& state) {
  return scan_local_instances(state, state.scan_cache.get());
}

}  // namespace korvel
