/*
 * Describes the sync settings types to the JSON layer as static tables and defines the codecs that
 * read and write them. An enum table pairs each tag with its value; a record table ties each key
 * to a member and says whether it must be present. The codec definitions come after the
 * specialisations they are built from. The two tag functions use the same tables, so their words
 * match the JSON.
 */
#include "instance/mod_sync_settings.hpp"
#include "utils/json.hpp"
#include "utils/json_url.hpp"

template <>
struct korvel::json::Enum<korvel::ModSyncMode> {
  static constexpr std::string_view name = "ModSyncMode";
  // The count is part of the type: a fourth pair does not compile until it is raised.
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
  // Order matters as well as the keys, since a record can also be read from an array by position:
  // ["t","T",true,[]] fills the four members in turn. Moving a line changes what such arrays mean
  // and the order of the written keys.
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

KORVEL_JSON_DEFINE_CODEC(korvel::ModSyncMode, json::EnumCodec<korvel::ModSyncMode>)
KORVEL_JSON_DEFINE_CODEC(korvel::ResourceSyncMode, json::EnumCodec<korvel::ResourceSyncMode>)
KORVEL_JSON_DEFINE_CODEC(korvel::OptionalModSet, json::RecordCodec<korvel::OptionalModSet>)
KORVEL_JSON_DEFINE_CODEC(korvel::ModSyncSettings, json::RecordCodec<korvel::ModSyncSettings>)

namespace korvel {

std::string_view mod_sync_mode_tag(ModSyncMode mode) {
  return json::EnumCodec<ModSyncMode>::tag_of(mode);
}

std::string_view resource_sync_mode_tag(ResourceSyncMode mode) {
  return json::EnumCodec<ResourceSyncMode>::tag_of(mode);
}

}  // namespace korvel
