#include "instance/logging_config.hpp"

#include "utils/paths.hpp"

namespace korvel {

const LoggingConfig* client_logging_config(const std::vector<VersionMetadata>& versions) {
  for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
    if (it->logging && it->logging->client) return &*it->logging->client;
  }
  return nullptr;
}

std::optional<std::filesystem::path> logging_config_path(const std::filesystem::path& root,
                                                         const LoggingFile& file) {
  // The id names one file; a nested path is as foreign as "..".
  if (!is_safe_segment(file.id)) return std::nullopt;
  return root / "assets" / "log_configs" / file.id;
}

}  // namespace korvel
