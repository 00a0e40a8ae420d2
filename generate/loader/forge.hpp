#pragma once
// The Forge and NeoForge step of instance generation: the loader version
// resolved against the loader's published metadata, the installer run in
// its work directory, the version it installed, and the library jars it
// placed there that the version does not name.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "generate/endpoints.hpp"
#include "generate/loader/forge_errors.hpp"
#include "generate/loader/forge_installer.hpp"
#include "generate/loader/forge_loader_kind.hpp"
#include "instance/version_metadata.hpp"
#include "utils/error.hpp"
#include "utils/files.hpp"
#include "utils/http.hpp"
#include "utils/runtime.hpp"

namespace korvel {

struct ForgeStepResult {
  // The installed loader version, which inherits from the vanilla one.
  VersionMetadata version;
  // Each extra library jar to the same place below the data directory's
  // "libraries".
  std::vector<CopyTask> copy_tasks;
  // The extra library jars, below `libraries_dir`.
  std::vector<std::filesystem::path> extra_files;
  // The work directory's "libraries".
  std::filesystem::path libraries_dir;
};

// `game_dir` holds the work directories (".forge" / ".neoforge", then
// "<game>-<loader>"); `data_dir` receives the libraries and the Java
// runtime, when one must be downloaded.
Task<Result<ForgeStepResult, ForgeError>> forge_loader_step(
    HttpClient client, GenerateEndpoints endpoints, ForgeLoaderKind kind, VersionMetadata vanilla,
    std::optional<std::string> loader_version, std::filesystem::path game_dir,
    std::filesystem::path data_dir, ForgeInstallerHost host = {});

// The loader version a request resolves to (logging the error line when
// there is none).
Task<Result<std::string, LoaderMetadataError>> resolve_forge_loader_version(
    const HttpClient& client, const GenerateEndpoints& endpoints, ForgeLoaderKind kind,
    const std::string& game_version, const std::optional<std::string>& requested);

}  // namespace korvel
