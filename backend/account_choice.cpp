/*
 * Decides which saved account a launch uses and explains a failed choice to the user.
 * resolve_launch_account reads the instance's settings, turns the stored accounts into candidates,
 * picks a reference by precedence and then checks it against the provider the instance's card
 * requires. Candidates keep the order of the store, which settles ties and the choice made when
 * nothing is picked. The backend state is only read; the settings come from disk on each call.
 */
#include "backend/account_choice.hpp"

#include <fmt/format.h>

#include "auth/providers/offline.hpp"
#include "backend/instance_cards.hpp"
#include "backend/notices.hpp"
#include "backend/operations.hpp"
#include "utils/read_file.hpp"

namespace korvel {
namespace {

bool matches(const AccountCandidate& candidate, const AccountRef& ref) {
  return candidate.provider_id == ref.provider_id && candidate.name == ref.name;
}

// The pointer leads into candidates and is valid only while that vector lives unchanged. Of
// several equal accounts the first is returned.
const AccountCandidate* first_match(const std::vector<AccountCandidate>& candidates,
                                    const AccountRef& ref) {
  for (const auto& c : candidates) {
    if (matches(c, ref)) return &c;
  }
  return nullptr;
}

AccountKey account_key(const AccountRef& ref) { return AccountKey{ref.provider_id, ref.name}; }

std::vector<AccountCandidate> candidates_of(const BackendState& state) {
  std::vector<AccountCandidate> out;
  for (const auto& entry : state.accounts.data.accounts) {
    if (auto c = resolve_stored_account(state, entry)) out.push_back(std::move(*c));
  }
  // Also reached when accounts are stored but none of their providers is registered, as those
  // entries were skipped above.
  if (out.empty()) {
    OfflineAccount offline = create_offline_account("Player");
    out.push_back(AccountCandidate{
        offline.provider_id, offline.user_info.username,
        LaunchAccount{offline.config, SignInResult{offline.access_token, offline.refresh_token,
                                                   offline.user_info}}});
  }
  return out;
}

// Builds the cards of all instances to find one, and returns a copy because the list ends with
// this call.
std::optional<InstanceCard> card_for(const BackendState& state, const std::string& key) {
  auto cards = build_instance_cards(state);
  for (const auto& card : *cards) {
    if (card.key == key) return card;
  }
  return std::nullopt;
}

}  // namespace

std::optional<AccountCandidate> resolve_stored_account(const BackendState& state,
                                                       const StorageAccountEntry& entry) {
  auto it = state.accounts.data.providers.find(entry.provider_id);
  if (it == state.accounts.data.providers.end()) return std::nullopt;
  return AccountCandidate{
      entry.provider_id, entry.user_info.username,
      LaunchAccount{it->second,
                    SignInResult{entry.access_token, entry.refresh_token, entry.user_info}}};
}

std::optional<AuthProviderConfig> auth_provider_for_instance(const BackendState& state,
                                                             const std::string& key) {
  auto card = card_for(state, key);
  if (!card) return std::nullopt;
  return card->required_provider;
}

InstanceUserSettings load_instance_settings(const BackendState& state, const std::string& key) {
  for (const auto& rec : state.storage.instances) {
    // The first record with this key decides: if its file cannot be read or parsed, the defaults
    // are returned and no later record is tried.
    if (rec.handle.text() != key) continue;
    auto bytes = read_file_to_string_blocking(instance_location(state, rec.id).settings_path());
    if (!bytes) return {};
    auto parsed = parse_instance_user_settings(*bytes);
    if (!parsed) return {};
    return std::move(*parsed);
  }
  return {};
}

Result<LaunchAccount, LaunchError> resolve_launch_account(
    const BackendState& state, const std::string& key, std::optional<AccountRef> command_account) {
  InstanceUserSettings settings = load_instance_settings(state, key);
  std::vector<AccountCandidate> candidates = candidates_of(state);

  bool override_found =
      settings.account_override && first_match(candidates, *settings.account_override);

  const bool from_command = command_account.has_value();
  std::optional<AccountRef> chosen;
  // A command's account is taken unchecked, so a wrong one ends in AccountNotFound below. Override
  // and selection are taken only if they match a candidate; a stale one is passed over.
  if (from_command) {
    chosen = std::move(command_account);
  } else if (override_found) {
    chosen = settings.account_override;
  } else if (settings.selected_account && first_match(candidates, *settings.selected_account)) {
    chosen = settings.selected_account;
  }

  // An account the user picked by override is used whatever the instance asks.
  std::optional<AuthProviderConfig> required;
  // With a command account the provider is checked even if the instance has a valid override,
  // because the override is then not the account in use.
  if (from_command || !override_found) required = auth_provider_for_instance(state, key);

  if (chosen) {
    const AccountCandidate* candidate = first_match(candidates, *chosen);
    if (!candidate) return Err(LaunchError(LaunchError::AccountNotFound{account_key(*chosen)}));
    // A picked account of the wrong provider is an error and is not swapped for a compatible one,
    // so the user's choice never changes unnoticed.
    if (required && candidate->account.provider != *required) {
      return Err(LaunchError(
          LaunchError::IncompatibleAccount{account_key(*chosen), std::move(*required)}));
    }
    return candidate->account;
  }
  if (!required) {
    if (candidates.empty()) return Err(LaunchError(LaunchError::NoAccount{}));
    return candidates.front().account;
  }
  // Nothing was picked, so the first account of the required provider is used: with Ely stored
  // before Steve and Microsoft required, Steve is returned.
  for (const auto& c : candidates) {
    if (c.account.provider == *required) return c.account;
  }
  return Err(LaunchError(LaunchError::NoCompatibleAccount{std::move(*required)}));
}

void notify_account_problem(const BackendState& state, const std::string& key, LaunchError error,
                            const EventSender& events) {
  auto card = card_for(state, key);
  std::string text;
  // The card's note is preferred to the error, which is formatted only when there is no card or no
  // note.
  if (card && card->account_note) {
    text = *card->account_note;
  } else {
    text = fmt::format("{:#}", general_error_from(error));
  }
  send_notice(events, NotificationSeverity::Warning, std::move(text));
}

}  // namespace korvel
