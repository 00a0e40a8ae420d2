#pragma once
// The records read from the launcher_profiles.json of a game directory.

#include <string>
#include <string_view>
#include <unordered_map>

#include "utils/error.hpp"
#include "utils/json_codec.hpp"

namespace korvel {

struct ProfileInfo {
  std::string last_version_id;

  bool operator==(const ProfileInfo&) const = default;
};

struct LauncherProfiles {
  std::unordered_map<std::string, ProfileInfo> profiles;  // profile name -> profile

  bool operator==(const LauncherProfiles&) const = default;
};

Result<LauncherProfiles, JsonError> de_launcher_profiles(std::string_view bytes);

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::ProfileInfo);
KORVEL_JSON_CODEC(korvel::LauncherProfiles);
