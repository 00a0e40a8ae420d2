#pragma once
// The handlers the backend itself provides. Each override replaces a
// default of `CommandHandlers` that only logs; the rest stay defaults until
// they are built.

#include "backend/handlers.hpp"

namespace korvel {

class BackendHandlers : public CommandHandlers {
 public:
  void refresh_catalog(LoopContext& ctx, const Url& url) override;
  void handle_catalog_fetched(LoopContext& ctx, job_event::CatalogFetched event) override;
  void spawn_game_versions_fetch(LoopContext& ctx) override;
  void spawn_loader_versions_fetch(LoopContext& ctx,
                                   const backend_command::LoadLoaderVersions& cmd) override;
};

}  // namespace korvel
