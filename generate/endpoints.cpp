/*
 * Supplies the addresses that instance generation works from, either fixed public hosts or paths
 * below one base URL. Both builders fill the same struct, so code that receives it need not care
 * which it holds. Only the one built from a base sets a jar check, computed from the bytes
 * stand_in_agent_jar() returns.
 */
#include "generate/endpoints.hpp"

#include "instance/authlib.hpp"
#include "instance/library_paths.hpp"
#include "utils/file_check.hpp"
#include "utils/java_download.hpp"
#include "utils/paths.hpp"

namespace korvel {

const Url& version_manifest_url() {
  static const Url url =
      builtin_url("https://piston-meta.mojang.com/mc/game/version_manifest_v2.json");
  return url;
}

GenerateEndpoints GenerateEndpoints::production() {
  // The lambda runs once, on the first call, and the language makes concurrent first callers wait
  // for it. It leaves authlib_injector_check empty, so the built-in record's own hash applies.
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

std::string_view stand_in_agent_jar() { return "stand-in authlib-injector agent\n"; }

GenerateEndpoints GenerateEndpoints::served_below(const Url& base) {
  auto at = [&base](std::string_view path) { return base.with_path_appended(path); };
  const std::string_view agent = stand_in_agent_jar();
  // Hash and size come from the same bytes, so changing the agent text changes the check with it.
  return GenerateEndpoints{
      .version_manifest = at("mc/game/version_manifest_v2.json"),
      .fabric_meta = at("v2/versions/loader/"),
      .forge_files = at("forge-files/"),
      .forge_maven = at("forge-maven/"),
      .neoforge_maven = at("neoforge-maven/"),
      .asset_base = at("assets/objects/"),
      .library_base = at("libraries/"),
      .authlib_injector_jar = at("files/authlib-injector-1.2.8.jar"),
      .authlib_injector_check = JarCheck{sha1_hex_of(agent), agent.size()},
      .java_vendor = at(""),
  };
}

}  // namespace korvel
