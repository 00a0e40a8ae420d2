#pragma once
// The vendor's logging configuration of a version chain: which version's
// `logging.client` applies and where its file lies in the data directory.
// The install checks the file; the launch names it in its JVM argument.

#include <filesystem>
#include <optional>
#include <vector>

#include "instance/version_metadata.hpp"

namespace korvel {

// The client configuration of the last version of the chain that has one.
const LoggingConfig* client_logging_config(const std::vector<VersionMetadata>& versions);

// `<root>/assets/log_configs/<file id>`; none when the id is not one plain
// file name (empty, ".", "..", or holding a separator or NUL).
std::optional<std::filesystem::path> logging_config_path(const std::filesystem::path& root,
                                                         const LoggingFile& file);

}  // namespace korvel
