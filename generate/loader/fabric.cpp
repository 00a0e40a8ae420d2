/*
 * Picks a Fabric loader version for a game version and downloads the profile that describes it. A
 * requested version is used as given; otherwise the service's list is fetched first and its first
 * entry taken. Both versions have to pass the segment check before they go into the profile's
 * address, and each failure returns early as a FabricError.
 */
#include "generate/loader/fabric.hpp"

#include <fmt/format.h>

#include "generate/generator_helpers.hpp"
#include "generate/loader/loader_fetch.hpp"
#include "generate/loader/loader_metadata.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"

namespace korvel {

namespace {

constexpr std::string_view kTarget = "generate::loader::fabric";

}  // namespace

// Takes its arguments by value, so they live in the coroutine and stay valid across each co_await.
Task<Result<VersionMetadata, FabricError>> fabric_loader_step(
    HttpClient client, Url fabric_meta, std::string game_version,
    std::optional<std::string> loader_version) {
  log_info(kTarget, "Generating Fabric {}, minecraft version {}",
           loader_version ? *loader_version : std::string("<auto>"), game_version);
  if (auto safe = check_version_segment(game_version); !safe) {
    co_return Err(FabricError(std::move(safe.error())));
  }
  const std::string game_segment = percent_encode_component(game_version);

  std::string loader;
  if (loader_version) {
    loader = *loader_version;
  } else {
    auto list = co_await fetch_fabric_loader_versions(client, fabric_meta, game_version);
    if (!list) co_return Err(FabricError(std::move(list.error())));
    // Also guards front() below, which must not be called on an empty list.
    if (list->empty()) co_return Err(FabricError(FabricError::NoVersionsFound{game_version}));
    // Relies on the service listing the newest version first; nothing is sorted here.
    loader = std::move(list->front().loader.version);
    log_info(kTarget, "Loader version not specified, using latest version: {}", loader);
  }
  // Covers both origins of the version, the caller and the service's list.
  if (auto safe = check_version_segment(loader); !safe) {
    co_return Err(FabricError(std::move(safe.error())));
  }

  log_info(kTarget, "Downloading Fabric version metadata");
  // For game 1.20.1 and loader 0.15.0 this appends "1.20.1/0.15.0/profile/json" to the base.
  const Url profile_url = url_join_expect(
      fabric_meta,
      fmt::format("{}/{}/profile/json", game_segment, percent_encode_component(loader)));
  auto profile =
      co_await fetch_decoded<VersionMetadata>(client, profile_url, &parse_version_metadata_json);
  if (!profile) co_return Err(FabricError(std::move(profile.error())));
  log_info(kTarget, "Fabric \"{}\" generated", loader);
  co_return std::move(*profile);
}

}  // namespace korvel
