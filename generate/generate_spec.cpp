#include "generate/generate_spec.hpp"

#include "utils/text.hpp"

namespace korvel {

std::optional<std::string> normalized_loader_version(const std::optional<std::string>& requested) {
  if (!requested) return std::nullopt;
  auto trimmed = trim_white_space(*requested);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace korvel
