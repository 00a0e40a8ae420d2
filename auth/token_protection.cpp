/*
 * Encrypts sign-in tokens for storage and decrypts them again with one 32-byte key held in the
 * user's secret store. Writing goes from protect through key(true) and seal to base64 text behind
 * the prefix; reading goes from unprotect through key(false) and base64_decode to open. The key
 * and the warning bits are touched only under mutex_. A failed encryption falls back to the plain
 * token, while a failed decryption yields none.
 */
#include "auth/token_protection.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

#include "utils/logging.hpp"

namespace korvel {
namespace {

constexpr std::string_view kKeyName = "auth-token-key";
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Authenticated with each token but not stored in it. seal and open must feed the same bytes, so a
// change here makes tokens sealed earlier fail to open.
constexpr std::string_view kAad = "korvel auth token";

// Four characters for each started group of three bytes: a 32-byte key gives 4 * ((32 + 2) / 3) =
// 44. EVP_EncodeBlock also writes a NUL, which lands on the string's own terminator and is not
// counted in n.
std::string base64_encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(3 * (text.size() / 4), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so it is taken off here: 44 characters
  // ending in one '=' decode to 33 bytes, of which 32 are kept.
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// Frees the cipher context on every early return of seal and open. Allocation can fail, so both
// test ctx before using it.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Returns nonce, ciphertext and tag in one string: a 10-byte token gives 12 + 10 + 16 = 38 bytes.
// The key must hold 32 bytes, as OpenSSL gets only a pointer; key() hands out no other size.
std::optional<std::string> seal(const std::string& key, std::string_view plain) {
  unsigned char nonce[kNonceSize];
  // GCM needs a nonce that does not repeat under one key, so each call draws a new one.
  if (RAND_bytes(nonce, sizeof nonce) != 1) return std::nullopt;
  CipherCtx c;
  auto* k = reinterpret_cast<const unsigned char*>(key.data());
  // The nonce length has to be set after the cipher is chosen and before the nonce is passed,
  // hence the two init calls.
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, k, nonce) != 1) {
    return std::nullopt;
  }
  int len = 0;
  if (EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAad.data()),
                        static_cast<int>(kAad.size())) != 1) {
    return std::nullopt;
  }
  std::string out(reinterpret_cast<const char*>(nonce), kNonceSize);
  out.resize(kNonceSize + plain.size() + kTagSize);
  auto* dst = reinterpret_cast<unsigned char*>(out.data()) + kNonceSize;
  if (EVP_EncryptUpdate(c.ctx, dst, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1) {
    return std::nullopt;
  }
  int total = len;
  if (EVP_EncryptFinal_ex(c.ctx, dst + total, &len) != 1) return std::nullopt;
  total += len;
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, dst + total) != 1) {
    return std::nullopt;
  }
  out.resize(kNonceSize + static_cast<size_t>(total) + kTagSize);
  return out;
}

std::optional<std::string> open(const std::string& key, std::string_view sealed) {
  // An empty token seals to exactly 28 bytes; with anything shorter the subtraction for cipher_len
  // would wrap around.
  if (sealed.size() < kNonceSize + kTagSize) return std::nullopt;
  auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
  size_t cipher_len = sealed.size() - kNonceSize - kTagSize;
  CipherCtx c;
  auto* k = reinterpret_cast<const unsigned char*>(key.data());
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, k, bytes) != 1) {
    return std::nullopt;
  }
  int len = 0;
  if (EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAad.data()),
                        static_cast<int>(kAad.size())) != 1) {
    return std::nullopt;
  }
  std::string out(cipher_len, '\0');
  if (EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                        bytes + kNonceSize, static_cast<int>(cipher_len)) != 1) {
    return std::nullopt;
  }
  std::vector<unsigned char> tag(bytes + kNonceSize + cipher_len, bytes + sealed.size());
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1) {
    return std::nullopt;
  }
  int final_len = 0;
  // The tag is checked here. Until this succeeds out holds unverified text, so a wrong key or
  // altered bytes must end in none.
  if (EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &final_len) !=
      1) {
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(len + final_len));
  return out;
}

}  // namespace

TokenProtector::TokenProtector(std::shared_ptr<platform::SecretStore> store)
    : store_(std::move(store)) {}

std::shared_ptr<TokenProtector> TokenProtector::for_current_user() {
  return std::make_shared<TokenProtector>(platform::open_user_secret_store());
}

// Each warning owns one bit of warned_, NoStore 1 up to KeyRefused 8, so it is logged once per
// TokenProtector.
void TokenProtector::warn_once(Warning which, std::string_view detail) {
  const unsigned bit = 1u << static_cast<unsigned>(which);
  if (warned_ & bit) return;
  warned_ |= bit;
  switch (which) {
    case Warning::NoStore:
      log_warn("auth::storage",
               "No system secret store is available; sign-in tokens are kept unprotected in "
               "auth_data.json, readable by this user only");
      break;
    case Warning::StoreFailed:
      log_warn("auth::storage",
               "The system secret store could not be read ({}); saved sign-in tokens are kept "
               "as they are and new ones are written unprotected, readable by this user only, "
               "until it can be",
               detail);
      break;
    case Warning::UnusableKey:
      log_warn("auth::storage",
               "The sign-in key in the system secret store is not usable; it is left as it is "
               "and sign-in tokens are written unprotected, readable by this user only");
      break;
    case Warning::KeyRefused:
      log_warn("auth::storage",
               "The system secret store refused a new sign-in key; sign-in tokens are kept "
               "unprotected in auth_data.json, readable by this user only");
      break;
  }
}

// The caller must hold mutex_. Only a usable key is cached; after a failure the next call asks the
// store again.
std::optional<std::string> TokenProtector::key(bool create) {
  if (key_) return key_;
  if (!store_) {
    if (create) warn_once(Warning::NoStore);
    return std::nullopt;
  }
  auto stored = store_->load(kKeyName);
  if (!stored) {
    // Whatever is stored stays there: tokens written under it must open
    // again once the store answers.
    warn_once(Warning::StoreFailed, stored.error().reason);
    return std::nullopt;
  }
  // The outer result says whether the store answered, the inner optional whether it holds a key.
  if (*stored) {
    auto raw = base64_decode(**stored);
    if (raw && raw->size() == kKeySize) {
      key_ = std::move(*raw);
      return key_;
    }
    warn_once(Warning::UnusableKey);
    return std::nullopt;
  }
  // Reading stops here, since a new key could not open a token sealed under another one.
  if (!create) return std::nullopt;
  std::string fresh(kKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), kKeySize) != 1) {
    return std::nullopt;
  }
  // Saved before it is cached, so that no token is sealed under a key that would be gone after a
  // restart.
  if (!store_->save(kKeyName, base64_encode(fresh))) {
    warn_once(Warning::KeyRefused);
    return std::nullopt;
  }
  key_ = std::move(fresh);
  return key_;
}

std::string TokenProtector::protect(std::string_view token) {
  std::lock_guard lock(mutex_);
  auto k = key(true);
  if (k) {
    if (auto sealed = seal(*k, token))
      return std::string(kProtectedTokenPrefix) + base64_encode(*sealed);
  }
  return std::string(token);
}

std::optional<std::string> TokenProtector::unprotect(std::string_view stored) {
  // Plain text returns before the lock and the key lookup, so it never waits on the secret store.
  if (!is_protected(stored)) return std::string(stored);
  std::lock_guard lock(mutex_);
  auto k = key(false);
  if (!k) return std::nullopt;
  auto sealed = base64_decode(stored.substr(kProtectedTokenPrefix.size()));
  if (!sealed) return std::nullopt;
  return open(*k, *sealed);
}

}  // namespace korvel
