#pragma once
// The operations on a whole instance's version chain: its applicable
// libraries, its merged launch arguments and its authlib-injector jar.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "instance/game_platform.hpp"
#include "instance/instance_metadata.hpp"
#include "instance/instance_metadata_errors.hpp"
#include "instance/launch_arguments.hpp"
#include "utils/error.hpp"

namespace korvel {

// The applicable libraries of the instance's `versions`, with the built-in
// overrides applied unless `overrides_applied`.
std::vector<Library> applicable_libraries(const InstanceMetadata& metadata,
                                          const GamePlatform& platform);

// The first version's lists, then each later version's `arguments`
// appended, or everything replaced by a later legacy version's lists.
Result<Arguments, InstanceMetadataError> merge_version_arguments(
    const std::vector<VersionMetadata>& versions);

// The class path entry of the authlib-injector jar: none when the account's
// provider names no authlib-injector server (`authlib_url`, from the
// provider's configuration) or the library has downloads without a jar.
Result<std::optional<std::filesystem::path>, InstanceMetadataError> library_classpath_entry(
    const Library& library, const std::filesystem::path& base,
    const std::optional<std::string>& authlib_url);

}  // namespace korvel
