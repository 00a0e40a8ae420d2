#pragma once
// Protection of sign-in tokens at rest. A random key is kept in the user's
// secret store and tokens are written encrypted with it (AES-256-GCM), as
// "korvel-protected:v1:" followed by base64 of nonce, ciphertext and tag.
// Any other text is a plain token. Without a usable key tokens stay plain
// and a warning says why. A key is only ever made when the store answers
// that none is stored: a store that cannot be asked, or a stored key that is
// not one of ours, is never replaced, since that would lose every token
// written under the old key.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "utils/platform/secret_store.hpp"

namespace korvel {

inline constexpr std::string_view kProtectedTokenPrefix = "korvel-protected:v1:";

class TokenProtector {
 public:
  // `store` may be null: no protection available.
  explicit TokenProtector(std::shared_ptr<platform::SecretStore> store);

  // The user's secret store, when the system has one (blocking).
  static std::shared_ptr<TokenProtector> for_current_user();

  bool available() const { return store_ != nullptr; }

  // The text to write for a token: protected when a key can be had, else
  // the token itself (after a warning).
  std::string protect(std::string_view token);
  // The token of a written text: a plain text as it is; a protected one
  // decrypted, or none when it cannot be (no key, another key, damaged).
  std::optional<std::string> unprotect(std::string_view stored);

  static bool is_protected(std::string_view stored) {
    return stored.starts_with(kProtectedTokenPrefix);
  }

 private:
  enum class Warning { NoStore, StoreFailed, UnusableKey, KeyRefused };

  // The key, loading it or (when `create` and none is stored) making and
  // storing a new one.
  std::optional<std::string> key(bool create);
  void warn_once(Warning which, std::string_view detail = {});

  std::shared_ptr<platform::SecretStore> store_;
  std::mutex mutex_;
  std::optional<std::string> key_;
  unsigned warned_ = 0;
};

}  // namespace korvel
