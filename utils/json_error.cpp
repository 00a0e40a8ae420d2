/*
 * Renders a JSON error for display and debug output; the position is added only when both line and
 * column are known, otherwise the message stands alone.
 */
#include "utils/json_error.hpp"

namespace korvel {

std::string JsonError::display() const {
  if (line_ && column_) return fmt::format("{} at line {} column {}", message_, *line_, *column_);
  return message_;
}

std::string JsonError::debug(bool pretty) const {
  DebugTuple t("Error", pretty);
  t.field(message_);
  if (line_ && column_) {
    t.raw(fmt::format("line: {}", *line_));
    t.raw(fmt::format("column: {}", *column_));
  }
  return t.finish();
}

}  // namespace korvel
