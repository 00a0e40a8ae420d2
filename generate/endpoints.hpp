#pragma once
// Every remote host that instance generation talks to, in one value that
// the caller passes in: production defaults for the launcher, loopback
// addresses in tests and in a development run against the test world.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/url.hpp"

namespace korvel {

struct GenerateEndpoints {
  // The game vendor's version manifest document.
  Url version_manifest;
  // The Fabric loader list base, ending in "/v2/versions/loader/".
  Url fabric_meta;
  // Forge's files service (Maven metadata and promotions).
  Url forge_files;
  // The Forge Maven repository root (installers below "net/minecraftforge/forge/").
  Url forge_maven;
  // The NeoForge Maven repository root (installers below
  // "releases/net/neoforged/neoforge/").
  Url neoforge_maven;
  // The game vendor's asset object server.
  Url asset_base;
  // The game vendor's library server: library downloads on it are fetched
  // from the same paths below this base.
  Url library_base;
  // The authlib-injector agent jar of the built-in library record.
  Url authlib_injector_jar;
  // What the jar served there hashes to when it is not the published one
  // (a stand-in serves a jar of its own); none: the built-in record's.
  struct JarCheck {
    std::string sha1;
    uint64_t size = 0;
    bool operator==(const JarCheck&) const = default;
  };
  std::optional<JarCheck> authlib_injector_check;
  // The Java runtime vendor's package metadata service, for the runtime the
  // Forge installer needs.
  Url java_vendor;

  // The public services. Built once; each call returns a copy.
  static GenerateEndpoints production();
  // Every service below `base`, laid out as one stand-in server of them all
  // serves them (the loopback test world), with `stand_in_agent_jar()` as
  // its agent.
  static GenerateEndpoints served_below(const Url& base);

  bool operator==(const GenerateEndpoints&) const = default;
};

// The bytes a stand-in serves as the agent jar: the published jar cannot be
// served by it, and a local instance created against it must still pass
// its checks.
std::string_view stand_in_agent_jar();

// The game vendor's version manifest address, parsed once on first use.
const Url& version_manifest_url();

}  // namespace korvel
