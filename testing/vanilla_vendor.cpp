/*
 * Builds the vendor's JSON by string formatting and registers it on the test server beside the
 * files it describes. The manifest names the version document by URL and SHA-1, and that document
 * names the asset index and jars the same way, so the text is built from the innermost document
 * outwards. Strings enter the JSON unescaped, so callers must pass text that needs no escaping.
 */
#include "testing/vanilla_vendor.hpp"

#include <fmt/format.h>

#include "utils/file_check.hpp"

namespace korvel::testing {

std::string version_manifest_json(const std::vector<ListedVersion>& versions,
                                  std::string_view latest) {
  std::string entries;
  for (const auto& v : versions) {
    // The comma precedes an entry only once entries holds text, so an empty list gives
    // "versions":[].
    entries += fmt::format(
        R"({}{{"id":"{}","type":"release","url":"{}","time":"2024-01-01T00:00:00+00:00",)"
        R"("releaseTime":"2024-01-01T00:00:00+00:00","sha1":"{}","complianceLevel":1}})",
        entries.empty() ? "" : ",", v.id, v.url, v.sha1);
  }
  return fmt::format(R"({{"latest":{{"release":"{0}","snapshot":"{0}"}},"versions":[{1}]}})",
                     latest, entries);
}

VanillaVersion serve_vanilla_version(HttpTestServer& server, VanillaVersionSpec spec) {
  VanillaVersion v;
  // These members are moved from, so the code below reads them through v; only main_class and
  // minecraft_arguments are still read from spec.
  v.id = std::move(spec.id);
  v.client_jar = std::move(spec.client_jar);
  v.library_jar = std::move(spec.library_jar);
  v.object = "obj";
  v.object_hash = sha1_hex_of(v.object);
  const std::string index = fmt::format(R"({{"objects":{{"a.txt":{{"hash":"{}","size":{}}}}}}})",
                                        v.object_hash, v.object.size());
  v.version_json = fmt::format(
      R"({{"id":"{}","type":"release","mainClass":"{}","minecraftArguments":"{}",)"
      R"("assetIndex":{{"id":"s","sha1":"{}","url":"{}"}},)"
      R"("downloads":{{"client":{{"sha1":"{}","size":{},"url":"{}"}}}},)"
      R"("javaVersion":{{"majorVersion":17}},"libraries":[{{"name":"com.example:lib:1.0",)"
      R"("downloads":{{"artifact":{{"sha1":"{}","size":{},"url":"{}"}}}}}}]}})",
      v.id, spec.main_class, spec.minecraft_arguments, sha1_hex_of(index),
      server.url("/idx/s.json"), sha1_hex_of(v.client_jar), v.client_jar.size(),
      server.url("/client.jar"), sha1_hex_of(v.library_jar), v.library_jar.size(),
      server.url("/lib.jar"));
  // With latest left at its default, the manifest's release and snapshot are empty strings.
  server.serve_file(
      std::string(kVersionManifestPath),
      version_manifest_json({{v.id, server.url("/v.json"), sha1_hex_of(v.version_json)}}));
  server.serve_file("/v.json", v.version_json);
  server.serve_file("/idx/s.json", index);
  server.serve_file("/client.jar", v.client_jar);
  server.serve_file("/lib.jar", v.library_jar);
  // The object's directory is the first two hex digits of its hash: ab12... is served at
  // /res/ab/ab12...
  server.serve_file("/res/" + v.object_hash.substr(0, 2) + "/" + v.object_hash, v.object);
  v.manifest_url = server.url(kVersionManifestPath);
  v.asset_base = server.url("/res/");
  return v;
}

}  // namespace korvel::testing
