/*
 * Builds the debug form of the YAML writer's error.
 */
#include "utils/yaml_error.hpp"

namespace korvel {

std::string YamlWriteError::debug(bool pretty) const {
  return DebugTuple("YamlWriteError", pretty).field(message_).finish();
}

}  // namespace korvel
