#pragma once
// The instance cards: one per local instance, local creation in progress
// and catalog entry that no local instance shows, rebuilt from the state on
// every publication.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backend/backend_state.hpp"
#include "backend/local_scan.hpp"

namespace korvel {

// Everything a build reads, borrowed from the state and the scan.
struct CardInputs {
  std::string_view locale;
  const std::vector<LocalInstance>& records;
  const std::unordered_map<std::string, CatalogState>& catalogs;
  // Running operations, local creations, failures, run messages and the
  // launch-after-install flags, by key.
  const InstanceOpsTable& ops;
  const LocalScan& scan;
  const std::vector<AccountSummary>& accounts;
};

// The cards in display order: without a backend first, then by manifest URL;
// within one backend installed, then not installed, then orphaned; then by
// instance id and key.
std::vector<InstanceCard> collect_instance_cards(const CardInputs& in);

SharedList<InstanceCard> build_instance_cards(const BackendState& state);

// The account a card shows: the override when it names a saved account;
// else the selected account (of the required provider, when there is one);
// else the first account (of that provider). Null when none fits.
const AccountSummary* choose_card_account(const std::optional<AuthProviderConfig>& required,
                                          const std::optional<AccountRef>& selected,
                                          const std::optional<AccountRef>& account_override,
                                          const std::vector<AccountSummary>& accounts);

}  // namespace korvel
