#include "instance/mod_sync_settings.hpp"

namespace korvel {

std::string_view mod_sync_mode_tag(ModSyncMode mode) {
  return json::Codec<ModSyncMode>::tag_of(mode);
}

std::string_view resource_sync_mode_tag(ResourceSyncMode mode) {
  return json::Codec<ResourceSyncMode>::tag_of(mode);
}

}  // namespace korvel
