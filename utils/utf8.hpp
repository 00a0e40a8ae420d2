#pragma once
// Checks and decoding of UTF-8 text.

#include <string>
#include <string_view>

namespace korvel {

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_valid_utf8(std::string_view s);

// The bytes as UTF-8 text, each maximal invalid subpart (the longest start
// of a well-formed sequence, or else one byte) replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::string utf8_lossy(std::string&& bytes);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

}  // namespace korvel
