#pragma once
// A backend on loopback for the install tests and benchmarks: a manifest
// publishing one instance, its `meta.json` (real SHA-1s and sizes) and the
// game files it names (client jar, libraries, the authlib-injector jar, the
// asset index and its objects), every URL on the server so that nothing
// reaches a real host. Included by tests and benchmarks only; the members
// are compiled once in install_files_fixture.cpp, beside the install job's
// fixture that holds one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "instance/assets.hpp"
#include "instance/instance_metadata.hpp"
#include "testing/http_server.hpp"

namespace korvel {
struct CatalogState;      // backend/backend_state.hpp
struct InstanceManifest;  // instance/manifest.hpp
struct RemoteSource;      // instance/local_instance.hpp
}  // namespace korvel

namespace korvel::testing {

class InstallBackend {
 public:
  explicit InstallBackend(std::string id = "pack", std::string version = "1.20.1");
  ~InstallBackend();

  // Served files: the bytes are served at the file's URL. A record without
  // bytes names a file the caller puts in place itself (nothing is served).
  void set_client_jar(const std::string& body);
  void set_client_record(std::string sha1, uint64_t size,
                         std::optional<std::string> body = std::nullopt);
  void set_authlib_jar(const std::string& body);
  // A library of the first version, "group:artifact:version".
  void add_library(const std::string& name, const std::string& body);
  void add_library_record(const std::string& name, std::string sha1, uint64_t size,
                          std::optional<std::string> body = std::nullopt);
  void add_asset(const std::string& name, const std::string& body);
  void add_asset_record(const std::string& name, const std::string& hash, uint64_t size,
                        std::optional<std::string> body = std::nullopt);

  // Serves the asset index, `meta.json` and the manifest as they now stand.
  void publish();

  const std::string& id() const { return id_; }
  std::string manifest_url() const;
  std::string meta_path() const;
  // The catalog key of the published instance.
  std::string key() const;
  RemoteSource source() const;
  // The backend state's catalog map holding the published manifest.
  std::unordered_map<std::string, CatalogState> catalogs() const;
  // Requests for anything but the manifest and `meta.json`.
  size_t file_requests() const;

  HttpTestServer server;
  InstanceMetadata metadata;
  // As last published.
  std::string meta_bytes;
  std::string index_bytes;
  std::shared_ptr<InstanceManifest> manifest;

 private:
  Url url(std::string_view path) const;
  void serve(const std::string& path, const std::optional<std::string>& body);

  std::string id_;
  AssetsMetadata assets_;
};

}  // namespace korvel::testing
