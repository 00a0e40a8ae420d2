#pragma once
// The instances page's own state: which side panel is open, whose details
// are shown and which delete waits for its confirming click.

#include <optional>
#include <string>

namespace korvel {

struct InstancesPageState {
  std::optional<std::string> details_instance_id;
  // Armed by the details dialog's first delete click, consumed by the second.
  std::optional<std::string> pending_delete_id;
  bool global_settings_open = false;
  bool backend_settings_open = false;
  bool accounts_open = false;
  // An overlay of its own, shown whichever side panel is open.
  bool advanced_accounts_open = false;

  bool operator==(const InstancesPageState&) const = default;
};

}  // namespace korvel
