/*
 * Maps the instance and vanilla manifests to and from JSON and moves them over the network and the
 * disk. Each Record ties JSON keys to struct members, and the codecs defined below it serve the
 * json_read, json_write, read_json and write_json calls. Both fetches go through fetch_document,
 * which makes the request and runs the parser it is given. Failures of fetch, save and load come
 * out wrapped in ManifestError, while the plain parsers return the JsonError itself.
 */
#include "instance/manifest.hpp"

#include "utils/json.hpp"
#include "utils/json_file.hpp"
#include "utils/json_url.hpp"

template <>
struct korvel::json::Record<korvel::InstanceManifestEntry> {
  using E = InstanceManifestEntry;
  static constexpr std::string_view name = "InstanceManifestEntry";
  static constexpr auto fields =
      std::tuple{json::required("id", &E::id),
                 json::defaulted("display_name", &E::display_name),
                 json::required("url", &E::url).with<json::UrlMessageOnlyCodec>(),
                 json::required("sha1", &E::sha1),
                 json::defaulted("auth_backend", &E::auth_backend),
                 json::required("required_java_version", &E::required_java_version),
                 json::defaulted("minecraft_version", &E::minecraft_version).skip_if_none(),
                 json::defaulted("loader", &E::loader).skip_if_none()};
};

template <>
struct korvel::json::Record<korvel::InstanceManifest> {
  static constexpr std::string_view name = "InstanceManifest";
  static constexpr auto fields =
      std::tuple{json::required("instances", &InstanceManifest::instances)};
};

template <>
struct korvel::json::Record<korvel::LatestVersions> {
  static constexpr std::string_view name = "LatestVersions";
  static constexpr auto fields = std::tuple{json::required("release", &LatestVersions::release),
                                            json::required("snapshot", &LatestVersions::snapshot)};
};

template <>
struct korvel::json::Record<korvel::VanillaManifestEntry> {
  using E = VanillaManifestEntry;
  static constexpr std::string_view name = "VanillaManifestEntry";
  // In an object complianceLevel may be absent or null. In the array form its place must be
  // filled, so six values are refused and seven with a closing null are read.
  static constexpr auto fields =
      std::tuple{json::required("id", &E::id),
                 json::required("type", &E::type),
                 json::required("url", &E::url).with<json::UrlMessageOnlyCodec>(),
                 json::required("time", &E::time),
                 json::required("releaseTime", &E::release_time),
                 json::required("sha1", &E::sha1),
                 json::optional("complianceLevel", &E::compliance_level)};
};

template <>
struct korvel::json::Record<korvel::VanillaVersionManifest> {
  static constexpr std::string_view name = "VanillaVersionManifest";
  static constexpr auto fields =
      std::tuple{json::required("latest", &VanillaVersionManifest::latest),
                 json::required("versions", &VanillaVersionManifest::versions)};
};

// A specialization has to be declared before the first use that would instantiate it, so keep the
// Records above the codecs.
KORVEL_JSON_DEFINE_CODEC(korvel::InstanceManifestEntry,
                         json::RecordCodec<korvel::InstanceManifestEntry>)
KORVEL_JSON_DEFINE_CODEC(korvel::InstanceManifest, json::RecordCodec<korvel::InstanceManifest>)
KORVEL_JSON_DEFINE_CODEC(korvel::LatestVersions, json::RecordCodec<korvel::LatestVersions>)
KORVEL_JSON_DEFINE_CODEC(korvel::VanillaManifestEntry,
                         json::RecordCodec<korvel::VanillaManifestEntry>)
KORVEL_JSON_DEFINE_CODEC(korvel::VanillaVersionManifest,
                         json::RecordCodec<korvel::VanillaVersionManifest>)

namespace korvel {

// Unknown keys are passed over, but a repeated known key or text after the document is an error.
Result<InstanceManifest, JsonError> parse_instance_manifest_json(std::string_view bytes) {
  return json_read<InstanceManifest>(bytes);
}

std::string ser_instance_manifest(const InstanceManifest& manifest) { return json_write(manifest); }

Result<VanillaVersionManifest, JsonError> parse_vanilla_manifest_json(std::string_view bytes) {
  return json_read<VanillaVersionManifest>(bytes);
}

namespace {

// Client and URL are taken by value: the task may run after the caller's
// arguments are gone. GET, refuse an error status, then parse the whole body; a body that does
// not parse is the client's decode error.
template <class T>
Task<Result<T, ManifestError>> fetch_document(HttpClient client, Url url,
                                              Result<T, JsonError> (*parse)(std::string_view)) {
  // The URL is passed without a move because the decode error below still needs it.
  auto response = co_await client.get(url);
  if (!response) co_return Err(ManifestError(std::move(response.error())));
  // Without this step an error page whose body happens to parse would be returned as a manifest.
  auto ok = std::move(*response).error_for_status();
  if (!ok) co_return Err(ManifestError(std::move(ok.error())));
  auto parsed = parse(ok->body);
  if (!parsed) {
    // The JSON error becomes an HTTP decode error that names the URL, so callers find a bad body
    // under the same kind as a failed request.
    co_return Err(ManifestError(http_decode_error(parsed.error(), url.as_str())));
  }
  co_return std::move(*parsed);
}

}  // namespace

Task<Result<InstanceManifest, ManifestError>> fetch_instance_manifest(const HttpClient& client,
                                                                      const Url& url) {
  // This is a plain function, not a coroutine: client and url are copied into the task's
  // parameters during the call, so the references need not outlive it.
  return fetch_document<InstanceManifest>(client, url, &parse_instance_manifest_json);
}

Task<Result<VanillaVersionManifest, ManifestError>> fetch_vanilla_manifest(const HttpClient& client,
                                                                           const Url& url) {
  return fetch_document<VanillaVersionManifest>(client, url, &parse_vanilla_manifest_json);
}

// The task owns the path but only refers to the manifest, so the caller must keep the manifest
// alive until the task has finished.
Task<Result<void, ManifestError>> save_instance_manifest(std::filesystem::path path,
                                                         const InstanceManifest& manifest) {
  auto written = co_await write_json(std::move(path), manifest);
  if (!written) co_return Err(ManifestError(std::move(written.error())));
  co_return Result<void, ManifestError>{};
}

// A missing file is an error here, not an empty manifest.
Task<Result<InstanceManifest, ManifestError>> load_instance_manifest(std::filesystem::path path) {
  auto read = co_await read_json<InstanceManifest>(std::move(path));
  if (!read) co_return Err(ManifestError(std::move(read.error())));
  co_return std::move(*read);
}

}  // namespace korvel
