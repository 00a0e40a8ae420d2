#pragma once
// The game vendor on loopback: its version manifest, and one game version
// of a test's own with a client jar, one library and a one-object asset
// index.

#include <string>
#include <string_view>
#include <vector>

#include "testing/http_server.hpp"

namespace korvel::testing {

inline constexpr std::string_view kVersionManifestPath = "/mc/game/version_manifest_v2.json";

// One game version as the manifest lists it.
struct ListedVersion {
  std::string id;
  std::string url;
  std::string sha1;
};

// The manifest listing `versions` in order, `latest` as the newest release
// and snapshot.
std::string version_manifest_json(const std::vector<ListedVersion>& versions,
                                  std::string_view latest = "");

struct VanillaVersionSpec {
  std::string id;
  std::string client_jar;
  std::string library_jar;
  std::string main_class = "fake.Main";
  std::string minecraft_arguments;
};

// What a served version is made of, and where generation finds it.
struct VanillaVersion {
  std::string id;
  std::string client_jar;
  std::string library_jar;
  std::string version_json;
  std::string object;
  std::string object_hash;
  std::string manifest_url;
  // The asset objects' base ("…/res/").
  std::string asset_base;
};

// Serves, on `server`, the manifest listing only the version, its document
// (Java 17, the library as "com.example:lib:1.0", asset index "s"), the
// client and library jars, and the asset object below "/res/".
VanillaVersion serve_vanilla_version(HttpTestServer& server, VanillaVersionSpec spec);

}  // namespace korvel::testing
