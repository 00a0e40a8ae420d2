#pragma once
// The XML reader's error: its message and, when known, the 1-based line and
// column where reading stopped. Kept free of the reader's headers;
// `from_parse_result` adapts a failed `pugi::xml_parse_result`.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "utils/reader_error.hpp"

namespace korvel {

class [[nodiscard]] XmlError : public ReaderError<XmlError> {
 public:
  static constexpr std::string_view kName = "XmlError";
  using ReaderError::ReaderError;

  // `text` is the document that was read; the result's byte offset into it
  // becomes a line and column.
  template <class ParseResult>
  static XmlError from_parse_result(const ParseResult& r, std::string_view text) {
    return at_offset(r.description(), r.offset, text);
  }
  static XmlError at_offset(std::string message, std::ptrdiff_t offset, std::string_view text);
};

}  // namespace korvel
