#pragma once
// Sending the visible state to the UI: backend rows, launcher settings,
// accounts and instance cards, rebuilt from scratch each time.

#include <optional>
#include <vector>

#include "backend/backend_state.hpp"
#include "backend/instance_cards.hpp"

namespace korvel {

struct BackendUrlEntry {
  Url url;
  bool configured = false;
  bool in_use = false;
};

// The configured backends in order, then those that only local instances
// still come from.
std::vector<BackendUrlEntry> collect_backend_urls(const BackendState& state);

// None when the account's provider is not registered; `is_first` is left
// to the caller.
std::optional<AccountSummary> account_summary(const BackendState& state,
                                              const StorageAccountEntry& entry);

// Every account whose provider is registered, in store order; the first
// is marked.
SharedList<AccountSummary> collect_account_summaries(const BackendState& state);

void publish_backend_state(const BackendState& state, const EventSender& events);

}  // namespace korvel
