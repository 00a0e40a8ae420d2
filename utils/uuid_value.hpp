#pragma once
// The UUID as a plain value, for headers that only carry one (records, the
// UI's rows). Making one from text needs utils/uuid.hpp, which holds the
// parse error.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

template <class T, class E>
class Result;
class UuidError;

class Uuid {
 public:
  using Bytes = std::array<uint8_t, 16>;

  constexpr Uuid() : bytes_{} {}
  constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // A random version-4 UUID from the operating system's secure source.
  static Uuid new_v4();
  // The version-3 UUID of `name`'s bytes in `ns`.
  static Uuid new_v3(const Uuid& ns, std::string_view name);
  // 32 hex digits, hyphenated, braced or "urn:uuid:"-prefixed; either case.
  static Result<Uuid, UuidError> parse(std::string_view text);

  static const Uuid kNamespaceDns;
  static const Uuid kNamespaceUrl;

  const Bytes& bytes() const { return bytes_; }
  bool is_nil() const;
  int version() const { return bytes_[6] >> 4; }
  std::string to_string() const;  // hyphenated, lower case
  std::string display() const { return to_string(); }
  std::string debug(bool) const { return to_string(); }

  auto operator<=>(const Uuid&) const = default;

 private:
  Bytes bytes_;
};

struct UuidHash {
  size_t operator()(const Uuid& u) const noexcept;
};

}  // namespace korvel
