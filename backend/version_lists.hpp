#pragma once
// The create dialog's version lists: each request downloads its source
// anew and answers with exactly one event; no task list, log line or notice.

#include <asio/any_io_executor.hpp>
#include <string>

#include "bridge/commands.hpp"
#include "generate/endpoints.hpp"
#include "utils/http.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// The vendor's published game versions, in manifest order, as one
// `GameVersions` event.
Task<void> fetch_game_versions(HttpClient client, EventSender events, Url manifest_url);

// The loader versions that fit `game_version` as one `LoaderVersions` event
// echoing the request: Fabric in the service's order, Forge and NeoForge
// newest first, none for vanilla (without a request).
Task<void> fetch_loader_versions(HttpClient client, EventSender events, GenerateEndpoints endpoints,
                                 std::string game_version, LoaderKind loader);

// Start the jobs above on `ex`, detached, and return at once.
void spawn_game_versions_fetch(const asio::any_io_executor& ex, HttpClient client,
                               EventSender events, Url manifest_url = version_manifest_url());
void spawn_loader_versions_fetch(const asio::any_io_executor& ex, HttpClient client,
                                 EventSender events, GenerateEndpoints endpoints,
                                 std::string game_version, LoaderKind loader);

}  // namespace korvel
