#pragma once
// Detached signatures of downloaded files.

#include <cstddef>
#include <string_view>

namespace korvel {

inline constexpr size_t kEd25519PublicKeySize = 32;
inline constexpr size_t kEd25519SignatureSize = 64;

// True when `signature` (64 raw bytes) is the Ed25519 signature of
// `message` under `public_key` (32 raw bytes). Keys and signatures of any
// other size never verify.
bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature);

}  // namespace korvel
