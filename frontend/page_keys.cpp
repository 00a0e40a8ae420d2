/*
 * Turns Escape and Enter into the id of the control to click, judging by the views that are open
 * and where the focus is; the click itself is left to the caller. The first check that matches
 * returns, so in `escape_control` the order of the checks is the order in which views close.
 */
#include "frontend/page_keys.hpp"

#include "frontend/controller/page_parts.hpp"
#include "frontend/view/accounts_panel.hpp"
#include "frontend/view/backends_panel.hpp"
#include "frontend/view/create_local_dialog.hpp"
#include "frontend/view/instance_details.hpp"
#include "frontend/view/settings_panel.hpp"
#include "frontend/view/sign_in_panel.hpp"

namespace korvel {

// Rule out `None` before comparing the result with a string_view, which must not be built from
// null.
const char* side_part_name(SideElement side) {
  switch (side) {
    case SideElement::Details: return kDetailsPart;
    case SideElement::Backends: return kBackendsPart;
    case SideElement::Accounts: return kAccountsPart;
    case SideElement::Settings: return kSettingsPart;
    case SideElement::None: break;
  }
  return nullptr;
}

namespace {

const char* side_close_id(SideElement side) {
  switch (side) {
    case SideElement::Details: return kCloseInstanceDetailsId;
    case SideElement::Backends: return kCloseBackendsId;
    case SideElement::Accounts: return kCloseAccountsId;
    case SideElement::Settings: return kCloseSettingsId;
    case SideElement::None: break;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> escape_control(const InstancesPageView& view,
                                          std::string_view focused_part) {
  if (view.advanced_accounts_shown) return kCloseAdvancedAccountsId;
  if (view.sign_in_shown) return kAuthCancelId;
  // The create dialog and the side element stand side by side: the one the
  // user works in goes first.
  bool side_focused = view.side != SideElement::None && focused_part == side_part_name(view.side);
  // With the dialog and backends open, focus in "backends" skips this and closes the panel; focus
  // in "" or in a closed "accounts" cancels the dialog.
  if (view.create_local_open && !side_focused) return kCancelCreateLocalId;
  if (const char* close = side_close_id(view.side)) return close;
  return std::nullopt;
}

// Whether the button is enabled is not considered here; its id is returned either way.
std::optional<std::string> enter_control(const InstancesPageView& view, std::string_view input) {
  // A closed view's input may keep the focus; its Enter does nothing.
  if (input == "manifest_url" && view.side == SideElement::Backends) return kAddBackendId;
  if (input == "offline_nickname" && view.side == SideElement::Accounts) return kAddOfflineId;
  if (input == "instance_name" && view.create_local_open) return kSubmitCreateLocalId;
  return std::nullopt;
}

}  // namespace korvel
