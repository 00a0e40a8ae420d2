#pragma once
// Small text rules shared across the tree: Unicode white space, hex digits,
// ASCII case folding and the memory-size text of instance settings.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The text with Unicode White_Space removed from both ends (or one end).
// Malformed UTF-8 is never white space.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_leading_white_space(std::string_view text);
std::string_view trim_trailing_white_space(std::string_view text);

// The value of a hex digit of either case, or -1.
constexpr int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline constexpr char kHexDigitsLower[] = "0123456789abcdef";
inline constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";

// Two lower-case hex digits per byte.
std::string hex_lower(const uint8_t* bytes, size_t size);

constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal when equal after folding ASCII letters; other bytes compare exactly.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// A memory size in MiB: digits with an optional leading "+" and an optional
// unit letter (M/m for MiB, G/g for GiB), white space around it and the
// unit trimmed. None for an absent text, anything else, or a value past
// 2^64 - 1.
std::optional<uint64_t> parse_memory_mb(std::optional<std::string_view> text);

}  // namespace korvel
