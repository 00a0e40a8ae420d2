#pragma once
// A signing key made for one test: no private key is ever committed.

#include <string>
#include <string_view>

namespace korvel::testing {

class Ed25519TestKey {
 public:
  // A fresh random key pair.
  Ed25519TestKey();

  // The raw 32-byte public key, and the same as 64 lower-case hex digits.
  const std::string& public_key() const { return public_key_; }
  std::string public_key_hex() const;
  // The 64-byte signature of `message`.
  std::string sign(std::string_view message) const;

 private:
  std::string private_key_;
  std::string public_key_;
};

}  // namespace korvel::testing
