#pragma once
// Backend catalogs: marking one as loading and fetching its manifest, the
// fetch job itself, applying what it reports, and the cached copy of the
// last manifest each backend served.

#include <filesystem>
#include <memory>

#include "backend/backend_state.hpp"
#include "instance/manifest.hpp"
#include "utils/error.hpp"

namespace korvel {

// A failure that means the backend cannot be reached now: somewhere in the
// chain, establishing the connection failed (name resolution, TCP, proxy,
// TLS handshake) or something timed out.
bool is_offline_failure(const Error& error);

// Fetches the manifest at `url` and reports one `CatalogFetched`, logging
// the outcome; lands `landing` with it however the fetch ends. Never fails.
Task<void> fetch_catalog(Url url, std::shared_ptr<HttpClient> client, JobSender jobs,
                         std::shared_ptr<CatalogLanding> landing = nullptr);

// Writes `manifest` as compact JSON to its `catalog_cache_path`, atomically.
Task<Result<void, ManifestError>> save_cached_manifest(
    std::filesystem::path data_dir, Url url, std::shared_ptr<const InstanceManifest> manifest);

// `save_cached_manifest`, with one warning when it fails.
Task<void> catalog_cache_job(std::filesystem::path data_dir, Url url,
                             std::shared_ptr<const InstanceManifest> manifest);

// Marks the catalog as loading (keeping its manifest and message) and
// spawns a fetch on `executor`, whose landing the catalog then holds.
// Publishes nothing.
void refresh_catalog(BackendState& state, const Url& url, const JobSender& jobs,
                     const asio::any_io_executor& executor);

// Applies a fetch's result; a manifest replaces the held one and is cached
// on disk by a spawned job. Publishes the state.
void handle_catalog_fetched(BackendState& state, const Url& url, CatalogFetchResult result,
                            const EventSender& events, const asio::any_io_executor& executor);

}  // namespace korvel
