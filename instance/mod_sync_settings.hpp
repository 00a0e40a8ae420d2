#pragma once
// How an instance's mods and resource files are brought in line with its
// metadata, and the optional mod sets the player may switch.

#include <string>
#include <string_view>
#include <vector>

#include "instance/localized_string.hpp"
#include "utils/json.hpp"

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

template <>
struct korvel::json::Enum<korvel::ModSyncMode> {
  static constexpr std::string_view name = "ModSyncMode";
  static constexpr std::array<std::pair<std::string_view, ModSyncMode>, 3> values{
      {{"delta", ModSyncMode::Delta},
       {"mirror", ModSyncMode::Mirror},
       {"mirror_fast", ModSyncMode::MirrorFast}}};
};

template <>
struct korvel::json::Enum<korvel::ResourceSyncMode> {
  static constexpr std::string_view name = "ResourceSyncMode";
  static constexpr std::array<std::pair<std::string_view, ResourceSyncMode>, 3> values{
      {{"on_update", ResourceSyncMode::OnUpdate},
       {"always", ResourceSyncMode::Always},
       {"always_fast", ResourceSyncMode::AlwaysFast}}};
};

template <>
struct korvel::json::Record<korvel::OptionalModSet> {
  static constexpr std::string_view name = "OptionalModSet";
  static constexpr auto fields =
      std::tuple{json::required("id", &OptionalModSet::id),
                 json::required("display_name", &OptionalModSet::display_name),
                 json::defaulted("enabled_by_default", &OptionalModSet::enabled_by_default),
                 json::required("mod_ids", &OptionalModSet::mod_ids)};
};

template <>
struct korvel::json::Record<korvel::ModSyncSettings> {
  static constexpr std::string_view name = "ModSyncSettings";
  static constexpr auto fields =
      std::tuple{json::required("mode", &ModSyncSettings::mode),
                 json::defaulted("required", &ModSyncSettings::required),
                 json::defaulted("blocked", &ModSyncSettings::blocked),
                 json::defaulted("optional_sets", &ModSyncSettings::optional_sets)};
};
