#pragma once
// The TOML reader's error: its message and, when known, the 1-based line and
// column where reading stopped. Kept free of the reader's own headers so that
// error tables can hold it; `from_parse_error` adapts the reader's exception.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "utils/reader_error.hpp"

namespace korvel {

class [[nodiscard]] TomlError : public ReaderError<TomlError> {
 public:
  static constexpr std::string_view kName = "TomlError";
  using ReaderError::ReaderError;

  // From toml++'s `toml::parse_error` (or anything with its shape).
  template <class ParseError>
  static TomlError from_parse_error(const ParseError& e) {
    const auto& begin = e.source().begin;
    std::string message(std::string_view(e.description()));
    if (begin.line == 0) return TomlError(std::move(message));
    return TomlError(std::move(message), static_cast<size_t>(begin.line),
                     static_cast<size_t>(begin.column));
  }
};

}  // namespace korvel
