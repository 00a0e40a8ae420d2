#include "backend/backend_handlers.hpp"

#include "backend/catalog.hpp"

namespace korvel {

void BackendHandlers::refresh_catalog(LoopContext& ctx, const Url& url) {
  korvel::refresh_catalog(ctx.state, url, ctx.jobs, ctx.executor);
}

void BackendHandlers::handle_catalog_fetched(LoopContext& ctx, job_event::CatalogFetched event) {
  korvel::handle_catalog_fetched(ctx.state, event.url, std::move(event.result), ctx.events,
                                 ctx.executor);
}

}  // namespace korvel
