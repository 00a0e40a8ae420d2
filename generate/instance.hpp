#pragma once
// The instance generator: the metadata of a new instance for a game
// version and loader, built from the vendor's version manifest and the
// loader's published data, with the file work the caller still has to do.
// In publishing mode it also lists every file of every version, fills in
// content rules and mods from a source directory and points the downloads
// at the publishing base URL.

#include <filesystem>
#include <optional>
#include <vector>

#include "generate/generate_spec.hpp"
#include "generate/include_objects.hpp"
#include "generate/instance_errors.hpp"
#include "generate/loader/forge_installer.hpp"
#include "instance/game_platform.hpp"
#include "instance/mod_entry.hpp"
#include "utils/error.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// `game_dir` holds the version JSON files and the loader work directories
// (local creation passes the data directory). `natives_platform` selects
// native jars in the library tasks; none lists the main artifacts only.
// Files written before a failure (the version JSON, asset indexes) stay.
Task<Result<GeneratedInstance, GenerateError>> generate_instance(
    GenerateSpec spec, std::optional<std::vector<ModEntry>> mod_entries, GenerateLocation location,
    std::filesystem::path game_dir, std::optional<GamePlatform> natives_platform,
    ForgeInstallerHost forge_host = {});

}  // namespace korvel
