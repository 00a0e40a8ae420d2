#pragma once
// The user's secret store: the desktop's Secret Service on Linux. Holds small
// secrets (such as a key) under a name, readable only by the signed-in user.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret stored under `name`; none when there is none or the store
  // cannot give it (locked, refused).
  virtual std::optional<std::string> load(std::string_view name) = 0;
  // Stores or replaces the secret; false when the store refused it.
  virtual bool save(std::string_view name, std::string_view secret) = 0;
};

// The user's secret store, or none when the system offers none (no session
// bus, no Secret Service). Blocking: call from the blocking pool.
std::shared_ptr<SecretStore> open_user_secret_store();

}  // namespace korvel::platform
