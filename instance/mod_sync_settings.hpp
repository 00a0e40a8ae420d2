#pragma once
// How an instance's mods and resource files are brought in line with its
// metadata, and the optional mod sets the player may switch.

#include <string>
#include <string_view>
#include <vector>

#include "instance/localized_string.hpp"
#include "utils/json_codec.hpp"

namespace korvel {

enum class ModSyncMode { Delta, Mirror, MirrorFast };
std::string_view mod_sync_mode_tag(ModSyncMode mode);

enum class ResourceSyncMode { OnUpdate, Always, AlwaysFast };
std::string_view resource_sync_mode_tag(ResourceSyncMode mode);

struct OptionalModSet {
  std::string id;
  LocalizedString display_name;
  bool enabled_by_default = false;
  std::vector<std::string> mod_ids;

  bool operator==(const OptionalModSet&) const = default;
};

struct ModSyncSettings {
  ModSyncMode mode = ModSyncMode::Delta;
  std::vector<std::string> required;
  std::vector<std::string> blocked;
  std::vector<OptionalModSet> optional_sets;

  bool operator==(const ModSyncSettings&) const = default;
};

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::ModSyncMode);
KORVEL_JSON_CODEC(korvel::ResourceSyncMode);
KORVEL_JSON_CODEC(korvel::OptionalModSet);
KORVEL_JSON_CODEC(korvel::ModSyncSettings);
