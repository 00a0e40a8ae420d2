/*
 * Trims white space by decoding code points at either end, writes bytes as hex, and reads memory
 * sizes. Trimmed results are views into the caller's text, which must outlive them. The size
 * parser trims, takes off a unit letter, trims again and passes the digits to one number parser.
 */
#include "utils/text.hpp"

#include "utils/utf8.hpp"

namespace korvel {

std::string_view trim_leading_white_space(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t next = i;
    if (!is_white_space(next_code_point(text, next))) break;
    i = next;
  }
  return text.substr(i);
}

std::string_view trim_trailing_white_space(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // White space is at most three bytes long; a sequence must end exactly at `end`.
    size_t start = end - 1;
    // Steps back over continuation bytes to reach a lead byte: for U+3000 (E3 80 80) `start` moves
    // back two more bytes, and decoding from there ends at `end`.
    while (start > 0 && end - start < 3 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    size_t next = start;
    char32_t cp = next_code_point(text, next);
    if (next != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_trailing_white_space(trim_leading_white_space(text));
}

std::string hex_lower(const uint8_t* bytes, size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kHexDigitsLower[bytes[i] >> 4]);
    out.push_back(kHexDigitsLower[bytes[i] & 0x0F]);
  }
  return out;
}

namespace {

std::optional<uint64_t> parse_mib_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<uint64_t>(c - '0');
    // Checked before multiplying, so nothing wraps: after 1844674407370955161 a 5 still fits,
    // while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<uint64_t> parse_memory_mb(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view t = trim_white_space(*text);
  if (t.empty()) return std::nullopt;
  char unit = t.back();
  if (unit == 'M' || unit == 'm')
    return parse_mib_number(trim_white_space(t.substr(0, t.size() - 1)));
  if (unit == 'G' || unit == 'g') {
    // "2 G" gives 2048; a lone "G" leaves no digits and gives none.
    auto n = parse_mib_number(trim_white_space(t.substr(0, t.size() - 1)));
    if (!n || *n > UINT64_MAX / 1024) return std::nullopt;
    return *n * 1024;
  }
  return parse_mib_number(t);
}

}  // namespace korvel
