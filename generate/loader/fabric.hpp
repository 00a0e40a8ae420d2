#pragma once
// The Fabric step of instance generation: the loader version (the newest
// the service lists, unless one was asked for) and its profile, a version
// that inherits from the vanilla one.

#include <optional>
#include <string>

#include "generate/loader/fabric_errors.hpp"
#include "instance/version_metadata.hpp"
#include "utils/error.hpp"
#include "utils/http.hpp"
#include "utils/runtime.hpp"
#include "utils/url.hpp"

namespace korvel {

// `fabric_meta` is the loader list base, ending in "/v2/versions/loader/".
// The versions go into the addresses as percent-encoded single segments.
Task<Result<VersionMetadata, FabricError>> fabric_loader_step(
    HttpClient client, Url fabric_meta, std::string game_version,
    std::optional<std::string> loader_version);

}  // namespace korvel
