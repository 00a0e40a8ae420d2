#pragma once
// The action bar along the bottom of the main view: three buttons that open
// and close the instances page's side panels, and Refresh, which shows
// whether any catalog is being fetched.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "bridge/commands.hpp"
#include "bridge/events.hpp"
#include "frontend/page_record.hpp"

namespace korvel {

enum class PanelToggle : uint8_t { Settings, Backends, Accounts };

// A panel button toggles its panel on the page; Refresh sends its command.
using ActionBarClick = std::variant<PanelToggle, BackendCommand>;

struct ActionBarButton {
  std::string id;
  std::string label;
  bool disabled = false;
  ActionBarClick click;
};

// True while any backend's catalog is loading.
bool catalogs_refreshing(std::span<const BackendRow> backends);

// The four buttons, left to right, with labels in the current language.
std::vector<ActionBarButton> action_bar_buttons(std::span<const BackendRow> backends);

// Opens the button's panel and closes the other two, or closes it when it
// was open; closing the accounts panel closes its advanced section too. The
// details dialog closes; an armed delete stays armed.
void toggle_panel(InstancesPage& page, PanelToggle toggle);

}  // namespace korvel
