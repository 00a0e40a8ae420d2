#pragma once
// Malformed TOML that toml++ 3.3.0 meets with a failed internal assertion
// (an abort in a debug build, undefined behaviour in an optimised one),
// beside ordinary malformed documents: every TOML reader refuses each with
// its parse error.

#include <array>
#include <string_view>

namespace korvel::testing {

// Each with what the reader meets first.
inline constexpr std::array<std::string_view, 9> kMalformedToml = {
    // A header's key expected, a line break found.
    "[\n",
    // The same in an array-of-tables header.
    "[[\n",
    // A key cannot start with "(".
    "[(",
    // A time whose hour is no digit.
    "e = 1979-05-27Tp7:32\n",
    // A closing brace where a value should be.
    "e = [1, }\n",
    // A lone "[" after valid lines.
    "a = 1\n[t]\n[\n",
    // A key with no "=": U+017F is outside the white space table, which
    // marks the code points it leaves out as unreachable.
    "\xC5\xBF\n",
    // Ordinary errors: a value missing, a key defined twice.
    "a = ",
    "a = 1\na = 2\n",
};

}  // namespace korvel::testing
