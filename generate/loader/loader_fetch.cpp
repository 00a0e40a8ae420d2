/*
 * Each coroutine builds one URL below a base the caller supplies, sends one GET and hands the body
 * to the matching reader. The first failure ends the work, in the order transport, status, body.
 * The NeoForge metadata repeats the shared fetch steps by hand because its error type also holds
 * an XML fault.
 */
#include "generate/loader/loader_fetch.hpp"

#include "utils/http_error.hpp"
#include "utils/paths.hpp"

namespace korvel {

Task<Result<std::vector<FabricVersionMeta>, HttpError>> fetch_fabric_loader_versions(
    HttpClient client, Url fabric_meta, std::string game_version) {
  const Url url = url_join_expect(fabric_meta, percent_encode_component(game_version));
  co_return co_await fetch_decoded<std::vector<FabricVersionMeta>>(client, url,
                                                                   &parse_fabric_loader_versions);
}

Task<Result<NeoforgeMavenMetadata, NeoforgeMetadataError>> fetch_neoforge_maven_metadata(
    HttpClient client, Url neoforge_maven) {
  const Url url =
      url_join_expect(neoforge_maven, "releases/net/neoforged/neoforge/maven-metadata.xml");
  auto response = co_await client.get(url);
  if (!response) co_return Err(NeoforgeMetadataError(std::move(response.error())));
  // The response is consumed here, so later code reads only `ok`.
  auto ok = std::move(*response).error_for_status();
  if (!ok) co_return Err(NeoforgeMetadataError(std::move(ok.error())));
  auto parsed = parse_neoforge_maven_metadata(ok->body);
  if (!parsed) co_return Err(NeoforgeMetadataError(std::move(parsed.error())));
  co_return std::move(*parsed);
}

}  // namespace korvel
