/*
 * Keeps one catalog entry per backend URL and refreshes it in the background. refresh_catalog
 * marks the entry as loading and spawns fetch_catalog, which touches no state and reports through
 * the job channel. handle_catalog_fetched then applies that report, starts the cache write for a
 * new manifest and publishes the state. The landing travels beside the event, so that whoever
 * waits on the fetch is released however it ends.
 */
#include "backend/catalog.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "backend/catalog_landing.hpp"
#include "backend/publish.hpp"
#include "utils/http_error.hpp"
#include "utils/logging.hpp"

namespace korvel {
namespace {

constexpr std::string_view kCatalogTarget = "launcher_backend::catalog";
constexpr std::string_view kTarget = "launcher_backend";

// Lands from its destructor, so it also works when the coroutine frame is destroyed in mid-fetch.
// `manifest` stays null unless the fetch succeeded, and a null landing is skipped.
struct LandOnExit {
  std::shared_ptr<CatalogLanding> landing;
  std::shared_ptr<const InstanceManifest> manifest;
  ~LandOnExit() {
    if (landing) landing->land(std::move(manifest));
  }
};

}  // namespace

bool is_offline_failure(const Error& error) {
  // The cause may sit below wrapping errors, so the whole source chain is searched. A manifest
  // error around a refused connection is offline; one around a 404 matches neither test and is
  // not.
  for (const Error* e = &error; e; e = e->source()) {
    if (const auto* http = dynamic_cast<const HttpError*>(e)) {
      if (http->is_connect() || http->is_timeout()) return true;
    }
    if (const auto* io = dynamic_cast<const IoError*>(e)) {
      if (io->code() == std::errc::timed_out) return true;
    }
  }
  return false;
}

Task<void> fetch_catalog(Url url, std::shared_ptr<HttpClient> client, JobSender jobs,
                         std::shared_ptr<CatalogLanding> landing) {
  // Landed on every way out, a dropped fetch included, so no job waits on
  // it for ever.
  LandOnExit lands{std::move(landing)};
  log_info(kCatalogTarget, "Fetching backend manifest from {}", url);
  auto fetched = co_await fetch_instance_manifest(*client, url);
  CatalogFetchResult result;
  if (fetched) {
    // The count is logged before the manifest is moved from below.
    log_info(kCatalogTarget, "Fetched backend manifest from {}: {} published instances", url,
             fetched->instances.size());
    result.kind = CatalogFetchResult::Kind::Manifest;
    result.manifest = std::make_shared<const InstanceManifest>(std::move(*fetched));
    // The landing and the event share one immutable manifest. `lands` is destroyed after the send
    // below, so the report goes out before the landing is released.
    lands.manifest = result.manifest;
  } else {
    std::string details = fetched.error().debug(false);
    if (is_offline_failure(fetched.error())) {
      log_warn(kCatalogTarget, "Backend manifest at {} is offline or timed out: {}", url, details);
      result.kind = CatalogFetchResult::Kind::Offline;
    } else {
      result.kind = CatalogFetchResult::Kind::Failed;
      result.message = share_text(fetched.error().display());
      log_error(kCatalogTarget, "Failed to fetch backend manifest at {}: {}; details: {}", url,
                *result.message, details);
    }
  }
  // A loop that has ended drops the event.
  jobs.send(job_event::CatalogFetched{std::move(url), std::move(result)});
}

Task<Result<void, ManifestError>> save_cached_manifest(
    std::filesystem::path data_dir, Url url, std::shared_ptr<const InstanceManifest> manifest) {
  // The atomic writer creates `catalog_cache` when it is missing.
  co_return co_await save_instance_manifest(catalog_cache_path(data_dir, url), *manifest);
}

// Spawned detached, so a failed save ends here as a warning and the catalog in memory stays
// usable.
Task<void> catalog_cache_job(std::filesystem::path data_dir, Url url,
                             std::shared_ptr<const InstanceManifest> manifest) {
  auto saved = co_await save_cached_manifest(std::move(data_dir), url, std::move(manifest));
  if (!saved) {
    log_warn(kTarget, "Failed to save cached backend manifest for {}: {:#}", url,
             general_error_from(saved.error()));
  }
}

void refresh_catalog(BackendState& state, const Url& url, const JobSender& jobs,
                     const asio::any_io_executor& executor) {
  // An existing entry keeps its manifest and message while it loads.
  CatalogState& cat = state.catalogs[url.as_str()];
  cat.status = CatalogStatus::Loading;
  // Each refresh gets a new landing. An earlier fetch still in flight holds its own pointer and
  // lands the old one.
  cat.landing = std::make_shared<CatalogLanding>(executor);
  // Not a running operation: nothing keeps or cancels the fetch.
  asio::co_spawn(executor, fetch_catalog(url, state.http_client, jobs, cat.landing),
                 asio::detached);
}

void handle_catalog_fetched(BackendState& state, const Url& url, CatalogFetchResult result,
                            const EventSender& events, const asio::any_io_executor& executor) {
  CatalogState& cat = state.catalogs[url.as_str()];
  switch (result.kind) {
    case CatalogFetchResult::Kind::Manifest:
      // Copied here because the cache job below takes the pointer by move.
      cat.manifest = result.manifest;
      cat.status = CatalogStatus::Loaded;
      cat.message.reset();
      asio::co_spawn(executor, catalog_cache_job(state.data_dir, url, std::move(result.manifest)),
                     asio::detached);
      break;
    case CatalogFetchResult::Kind::Offline:
      // Neither this case nor Failed touches cat.manifest, so the last manifest received remains
      // available.
      cat.status = CatalogStatus::Offline;
      cat.message.reset();
      break;
    case CatalogFetchResult::Kind::Failed:
      cat.status = CatalogStatus::Failed;
      cat.message = std::move(result.message);
      break;
  }
  publish_backend_state(state, events);
}

}  // namespace korvel
