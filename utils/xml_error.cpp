/*
 * Turns a byte offset into a line and column by counting from the start of the text.
 */
#include "utils/xml_error.hpp"

namespace korvel {

XmlError XmlError::at_offset(std::string message, std::ptrdiff_t offset, std::string_view text) {
  if (offset < 0 || static_cast<size_t>(offset) > text.size()) return XmlError(std::move(message));
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < static_cast<size_t>(offset); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return XmlError(std::move(message), line, column);
}

}  // namespace korvel
