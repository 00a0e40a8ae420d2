/*
 * Stores the published settings; `published_` lets a first value equal to the defaults be
 * announced.
 */
#include "frontend/entity/launcher_settings_entries.hpp"

namespace korvel {

void LauncherSettingsEntries::replace(LauncherSettingsValue value) {
  if (published_ && value == value_) return;
  value_ = std::move(value);
  published_ = true;
  emit changed();
}

}  // namespace korvel
