#pragma once
// The complete description of one game instance, as a backend serves it and
// as `meta.json` in the instance directory keeps it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/auth_provider_config.hpp"
#include "instance/authlib.hpp"
#include "instance/content_rule.hpp"
#include "instance/instance_metadata_errors.hpp"
#include "instance/java_runtime.hpp"
#include "instance/localized_string.hpp"
#include "instance/mod_entry.hpp"
#include "instance/mod_sync_settings.hpp"
#include "instance/version_metadata.hpp"
#include "utils/error.hpp"
#include "utils/json_codec.hpp"
#include "utils/json_error.hpp"
#include "utils/paths.hpp"
#include "utils/runtime.hpp"
#include "utils/url.hpp"

namespace korvel {

struct InstanceMetadata {
  std::string id;
  std::optional<LocalizedString> display_name;
  std::optional<AuthProviderConfig> auth_backend;
  std::vector<ContentRule> content_rules;
  std::vector<ModEntry> mod_entries;
  ModSyncSettings mod_sync;
  ResourceSyncMode resource_sync = ResourceSyncMode::OnUpdate;
  Url resources_url_base;
  std::vector<Library> extra_forge_libs;
  Library authlib_injector;
  std::vector<JavaRuntime> java_runtimes;
  std::optional<std::string> default_xmx;
  std::vector<VersionMetadata> versions;
  bool overrides_applied = false;

  // Defined once: copying, destroying and comparing every nested record is
  // costly to compile in each file that does it.
  InstanceMetadata();
  InstanceMetadata(const InstanceMetadata&);
  InstanceMetadata(InstanceMetadata&&) noexcept;
  InstanceMetadata& operator=(const InstanceMetadata&);
  InstanceMetadata& operator=(InstanceMetadata&&) noexcept;
  ~InstanceMetadata();
  bool operator==(const InstanceMetadata&) const;
};

// Reads one whole document; only blanks may follow it.
Result<InstanceMetadata, JsonError> parse_instance_metadata_json(std::string_view bytes);
// Compact JSON, every member written, defaults spelled out.
Result<std::string, JsonError> ser_instance_metadata(const InstanceMetadata& metadata);

// `meta.json` of an instance directory. Every path the record carries comes
// from outside and is joined below the game directory with `safe_join`.
Task<Result<InstanceMetadata, InstanceMetadataError>> read_instance_metadata(
    std::filesystem::path instance_dir);
// A `meta.json` that already holds exactly the record's serialisation is
// left as it is.
Task<Result<void, InstanceMetadataError>> write_instance_metadata(
    std::filesystem::path instance_dir, const InstanceMetadata& metadata);

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::InstanceMetadata);
