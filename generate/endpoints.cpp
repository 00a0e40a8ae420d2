#include "generate/endpoints.hpp"

#include "instance/authlib.hpp"
#include "instance/library_paths.hpp"
#include "utils/java_download.hpp"
#include "utils/paths.hpp"

namespace korvel {

const Url& version_manifest_url() {
  static const Url url =
      builtin_url("https://piston-meta.mojang.com/mc/game/version_manifest_v2.json");
  return url;
}

GenerateEndpoints GenerateEndpoints::production() {
  static const GenerateEndpoints endpoints = [] {
    GenerateEndpoints e{
        .version_manifest = version_manifest_url(),
        .fabric_meta = builtin_url("https://meta.fabricmc.net/v2/versions/loader/"),
        .forge_files = builtin_url("https://files.minecraftforge.net/"),
        .forge_maven = builtin_url("https://maven.minecraftforge.net/"),
        .neoforge_maven = builtin_url("https://maven.neoforged.net/"),
        .asset_base = resources_base_url(),
        .library_base = library_server_base_url(),
        .authlib_injector_jar = default_authlib_injector().downloads->artifact->url,
        .java_vendor = default_java_vendor_base_url(),
    };
    return e;
  }();
  return endpoints;
}

}  // namespace korvel
