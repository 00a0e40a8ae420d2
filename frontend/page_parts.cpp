/*
 * Lists the parts of the page in one table, pairing each part's name with a function that makes
 * its controller for a given host. Reading the table makes no controller; that happens when an
 * entry's function is called.
 */
#include "frontend/page_parts.hpp"

#include "frontend/accounts_panel.hpp"
#include "frontend/backends_panel.hpp"
#include "frontend/create_local_controller.hpp"
#include "frontend/instance_details.hpp"
#include "frontend/instances_page_view.hpp"
#include "frontend/settings_panel.hpp"
#include "frontend/sign_in_panel.hpp"

namespace korvel {

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<PagePartEntry>& page_parts() {
  // One line per part (see the header).
  static const std::vector<PagePartEntry> parts = {
      {kCreateLocalPart, [](PageHost& h) { return make_part<CreateLocalController>(h); }},
      {kDetailsPart, [](PageHost& h) { return make_part<InstanceDetailsController>(h); }, true},
      {kBackendsPart,
       [](PageHost& h) {
         // Passes the function itself; `backend_labels` is not called here.
         return make_part<BackendsPanelController>(h, BackendLabelsFn(&backend_labels));
       }},
      {kAccountsPart, [](PageHost& h) { return make_part<AccountsPanelController>(h); }},
      {kSettingsPart, [](PageHost& h) { return make_part<SettingsPanelController>(h); }},
      {kSignInPart, [](PageHost& h) { return make_part<SignInPanelController>(h); }},
      {kAdvancedAccountsPart, [](PageHost& h) { return make_part<AdvancedAccountsController>(h); }},
  };
  return parts;
}

}  // namespace korvel
