#pragma once
// The XML reader's error: its message and, when known, the 1-based line and
// column where reading stopped. Kept free of the reader's headers;
// `from_parse_result` adapts a failed `pugi::xml_parse_result`.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "utils/error.hpp"

namespace korvel {

class XmlError : public ErrorBase<XmlError> {
 public:
  explicit XmlError(std::string message) : message_(std::move(message)) {}
  XmlError(std::string message, size_t line, size_t column)
      : message_(std::move(message)), line_(line), column_(column) {}

  // `text` is the document that was read; the result's byte offset into it
  // becomes a line and column.
  template <class ParseResult>
  static XmlError from_parse_result(const ParseResult& r, std::string_view text) {
    return at_offset(r.description(), r.offset, text);
  }
  static XmlError at_offset(std::string message, std::ptrdiff_t offset, std::string_view text);

  const std::string& message() const { return message_; }
  std::optional<size_t> line() const { return line_; }
  std::optional<size_t> column() const { return column_; }

  // "{message} at line {} column {}" when the position is known.
  std::string display() const override;
  std::string debug(bool pretty) const override;

 private:
  std::string message_;
  std::optional<size_t> line_;
  std::optional<size_t> column_;
};

}  // namespace korvel
