#pragma once
// A backend on loopback for the install tests and benchmarks: a manifest
// publishing one instance, its `meta.json` (real SHA-1s and sizes) and the
// game files it names (client jar, libraries, the authlib-injector jar, the
// asset index and its objects), every URL on the server so that nothing
// reaches a real host. Included by tests and benchmarks only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/backend_state.hpp"
#include "instance/assets.hpp"
#include "instance/instance_metadata.hpp"
#include "instance/library_paths.hpp"
#include "instance/local_instance.hpp"
#include "instance/manifest.hpp"
#include "testing/http_server.hpp"
#include "utils/file_check.hpp"
#include "utils/paths.hpp"

namespace korvel::testing {

class InstallBackend {
 public:
  explicit InstallBackend(std::string id = "pack", std::string version = "1.20.1")
      : id_(std::move(id)) {
    VersionMetadata v;
    v.id = std::move(version);
    v.java_version = JavaVersion{17};
    metadata.versions.push_back(std::move(v));
    metadata.id = id_;
    metadata.overrides_applied = true;
    metadata.resources_url_base = url("/objects/");
    metadata.authlib_injector.name = "moe.yushi:authlibinjector:1.2.5";
    set_client_jar("client jar of " + id_);
    set_authlib_jar("authlib-injector jar");
  }

  // Served files: the bytes are served at the file's URL. A record without
  // bytes names a file the caller puts in place itself (nothing is served).
  void set_client_jar(const std::string& body) {
    set_client_record(sha1_hex_of(body), body.size(), body);
  }
  void set_client_record(std::string sha1, uint64_t size,
                         std::optional<std::string> body = std::nullopt) {
    serve("/files/client.jar", body);
    metadata.versions.front().downloads =
        Downloads{Download{std::move(sha1), url("/files/client.jar"), size}};
  }
  void set_authlib_jar(const std::string& body) {
    serve("/files/authlib.jar", body);
    LibraryDownloads downloads;
    downloads.artifact = Download{sha1_hex_of(body), url("/files/authlib.jar"), body.size()};
    metadata.authlib_injector.downloads = downloads;
  }
  // A library of the first version, "group:artifact:version".
  void add_library(const std::string& name, const std::string& body) {
    add_library_record(name, sha1_hex_of(body), body.size(), body);
  }
  void add_library_record(const std::string& name, std::string sha1, uint64_t size,
                          std::optional<std::string> body = std::nullopt) {
    std::string path = "/libraries/" + *library_relative_path(name);
    serve(path, body);
    Library lib;
    lib.name = name;
    LibraryDownloads downloads;
    downloads.artifact = Download{std::move(sha1), url(path), size};
    lib.downloads = downloads;
    metadata.versions.front().libraries.push_back(std::move(lib));
  }
  void add_asset(const std::string& name, const std::string& body) {
    add_asset_record(name, sha1_hex_of(body), body.size(), body);
  }
  void add_asset_record(const std::string& name, const std::string& hash, uint64_t size,
                        std::optional<std::string> body = std::nullopt) {
    serve("/objects/" + asset_object_url_ref(hash), body);
    assets_.objects[name] = ObjectData{hash, size};
  }

  // Serves the asset index, `meta.json` and the manifest as they now stand.
  void publish() {
    index_bytes = json_write(assets_);
    const std::string& index = index_bytes;
    server.serve_file("/files/index-5.json", index);
    metadata.versions.front().asset_index =
        AssetIndex{"5", sha1_hex_of(index), url("/files/index-5.json")};
    meta_bytes = *ser_instance_metadata(metadata);
    server.serve_file(meta_path(), meta_bytes);
    InstanceManifestEntry entry;
    entry.id = id_;
    entry.url = url(meta_path());
    entry.sha1 = sha1_hex_of(meta_bytes);
    entry.required_java_version = "17";
    manifest = std::make_shared<InstanceManifest>();
    manifest->instances.push_back(std::move(entry));
    server.serve_file("/manifest.json", json_write(*manifest));
  }

  const std::string& id() const { return id_; }
  std::string manifest_url() const { return server.url("/manifest.json"); }
  std::string meta_path() const { return "/instances/" + id_ + "/meta.json"; }
  // The catalog key of the published instance.
  std::string key() const { return remote_instance_handle(manifest_url(), id_); }
  RemoteSource source() const { return RemoteSource{url("/manifest.json"), id_}; }
  // The backend state's catalog map holding the published manifest.
  std::unordered_map<std::string, CatalogState> catalogs() const {
    CatalogState state;
    state.manifest = manifest;
    state.status = CatalogStatus::Loaded;
    return {{manifest_url(), state}};
  }
  // Requests for anything but the manifest and `meta.json`.
  size_t file_requests() const {
    return server.total_requests() - server.request_count(meta_path()) -
           server.request_count("/manifest.json");
  }

  HttpTestServer server;
  InstanceMetadata metadata;
  // As last published.
  std::string meta_bytes;
  std::string index_bytes;
  std::shared_ptr<InstanceManifest> manifest;

 private:
  Url url(std::string_view path) const { return server.url_of(path); }
  void serve(const std::string& path, const std::optional<std::string>& body) {
    if (body) server.serve_file(path, *body);
  }

  std::string id_;
  AssetsMetadata assets_;
};

}  // namespace korvel::testing
