#pragma once
// Checks and decoding of UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel {

// The length of the well-formed sequence at `i`, or 0 with `subpart` set to
// the length of its maximal invalid subpart (at least 1).
inline size_t utf8_sequence_at(std::string_view s, size_t i, size_t& subpart) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    subpart = 1;
    return 0;
  }
  size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    unsigned char cc = b(i + k);
    bool ok = k == 1 ? (cc >= lo && cc <= hi) : (cc & 0xC0) == 0x80;
    if (!ok) break;
  }
  if (k == len) return len;
  subpart = k;
  return 0;
}

// Decodes the code point at `i` and moves `i` past it; a malformed sequence
// gives U+FFFD and moves past its maximal invalid subpart.
inline char32_t next_code_point(std::string_view s, size_t& i) {
  size_t subpart = 0;
  size_t len = utf8_sequence_at(s, i, subpart);
  if (len == 0) {
    i += subpart;
    return 0xFFFD;
  }
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  char32_t cp = len == 1 ? b(0) : b(0) & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (b(k) & 0x3F);
  i += len;
  return cp;
}

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_valid_utf8(std::string_view s);

// The bytes as UTF-8 text, each maximal invalid subpart (the longest start
// of a well-formed sequence, or else one byte) replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::string utf8_lossy(std::string&& bytes);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

}  // namespace korvel
