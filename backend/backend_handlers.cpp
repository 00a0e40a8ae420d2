#include "backend/backend_handlers.hpp"

#include "backend/catalog.hpp"
#include "backend/version_lists.hpp"

namespace korvel {

void BackendHandlers::refresh_catalog(LoopContext& ctx, const Url& url) {
  korvel::refresh_catalog(ctx.state, url, ctx.jobs, ctx.executor);
}

void BackendHandlers::handle_catalog_fetched(LoopContext& ctx, job_event::CatalogFetched event) {
  korvel::handle_catalog_fetched(ctx.state, event.url, std::move(event.result), ctx.events,
                                 ctx.executor);
}

void BackendHandlers::spawn_game_versions_fetch(LoopContext& ctx) {
  korvel::spawn_game_versions_fetch(ctx.executor, *ctx.state.http_client, ctx.events,
                                    ctx.endpoints.version_manifest);
}

void BackendHandlers::spawn_loader_versions_fetch(LoopContext& ctx,
                                                  const backend_command::LoadLoaderVersions& cmd) {
  korvel::spawn_loader_versions_fetch(ctx.executor, *ctx.state.http_client, ctx.events,
                                      ctx.endpoints, cmd.game_version, cmd.loader);
}

}  // namespace korvel
