#pragma once
// Backend manifests (the instances a backend publishes) and the game
// vendor's version manifest, with their fetch, save and load operations.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "instance/auth_provider_config.hpp"
#include "instance/localized_string.hpp"
#include "instance/manifest_errors.hpp"
#include "utils/error.hpp"
#include "utils/http.hpp"
#include "utils/json_codec.hpp"
#include "utils/json_error.hpp"
#include "utils/runtime.hpp"
#include "utils/url.hpp"

namespace korvel {

struct InstanceManifestEntry {
  std::string id;
  std::optional<LocalizedString> display_name;
  Url url;  // the instance metadata document
  std::string sha1;
  std::optional<AuthProviderConfig> auth_backend;
  std::string required_java_version;
  std::optional<std::string> minecraft_version;
  std::optional<std::string> loader;

  bool operator==(const InstanceManifestEntry&) const = default;
};

struct InstanceManifest {
  std::vector<InstanceManifestEntry> instances;
  bool operator==(const InstanceManifest&) const = default;
};

Result<InstanceManifest, JsonError> parse_instance_manifest_json(std::string_view bytes);
std::string ser_instance_manifest(const InstanceManifest& manifest);

// GET the manifest; a status from 400 to 599 and a body that does not parse
// are `Http` errors too.
Task<Result<InstanceManifest, ManifestError>> fetch_instance_manifest(const HttpClient& client,
                                                                      const Url& url);
Task<Result<void, ManifestError>> save_instance_manifest(std::filesystem::path path,
                                                         const InstanceManifest& manifest);
Task<Result<InstanceManifest, ManifestError>> load_instance_manifest(std::filesystem::path path);

struct LatestVersions {
  std::string release;
  std::string snapshot;
  bool operator==(const LatestVersions&) const = default;
};

struct VanillaManifestEntry {
  std::string id;
  std::string type;
  Url url;
  std::string time;
  std::string release_time;
  std::string sha1;
  std::optional<uint8_t> compliance_level;
  bool operator==(const VanillaManifestEntry&) const = default;
};

struct VanillaVersionManifest {
  LatestVersions latest;
  std::vector<VanillaManifestEntry> versions;
  bool operator==(const VanillaVersionManifest&) const = default;
};

Result<VanillaVersionManifest, JsonError> parse_vanilla_manifest_json(std::string_view bytes);

// Every failure, a body that does not parse included, is `Http`.
Task<Result<VanillaVersionManifest, ManifestError>> fetch_vanilla_manifest(const HttpClient& client,
                                                                           const Url& url);

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::InstanceManifestEntry);
KORVEL_JSON_CODEC(korvel::InstanceManifest);
KORVEL_JSON_CODEC(korvel::LatestVersions);
KORVEL_JSON_CODEC(korvel::VanillaManifestEntry);
KORVEL_JSON_CODEC(korvel::VanillaVersionManifest);
