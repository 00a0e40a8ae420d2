// The handlers whose work lives in modules of their own: Java resolution,
// catalogs, version lists, optional mod sets and the self-update.

#include "backend/backend_handlers.hpp"

#include "backend/catalog.hpp"
#include "backend/java_resolve.hpp"
#include "backend/optional_mods_handlers.hpp"
#include "backend/update.hpp"
#include "backend/version_lists.hpp"

namespace korvel {

void BackendHandlers::handle_java_resolve(LoopContext& ctx, const std::string& instance) {
  // The `korvel::` prefix is essential in these forwarders: an unqualified name finds the member
  // first, and here, with identical arguments, it would call itself without end.
  korvel::handle_java_resolve(ctx, instance);
}

void BackendHandlers::refresh_catalog(LoopContext& ctx, const Url& url) {
  korvel::refresh_catalog(ctx.state, url, ctx.jobs, ctx.executor);
}

// The event is taken by value so that its result can be moved onward instead of copied.
void BackendHandlers::handle_catalog_fetched(LoopContext& ctx, job_event::CatalogFetched event) {
  korvel::handle_catalog_fetched(ctx.state, event.url, std::move(event.result), ctx.events,
                                 ctx.executor);
}

void BackendHandlers::spawn_game_versions_fetch(LoopContext& ctx) {
  // Dereferences the client held in the state, so it must be set before a version list is
  // requested; the loader fetch below relies on the same.
  korvel::spawn_game_versions_fetch(ctx.executor, *ctx.state.http_client, ctx.events,
                                    ctx.services->endpoints.version_manifest);
}

void BackendHandlers::spawn_loader_versions_fetch(LoopContext& ctx,
                                                  const backend_command::LoadLoaderVersions& cmd) {
  korvel::spawn_loader_versions_fetch(ctx.executor, *ctx.state.http_client, ctx.events,
                                      ctx.services->endpoints, cmd.game_version, cmd.loader);
}

// `ctx` and `cmd` are held by reference across the suspension, so the caller must keep both alive
// until the task completes.
Task<void> BackendHandlers::apply_optional_mods(LoopContext& ctx,
                                                const backend_command::SetOptionalModSet& cmd) {
  co_await korvel::apply_optional_mods(ctx.state, ctx.events, cmd.instance, cmd.set_id,
                                       cmd.enabled);
}

// Takes its parts separately instead of a `LoopContext`, so it can be called where no context
// exists.
void BackendHandlers::start_self_update(const asio::any_io_executor& executor,
                                        const std::shared_ptr<HttpClient>& http,
                                        const EventSender& events) {
  korvel::start_self_update(executor, http, events, build_self_update_config(),
                            SelfUpdateServices::system());
}

Result<void, IoError> BackendHandlers::restart_launcher() { return korvel::restart_launcher(); }

std::shared_ptr<BackendHandlers> default_command_handlers() {
  // The flow members stay empty here, which selects the real job bodies.
  return std::make_shared<BackendHandlers>();
}

}  // namespace korvel
