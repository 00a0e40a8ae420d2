#include "utils/text.hpp"

#include <cstdint>
#include <optional>

namespace korvel {
namespace {

// One well-formed code point at `i`, with its length; none when the bytes
// there do not start one. `bad_len` gets the length of the maximal prefix
// of a well-formed sequence (at least 1).
std::optional<char32_t> decode_at(std::string_view s, size_t i, size_t& len, size_t& bad_len) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  bad_len = 1;
  if (c < 0x80) {
    len = 1;
    return c;
  }
  size_t need;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return std::nullopt;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return std::nullopt;
    uint8_t t = b(i + k);
    uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) return std::nullopt;
    cp = (cp << 6) | (t & 0x3F);
    bad_len = k + 1;
  }
  len = need + 1;
  return cp;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t len = 0, bad = 0;
    if (decode_at(bytes, i, len, bad)) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

}  // namespace korvel
