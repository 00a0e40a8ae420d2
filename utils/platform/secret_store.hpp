#pragma once
// The user's secret store: the desktop's Secret Service on Linux. Holds small
// secrets (such as a key) under a name, readable only by the signed-in user.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "utils/error.hpp"

namespace korvel::platform {

// Why the store could not be asked (a locked keyring, a refused prompt, a
// bus error). Never holds a secret.
struct SecretStoreFailure {
  std::string reason;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret stored under `name`, none when nothing is stored under it, or
  // the failure when the store could not answer. A failure says nothing
  // about what is stored: never take it for "nothing stored".
  virtual Result<std::optional<std::string>, SecretStoreFailure> load(std::string_view name) = 0;
  // Stores or replaces the secret; false when the store refused it.
  virtual bool save(std::string_view name, std::string_view secret) = 0;
};

// The user's secret store, or none when the system offers none (no session
// bus, no Secret Service). Blocking: call from the blocking pool.
std::shared_ptr<SecretStore> open_user_secret_store();

}  // namespace korvel::platform
