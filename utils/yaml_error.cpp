#include "utils/yaml_error.hpp"

namespace korvel {

std::string YamlError::display() const {
  if (line_ && column_) return fmt::format("{} at line {} column {}", message_, *line_, *column_);
  return message_;
}

std::string YamlError::debug(bool pretty) const {
  DebugStruct s("YamlError", pretty);
  s.field("message", message_);
  if (line_ && column_) s.field("line", *line_).field("column", *column_);
  return s.finish();
}

std::string YamlWriteError::debug(bool pretty) const {
  return DebugTuple("YamlWriteError", pretty).field(message_).finish();
}

}  // namespace korvel
