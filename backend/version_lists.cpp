/*
 * Fetches the version lists of the game and of its mod loaders in background coroutines and
 * reports them as backend events. A spawn function moves its arguments into a detached job; the
 * job awaits a fetcher, reduces the parsed answer to plain entries and sends the event. Failure
 * takes the same path: the event then holds an empty list plus the error as display text. Nothing
 * here is kept between jobs, so overlapping requests may finish out of order.
 */
#include "backend/version_lists.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "backend/notices.hpp"
#include "generate/loader/fabric_errors.hpp"
#include "generate/loader/forge_installer.hpp"
#include "generate/loader/loader_fetch.hpp"
#include "instance/manifest.hpp"

namespace korvel {

Task<void> fetch_game_versions(HttpClient client, EventSender events, Url manifest_url) {
  backend_event::GameVersions event;
  auto manifest = co_await fetch_vanilla_manifest(client, manifest_url);
  if (manifest) {
    event.latest_release = std::move(manifest->latest.release);
    std::vector<GameVersionEntry> versions;
    versions.reserve(manifest->versions.size());
    // The manifest is a local that nothing reads after this loop, so its strings are moved out
    // instead of copied.
    for (auto& entry : manifest->versions) {
      versions.push_back(GameVersionEntry{std::move(entry.id), std::move(entry.type)});
    }
    event.versions = share_list(std::move(versions));
  } else {
    // An empty list rather than a null one lets a receiver read `versions` without checking
    // `error` first.
    event.versions = share_list(std::vector<GameVersionEntry>{});
    event.error = share_text(manifest.error().display());
  }
  send_event(events, std::move(event));
}

namespace {

using Versions = Result<std::vector<std::string>, std::string>;

// The reference parameters must outlive every suspension here; they do because the caller awaits
// this directly and holds the arguments in its own coroutine frame.
Task<Versions> loader_versions(const HttpClient& client, const GenerateEndpoints& endpoints,
                               const std::string& game_version, LoaderKind loader) {
  switch (loader) {
    case LoaderKind::Vanilla: co_return std::vector<std::string>{};
    case LoaderKind::Fabric: {
      auto list =
          co_await fetch_fabric_loader_versions(client, endpoints.fabric_meta, game_version);
      if (!list) co_return Err(FabricError(std::move(list.error())).display());
      std::vector<std::string> out;
      out.reserve(list->size());
      for (auto& meta : *list) out.push_back(std::move(meta.loader.version));
      co_return out;
    }
    case LoaderKind::Forge: {
      auto metadata = co_await fetch_forge_maven_metadata(client, endpoints.forge_files);
      if (!metadata) {
        co_return Err(ForgeMavenMetadataFetchError(std::move(metadata.error())).display());
      }
      // A game absent from the metadata gives an empty list, not an error.
      auto it = metadata->find(game_version);
      if (it == metadata->end()) co_return std::vector<std::string>{};
      co_return forge_versions_for_game(it->second, game_version);
    }
    case LoaderKind::NeoForge: {
      auto metadata = co_await fetch_neoforge_maven_metadata(client, endpoints.neoforge_maven);
      if (!metadata) co_return Err(metadata.error().display());
      co_return neoforge_versions_for_game(metadata->versioning.versions.version, game_version);
    }
  }
  // Reached only when `loader` holds a value that no case above names.
  co_return std::vector<std::string>{};
}

}  // namespace

Task<void> fetch_loader_versions(HttpClient client, EventSender events, GenerateEndpoints endpoints,
                                 std::string game_version, LoaderKind loader) {
  auto versions = co_await loader_versions(client, endpoints, game_version, loader);
  backend_event::LoaderVersions event;
  // Moved only after the await, since `loader_versions` reads the string through a reference while
  // it runs.
  event.game_version = std::move(game_version);
  event.loader = loader;
  if (versions) {
    event.versions = share_list(std::move(*versions));
  } else {
    event.versions = share_list(std::vector<std::string>{});
    event.error = share_text(std::move(versions.error()));
  }
  send_event(events, std::move(event));
}

void spawn_game_versions_fetch(const asio::any_io_executor& ex, HttpClient client,
                               EventSender events, Url manifest_url) {
  // `detached` discards the job's completion, so the event is the only result to wait for.
  asio::co_spawn(ex,
                 fetch_game_versions(std::move(client), std::move(events), std::move(manifest_url)),
                 asio::detached);
}

void spawn_loader_versions_fetch(const asio::any_io_executor& ex, HttpClient client,
                                 EventSender events, GenerateEndpoints endpoints,
                                 std::string game_version, LoaderKind loader) {
  asio::co_spawn(ex,
                 fetch_loader_versions(std::move(client), std::move(events), std::move(endpoints),
                                       std::move(game_version), loader),
                 asio::detached);
}

}  // namespace korvel
