/*
 * Renders a TOML error as plain text and as a debug struct, adding the position only when line and
 * column are both known.
 */
#include "utils/toml_error.hpp"

namespace korvel {

std::string TomlError::display() const {
  if (line_ && column_) return fmt::format("{} at line {} column {}", message_, *line_, *column_);
  return message_;
}

std::string TomlError::debug(bool pretty) const {
  DebugStruct s("TomlError", pretty);
  s.field("message", message_);
  if (line_ && column_) s.field("line", *line_).field("column", *column_);
  return s.finish();
}

}  // namespace korvel
