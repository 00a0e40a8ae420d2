#pragma once
// The loaders' version documents: the Fabric loader list, the Forge Maven
// metadata and promotions (JSON), and the NeoForge Maven metadata (XML).
// Readers are pure functions over a response body.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "generate/loader/version_tokens.hpp"
#include "utils/error.hpp"
#include "utils/json_codec.hpp"
#include "utils/json_error.hpp"
#include "utils/xml_error.hpp"

namespace korvel {

struct FabricVersionLoader {
  std::string version;
  bool operator==(const FabricVersionLoader&) const = default;
};

// One entry of the Fabric loader list; the service lists the newest first.
struct FabricVersionMeta {
  FabricVersionLoader loader;
  bool operator==(const FabricVersionMeta&) const = default;
};

struct ForgePromotions {
  // "<game>-<label>" (label such as "recommended") -> Forge version.
  std::unordered_map<std::string, std::string> promos;
  bool operator==(const ForgePromotions&) const = default;
};

struct NeoforgeVersions {
  std::vector<std::string> version;
  bool operator==(const NeoforgeVersions&) const = default;
};
struct NeoforgeVersioning {
  NeoforgeVersions versions;
  bool operator==(const NeoforgeVersioning&) const = default;
};
struct NeoforgeMavenMetadata {
  NeoforgeVersioning versioning;
  bool operator==(const NeoforgeMavenMetadata&) const = default;
};

Result<std::vector<FabricVersionMeta>, JsonError> parse_fabric_loader_versions(
    std::string_view bytes);
Result<ForgeMavenMetadata, JsonError> parse_forge_maven_metadata(std::string_view bytes);
Result<ForgePromotions, JsonError> parse_forge_promotions(std::string_view bytes);

// Elements without a prefix match by local name, prefixed ones never; text
// is trimmed, CDATA kept as written, pieces joined; nothing after the root
// element is read. Record faults read "Custom: duplicate field `{}`" and
// "Custom: missing field `{}`", shape faults "Expected {} but got {}".
Result<NeoforgeMavenMetadata, XmlError> parse_neoforge_maven_metadata(std::string_view text);

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::FabricVersionLoader);
KORVEL_JSON_CODEC(korvel::FabricVersionMeta);
KORVEL_JSON_CODEC(korvel::ForgePromotions);
