#pragma once
// Running a Forge or NeoForge installer in a private work directory: a Java
// runtime of the game's major version (found or downloaded), the installer
// jar from the loader's Maven repository (checked against its published
// SHA-1), the installer's client install as a child process (once more
// without "--installClient" when it does not know that option), and the
// version id of the profile it registered. "forge.lock" in the work
// directory marks a finished install, so a later run only reads the profile.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "generate/endpoints.hpp"
#include "generate/loader/forge_errors.hpp"
#include "generate/loader/forge_loader_kind.hpp"
#include "generate/loader/version_tokens.hpp"
#include "utils/error.hpp"
#include "utils/http.hpp"
#include "utils/java.hpp"
#include "utils/platform/platform.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// What the run takes from the machine; the host's by default.
struct ForgeInstallerHost {
  // Where installed Java runtimes are looked for.
  JavaSearchPlaces java_places = host_java_search_places();
  // The proxy variables handed to the installer as JVM options.
  platform::EnvLookup env = platform::process_env();
  // An installer that prints nothing for this long is killed. A slow line
  // makes a long install, not a silent one: there is no limit on the whole.
  std::chrono::milliseconds silence_limit = std::chrono::minutes(10);
};

// "forge-<game>-<loader>-installer.jar" / "neoforge-<loader>-installer.jar"
// and its address in the loader's repository (`maven_root` ending in "/").
std::string forge_installer_version(ForgeLoaderKind kind, std::string_view game_version,
                                    std::string_view loader_version);
std::string forge_installer_file_name(ForgeLoaderKind kind, std::string_view installer_version);
Url forge_installer_url(ForgeLoaderKind kind, const Url& maven_root,
                        std::string_view installer_version, std::string_view file_name);

// Runs the installer in `work_dir` (created when absent) unless its marker
// is there, and gives the id of the installed profile. Runs on one work
// directory take turns; one that waited finds the marker of the first. The
// runtime, when one must be downloaded, goes below `runtimes_dir`. A run
// that is cancelled or dropped kills the installer's process group, and so
// does an installer that stays silent for the host's `silence_limit`.
Task<Result<std::string, ForgeInstallError>> run_forge_installer(
    HttpClient client, ForgeLoaderKind kind, std::string game_version, std::string loader_version,
    std::optional<uint64_t> java_major, std::filesystem::path work_dir,
    std::filesystem::path runtimes_dir, GenerateEndpoints endpoints, ForgeInstallerHost host = {});

// GET "net/minecraftforge/forge/maven-metadata.json" below `forge_files`;
// an error status, and a body that does not read, are the client's errors.
Task<Result<ForgeMavenMetadata, HttpError>> fetch_forge_maven_metadata(HttpClient client,
                                                                       Url forge_files);

}  // namespace korvel
