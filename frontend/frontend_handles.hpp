#pragma once
// Everything the UI side reads, writes or sends through: the data
// directory, the nine entities and a sender of commands. A copy shares the
// entities and holds a sender of its own; the command channel closes when
// the last copy is gone.

#include <filesystem>
#include <memory>

#include "frontend/bridge_types.hpp"
#include "frontend/entity/account_entries.hpp"
#include "frontend/entity/auth_session.hpp"
#include "frontend/entity/backend_list.hpp"
#include "frontend/entity/instance_entries.hpp"
#include "frontend/entity/java_resolve_cache.hpp"
#include "frontend/entity/launcher_settings_entries.hpp"
#include "frontend/entity/local_create_entries.hpp"
#include "frontend/entity/notification_entries.hpp"
#include "frontend/entity/update_entries.hpp"

namespace korvel {

struct FrontendHandles {
  std::filesystem::path data_dir;
  std::shared_ptr<InstanceEntries> instances;
  std::shared_ptr<BackendList> backends;
  std::shared_ptr<AccountEntries> accounts;
  std::shared_ptr<AuthSession> auth;
  std::shared_ptr<NotificationEntries> notifications;
  std::shared_ptr<LauncherSettingsEntries> settings;
  std::shared_ptr<LocalCreateEntries> local_create;
  std::shared_ptr<UpdateEntries> update;
  std::shared_ptr<JavaResolveCache> java;
  CommandSender commands;
};

struct EntityOptions {
  LinkImageFn link_image;
  double notification_time_scale = 1.0;
};

// The nine entities with their first values, made in field order.
FrontendHandles make_frontend_handles(std::filesystem::path data_dir, CommandSender commands,
                                      const EntityOptions& options = {});

}  // namespace korvel
