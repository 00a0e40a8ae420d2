#pragma once
// Checks of UTF-8 text.

#include <string_view>

namespace korvel {

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_valid_utf8(std::string_view s);

}  // namespace korvel
