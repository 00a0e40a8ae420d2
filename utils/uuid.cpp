/*
 * Creates, parses, prints and hashes 128-bit UUIDs as 16 bytes in the order they are written. Both
 * generators fill all the bytes first and then stamp the version and variant bits over them.
 * Parsing strips any wrapper, reduces the rest to 32 digits and only then decodes them.
 */
#include "utils/uuid.hpp"
#include "utils/text.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>

namespace korvel {
namespace {

constexpr Uuid::Bytes kDns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                              0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
constexpr Uuid::Bytes kUrl = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                              0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

}  // namespace

// Constant-initialised from the byte tables, so static initialisers elsewhere can use them
// whatever the order of start-up.
const Uuid Uuid::kNamespaceDns{kDns};
const Uuid Uuid::kNamespaceUrl{kUrl};

Uuid Uuid::new_v4() {
  Bytes b;
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    // No secure randomness means no safe identifiers: a programming or
    // platform fault, not a recoverable error.
    std::abort();
  }
  // The high half of byte 6 holds the version and the top two bits of byte 8 the variant: 0xFF
  // becomes 0x4F in the first and 0xBF in the second.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return Uuid(b);
}

Uuid Uuid::new_v3(const Uuid& ns, std::string_view name) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  // The namespace goes in before the name; another order would give every name a different UUID.
  EVP_DigestUpdate(ctx, ns.bytes_.data(), ns.bytes_.size());
  EVP_DigestUpdate(ctx, name.data(), name.size());
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  Bytes b;
  std::memcpy(b.data(), digest, 16);
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x30);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return Uuid(b);
}

Result<Uuid, UuidError> Uuid::parse(std::string_view text) {
  std::string_view s = text;
  // Only an all-lower or all-upper prefix is removed; a mixed-case one stays on and makes the text
  // fail below.
  if (s.size() >= 9 && (s.substr(0, 9) == "urn:uuid:" || s.substr(0, 9) == "URN:UUID:")) {
    s.remove_prefix(9);
  } else if (s.size() >= 2 && s.front() == '{' && s.back() == '}') {
    s = s.substr(1, s.size() - 2);
  }
  std::string hex;
  // Dropping the four hyphens leaves 32 characters, as in the simple form, so the decoding loop
  // can index without a bounds check.
  if (s.size() == 36) {
    for (size_t i = 0; i < s.size(); ++i) {
      bool dash_pos = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash_pos) {
        if (s[i] != '-') {
          return Err(UuidError(fmt::format(
              "invalid group length or character at position {}: expected `-`", i + 1)));
        }
      } else {
        hex.push_back(s[i]);
      }
    }
  } else if (s.size() == 32) {
    hex = std::string(s);
  } else {
    return Err(UuidError(fmt::format(
        "invalid length: expected length 32 for simple format or 36 for hyphenated, found {}",
        s.size())));
  }
  Bytes b;
  for (size_t i = 0; i < 16; ++i) {
    int hi = hex_digit_value(hex[2 * i]);
    int lo = hex_digit_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      char bad = hi < 0 ? hex[2 * i] : hex[2 * i + 1];
      return Err(UuidError(
          fmt::format("invalid character: expected an optional prefix of `urn:uuid:` followed by "
                      "[0-9a-fA-F-], found `{}`",
                      bad)));
    }
    b[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return Uuid(b);
}

bool Uuid::is_nil() const {
  for (auto v : bytes_) {
    if (v) return false;
  }
  return true;
}

std::string Uuid::to_string() const {
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHexDigitsLower[bytes_[i] >> 4]);
    out.push_back(kHexDigitsLower[bytes_[i] & 0x0F]);
  }
  return out;
}

size_t UuidHash::operator()(const Uuid& u) const noexcept {
  uint64_t a, b;
  std::memcpy(&a, u.bytes().data(), 8);
  std::memcpy(&b, u.bytes().data() + 8, 8);
  // Without the multiplier, every UUID with two equal halves would hash the same value, zero. The
  // halves are read in native byte order, so hashes differ between machines.
  return std::hash<uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ULL));
}

}  // namespace korvel
