#pragma once
// One GET each for the loaders' version documents: an error status fails,
// and a body its reader refuses is the client's decode error (for Fabric)
// or the XML reader's error (for NeoForge).

#include <string>
#include <vector>

#include "generate/loader/forge_errors.hpp"
#include "generate/loader/loader_metadata.hpp"
#include "utils/error.hpp"
#include "utils/http.hpp"
#include "utils/http_error.hpp"
#include "utils/runtime.hpp"
#include "utils/url.hpp"

namespace korvel {

// GET `url`, refuse an error status, read the body with `parse`; a body the
// reader refuses is the client's decode error.
template <class T, class Parse>
Task<Result<T, HttpError>> fetch_decoded(const HttpClient& client, const Url& url, Parse parse) {
  auto response = co_await client.get(url);
  if (!response) co_return Err(std::move(response.error()));
  auto ok = std::move(*response).error_for_status();
  if (!ok) co_return Err(std::move(ok.error()));
  auto parsed = parse(ok->body);
  if (!parsed) co_return Err(http_decode_error(parsed.error(), url.as_str()));
  co_return std::move(*parsed);
}

// The loader list for a game version below `fabric_meta` (which ends in
// "/v2/versions/loader/"); the version is one percent-encoded segment.
Task<Result<std::vector<FabricVersionMeta>, HttpError>> fetch_fabric_loader_versions(
    HttpClient client, Url fabric_meta, std::string game_version);

// "releases/net/neoforged/neoforge/maven-metadata.xml" below the repository root.
Task<Result<NeoforgeMavenMetadata, NeoforgeMetadataError>> fetch_neoforge_maven_metadata(
    HttpClient client, Url neoforge_maven);

}  // namespace korvel
