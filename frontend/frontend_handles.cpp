/*
 * Builds the one set of entities that later copies of the handles share, and moves the caller's
 * data directory and command sender in beside them.
 */
#include "frontend/frontend_handles.hpp"

namespace korvel {

// Only the sign-in session and the toasts take anything from the options; the other seven entities
// start from their own defaults.
FrontendHandles make_frontend_handles(std::filesystem::path data_dir, CommandSender commands,
                                      const EntityOptions& options) {
  FrontendHandles h;
  h.data_dir = std::move(data_dir);
  h.instances = std::make_shared<InstanceEntries>();
  h.backends = std::make_shared<BackendList>();
  h.accounts = std::make_shared<AccountEntries>();
  h.auth = std::make_shared<AuthSession>(options.link_image);
  h.notifications = std::make_shared<NotificationEntries>(options.notification_time_scale);
  h.settings = std::make_shared<LauncherSettingsEntries>();
  h.local_create = std::make_shared<LocalCreateEntries>();
  h.update = std::make_shared<UpdateEntries>();
  h.java = std::make_shared<JavaResolveCache>();
  h.commands = std::move(commands);
  return h;
}

}  // namespace korvel
