#pragma once
// Which saved account an install or a launch signs in with, and the two
// small readers the operation handlers share: an instance's own settings and
// the account provider it requires. All of it runs on the command loop and
// only reads the state.

#include <optional>
#include <string>
#include <vector>

#include "backend/backend_state.hpp"
#include "backend/install/launch_sign_in.hpp"
#include "backend/launch_errors.hpp"
#include "instance/instance_user_settings.hpp"

namespace korvel {

// The chosen account: its registered provider and its saved tokens.
using LaunchAccount = SignInRequest;

// One saved account ready to be chosen.
struct AccountCandidate {
  Uuid provider_id;
  std::string name;
  LaunchAccount account;
};

// None when the account's provider is not registered in the store.
std::optional<AccountCandidate> resolve_stored_account(const BackendState& state,
                                                       const StorageAccountEntry& entry);

// The provider the instance's card names, or none.
std::optional<AuthProviderConfig> auth_provider_for_instance(const BackendState& state,
                                                             const std::string& key);

// The registered provider of the saved account `account` names (its name
// compared byte for byte), or none.
std::optional<AuthProviderConfig> auth_provider_for_account(const BackendState& state,
                                                            const AccountRef& account);

// The settings of the local instance recorded under `key`; the defaults when
// there is no record or its settings.json cannot be read or parsed. A plain
// blocking read.
InstanceUserSettings load_instance_settings(const BackendState& state, const std::string& key);

// The command's account wins over the instance's override, which wins over
// its selection; an override that is found skips the provider check. With
// no saved account the offline "Player" is the only candidate.
Result<LaunchAccount, LaunchError> resolve_launch_account(
    const BackendState& state, const std::string& key, std::optional<AccountRef> command_account);

// A warning with the card's account note, else the error's whole chain.
void notify_account_problem(const BackendState& state, const std::string& key, LaunchError error,
                            const EventSender& events);

}  // namespace korvel
