#pragma once
// One game and one JVM argument list for a version chain, and the Java major
// version the chain needs. Rules and "${name}" placeholders stay as written.

#include <string>
#include <string_view>
#include <vector>

#include "instance/version_metadata.hpp"
#include "instance/version_metadata_errors.hpp"
#include "utils/error.hpp"

namespace korvel {

// The JVM arguments that legacy versions (`minecraftArguments`) start with.
const std::vector<VariableArgument>& default_legacy_jvm_arguments();

// `minecraftArguments` cut at runs of Unicode white space.
std::vector<std::string> split_legacy_arguments(std::string_view text);

// The version's own lists: its `arguments`, else its split
// `minecraftArguments` with the default legacy JVM arguments.
Result<Arguments, VersionMetadataError> version_arguments(const VersionMetadata& version);

// The first version's `javaVersion` in decimal, or "8".
std::string java_major_version_text(const std::vector<VersionMetadata>& versions);

}  // namespace korvel
