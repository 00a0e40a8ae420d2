#include "instance/launcher_profiles.hpp"

namespace korvel {

Result<LauncherProfiles, JsonError> de_launcher_profiles(std::string_view bytes) {
  return json_read<LauncherProfiles>(bytes);
}

}  // namespace korvel
