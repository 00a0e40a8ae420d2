#pragma once
// A small world on loopback that holds everything the launcher reaches out
// to: a backend manifest with three instances, their metadata, the game's
// version documents, libraries, natives, asset indexes and objects, a Java
// vendor with runtime archives, the loaders' version lists, the stand-in
// loader installer, an update server and sign-in services. Every file is
// generated once into a temporary directory with its real size and SHA-1,
// and every URL points back at the one server.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "instance/auth_provider_config_value.hpp"
#include "testing/ed25519_key.hpp"
#include "testing/http_server.hpp"
#include "testing/temp_dir.hpp"
#include "utils/url_value.hpp"

// Declared only: a file that uses one of these includes its header, so the
// world's includers do not all read the runtime, the records and the fakes.
namespace korvel {
struct AuthServices;       // auth/flow.hpp
struct GenerateEndpoints;  // generate/endpoints.hpp
struct InstanceManifest;   // instance/manifest.hpp
struct InstanceMetadata;   // instance/instance_metadata.hpp
struct SelfUpdateConfig;   // backend/update.hpp
}  // namespace korvel

namespace korvel::testing {

struct ElyServer;       // testing/auth/elyby_server.hpp
struct TelegramServer;  // testing/auth/telegram_server.hpp

// The instances of the world's backend.
inline constexpr std::string_view kWorldVanilla = "vanilla";    // its client jar is the fake game
inline constexpr std::string_view kWorldFabric = "fabric";      // mods, optional set, content rules
inline constexpr std::string_view kWorldMicrosoft = "secured";  // Microsoft accounts only

// The loader versions the world's lists offer: Fabric for every game
// version, Forge for 1.20.1 and NeoForge for 1.21.4, whose installers are
// the stand-in installer (when the build made it).
inline constexpr std::string_view kWorldFabricLoader = "0.15.11";
inline constexpr std::string_view kWorldForge = "47.2.0";
inline constexpr std::string_view kWorldNeoForge = "21.4.136";

// Where the world serves the authlib-injector agent jar.
inline constexpr std::string_view kWorldAgentPath = "/files/authlib-injector-1.2.8.jar";

// What the Fabric-shaped instance puts where (paths below its game directory).
struct WorldFabricLayout {
  std::vector<std::string> mods;           // always in mods/
  std::string optional_set;                // the set's id, off by default
  std::vector<std::string> optional_mods;  // the set's jars
  std::string file_rule;                   // a single file
  std::string directory_rule;              // a directory with delete_extra
  std::vector<std::string> directory_files;
  std::string toml_config;        // edited: [general] enabled = true, `render` = 12
  std::string properties_config;  // edited: fancy=false, `max-fps`=120
  std::string java_major;         // a runtime the machine lacks: downloaded
};

struct TestWorldOptions {
  // Objects in the Fabric-shaped instance's asset index (the largest).
  size_t fabric_assets = 240;
  // When set, the asset index of the vanilla-shaped instance's game
  // version holds objects of these sizes (random bytes), to grow it to the
  // size of a real one; they are written to the served tree only, so
  // `file` does not know them.
  std::vector<uint64_t> vanilla_asset_sizes{};
  HttpTestServerOptions server{};
  uint64_t seed = 7;
  // The stand-in Forge installer sleeps this long, silent, before it
  // installs.
  uint64_t forge_installer_sleep_ms = 0;
};

class TestWorld {
 public:
  // Builds the world and starts serving it; throws when it cannot.
  explicit TestWorld(TestWorldOptions options = {});
  ~TestWorld();
  TestWorld(const TestWorld&) = delete;
  TestWorld& operator=(const TestWorld&) = delete;

  HttpTestServer& server() { return server_; }
  // "http://127.0.0.1:PORT"
  std::string base_url() const { return server_.base_url(); }
  // The backend manifest.
  std::string manifest_url() const;
  Url manifest() const;
  // The catalog key of one of the instances.
  std::string key(std::string_view id) const;

  // The game vendor's and the loaders' services, all on the world.
  GenerateEndpoints endpoints() const;
  // The same for a world served at `base` (by another process).
  static GenerateEndpoints endpoints_at(std::string_view base);
  static std::string manifest_url_at(std::string_view base);
  Url java_vendor_base() const { return server_.url_of("/"); }
  // Sign-in services on the world (Microsoft, Ely.by), no browser but the
  // world's own stand-in, which follows the Ely.by sign-in link.
  AuthServices auth_services() const;
  // The Telegram provider settings of the world's bot.
  AuthProviderConfig telegram_provider() const;
  // The update server: version `running`, which the world publishes.
  SelfUpdateConfig update_config() const;
  const Ed25519TestKey& update_key() const { return update_key_; }

  // As published.
  const InstanceManifest& instance_manifest() const;
  const InstanceMetadata& metadata(std::string_view id) const;
  const WorldFabricLayout& fabric() const { return fabric_; }
  // The objects of an asset index by its id.
  size_t asset_count(std::string_view index_id) const;
  // The bytes of a published file by its URL path ("/libraries/...").
  const std::string& file(std::string_view url_path) const;
  // The generated tree that is served.
  const std::filesystem::path& root() const { return files_.path(); }

  TelegramServer& telegram() { return *telegram_; }
  ElyServer& elyby() { return *elyby_; }

 private:
  struct Build;
  struct Published;

  TestWorldOptions options_;
  TempDir files_{"korvel-world"};
  HttpTestServer server_{options_.server};
  Ed25519TestKey update_key_;
  std::unique_ptr<TelegramServer> telegram_;
  std::unique_ptr<ElyServer> elyby_;
  // The manifest and the instances' metadata.
  std::unique_ptr<Published> published_;
  std::map<std::string, std::string, std::less<>> bytes_;
  std::map<std::string, size_t, std::less<>> asset_counts_;
  WorldFabricLayout fabric_;
};

}  // namespace korvel::testing
