#pragma once
// The TOML reader's error: its message and, when known, the 1-based line and
// column where reading stopped. Kept free of the reader's own headers so that
// error tables can hold it; `from_parse_error` adapts the reader's exception.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "utils/error.hpp"

namespace korvel {

class TomlError : public ErrorBase<TomlError> {
 public:
  explicit TomlError(std::string message) : message_(std::move(message)) {}
  TomlError(std::string message, size_t line, size_t column)
      : message_(std::move(message)), line_(line), column_(column) {}

  // From toml++'s `toml::parse_error` (or anything with its shape).
  template <class ParseError>
  static TomlError from_parse_error(const ParseError& e) {
    const auto& begin = e.source().begin;
    std::string message(std::string_view(e.description()));
    if (begin.line == 0) return TomlError(std::move(message));
    return TomlError(std::move(message), static_cast<size_t>(begin.line),
                     static_cast<size_t>(begin.column));
  }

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
