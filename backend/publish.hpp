#pragma once
// Sending the visible state to the UI: backend rows, launcher settings,
// accounts and instance cards, rebuilt from scratch each time.

#include <vector>

#include "backend/backend_state.hpp"

namespace korvel {

struct BackendUrlEntry {
  Url url;
  bool configured = false;
  bool in_use = false;
};

// The configured backends in order, then those that only local instances
// still come from.
std::vector<BackendUrlEntry> collect_backend_urls(const BackendState& state);

SharedList<AccountSummary> collect_account_summaries(const BackendState& state);

SharedList<InstanceCard> build_instance_cards(const BackendState& state);

void publish_backend_state(const BackendState& state, const EventSender& events);

}  // namespace korvel
