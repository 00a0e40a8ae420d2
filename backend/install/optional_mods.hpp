#pragma once
// The files of one optional mod set: its jars linked from the optional mod
// store into the game directory, or removed from it.

#include <filesystem>
#include <string>
#include <string_view>

#include "instance/instance_metadata.hpp"
#include "utils/error.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// Links (or removes) the game-directory jar of each mod entry of the set
// that applies to `os_name`, in entry order; the first error ends the walk,
// and what was done before it stays. A target that would leave the game
// directory is refused before it is touched.
Task<Result<void, GeneralError>> sync_optional_mod_set(const std::filesystem::path& instance_dir,
                                                       const InstanceMetadata& metadata,
                                                       const OptionalModSet& set, bool enabled,
                                                       std::string_view os_name);

}  // namespace korvel
