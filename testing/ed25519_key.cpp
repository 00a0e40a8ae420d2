/*
 * Generates an Ed25519 key pair with OpenSSL and signs messages with it. The constructor keeps
 * both halves as raw byte strings and frees the OpenSSL key; sign() builds a key object again from
 * the private bytes on each call. Failed OpenSSL calls throw std::runtime_error.
 */
#include "testing/ed25519_key.hpp"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "utils/text.hpp"

namespace korvel::testing {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// OpenSSL is asked twice: with a null buffer it only reports the size, 32 bytes for either half of
// an Ed25519 key, and the second call fills a string of that size.
std::string raw(const EVP_PKEY* key, bool is_private) {
  size_t size = 0;
  auto get = is_private ? EVP_PKEY_get_raw_private_key : EVP_PKEY_get_raw_public_key;
  if (get(key, nullptr, &size) != 1) throw std::runtime_error("raw key size");
  std::string out(size, '\0');
  if (get(key, reinterpret_cast<unsigned char*>(out.data()), &size) != 1) {
    throw std::runtime_error("raw key");
  }
  return out;
}

}  // namespace

Ed25519TestKey::Ed25519TestKey() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
  if (!key) throw std::runtime_error("Ed25519 key generation failed");
  private_key_ = raw(key.get(), true);
  public_key_ = raw(key.get(), false);
}

std::string Ed25519TestKey::public_key_hex() const {
  return hex_lower(reinterpret_cast<const uint8_t*>(public_key_.data()), public_key_.size());
}

std::string Ed25519TestKey::sign(std::string_view message) const {
  Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                       reinterpret_cast<const unsigned char*>(private_key_.data()),
                                       private_key_.size()),
          &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest argument is null because Ed25519 does its own hashing and OpenSSL accepts no
  // separate digest for it.
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    throw std::runtime_error("Ed25519 signing set-up failed");
  }
  std::string signature(64, '\0');
  // Goes in as the room in the buffer and comes back as the length written. The whole message is
  // passed at once, as Ed25519 has no piecewise update in this interface.
  size_t size = signature.size();
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    throw std::runtime_error("Ed25519 signing failed");
  }
  signature.resize(size);
  return signature;
}

}  // namespace korvel::testing
