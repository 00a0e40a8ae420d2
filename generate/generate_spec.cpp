/*
 * Defines the special members of the generator's input and output records, and cleans up a
 * requested loader version.
 */
#include "generate/generate_spec.hpp"

#include "utils/text.hpp"

namespace korvel {

GenerateSpec::GenerateSpec() = default;
// The defaulted copies and moves go member by member, so a new field in the record needs no change
// here.
GenerateSpec::GenerateSpec(const GenerateSpec&) = default;
GenerateSpec::GenerateSpec(GenerateSpec&&) noexcept = default;
GenerateSpec& GenerateSpec::operator=(const GenerateSpec&) = default;
GenerateSpec& GenerateSpec::operator=(GenerateSpec&&) noexcept = default;
GenerateSpec::~GenerateSpec() = default;

GeneratedInstance::GeneratedInstance() = default;
GeneratedInstance::GeneratedInstance(const GeneratedInstance&) = default;
GeneratedInstance::GeneratedInstance(GeneratedInstance&&) noexcept = default;
GeneratedInstance& GeneratedInstance::operator=(const GeneratedInstance&) = default;
GeneratedInstance& GeneratedInstance::operator=(GeneratedInstance&&) noexcept = default;
GeneratedInstance::~GeneratedInstance() = default;

std::optional<std::string> normalized_loader_version(const std::optional<std::string>& requested) {
  if (!requested) return std::nullopt;
  auto trimmed = trim_white_space(*requested);
  // A blank request counts as no request: "  " gives none, while " 47.1.0 " gives "47.1.0". A
  // returned version is therefore never empty.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace korvel
