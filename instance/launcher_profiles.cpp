/*
 * Maps LauncherProfiles and ProfileInfo to JSON and parses a whole document through
 * de_launcher_profiles, which hands back the result of json_read, error included.
 */
#include "instance/launcher_profiles.hpp"
#include "utils/json.hpp"
#include "utils/json_url.hpp"

template <>
struct korvel::json::Record<korvel::ProfileInfo> {
  static constexpr std::string_view name = "ProfileInfo";
  static constexpr auto fields =
      std::tuple{json::required("lastVersionId", &ProfileInfo::last_version_id)};
};

template <>
struct korvel::json::Record<korvel::LauncherProfiles> {
  static constexpr std::string_view name = "LauncherProfiles";
  static constexpr auto fields =
      std::tuple{json::required("profiles", &LauncherProfiles::profiles)};
};

// Both definitions come after the Record tables, since a specialization must be declared before
// its first use.
KORVEL_JSON_DEFINE_CODEC(korvel::ProfileInfo, json::RecordCodec<korvel::ProfileInfo>)
KORVEL_JSON_DEFINE_CODEC(korvel::LauncherProfiles, json::RecordCodec<korvel::LauncherProfiles>)

namespace korvel {

Result<LauncherProfiles, JsonError> de_launcher_profiles(std::string_view bytes) {
  return json_read<LauncherProfiles>(bytes);
}

}  // namespace korvel
