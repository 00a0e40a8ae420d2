#include "frontend/entity/launcher_settings_entries.hpp"

namespace korvel {

void LauncherSettingsEntries::replace(LauncherSettingsValue value) {
  value_ = std::move(value);
  published_ = true;
  emit changed();
}

}  // namespace korvel
