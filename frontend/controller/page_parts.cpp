/*
 * Builds the table that pairs each part's name with a lambda creating its controller, so code that
 * walks the table needs none of the controller classes included here.
 */
#include "frontend/controller/page_parts.hpp"

#include "frontend/controller/accounts_panel.hpp"
#include "frontend/controller/backends_panel.hpp"
#include "frontend/controller/create_local_dialog.hpp"
#include "frontend/controller/instance_details.hpp"
#include "frontend/controller/settings_panel.hpp"
#include "frontend/controller/sign_in_panel.hpp"
#include "frontend/view/instances_page_view.hpp"

namespace korvel {

const std::vector<PagePartEntry>& page_parts() {
  // One line per part (see the header).
  static const std::vector<PagePartEntry> parts = {
      {kCreateLocalPart, [](PageHost& h) { return make_part<CreateLocalController>(h); }},
      {kDetailsPart, [](PageHost& h) { return make_part<InstanceDetailsController>(h); }, true},
      {kBackendsPart,
       [](PageHost& h) {
         // The explicit BackendLabelsFn fixes the type that make_part deduces; it is forwarded to
         // the controller's constructor after the host.
         return make_part<BackendsPanelController>(h, BackendLabelsFn(&backend_labels));
       }},
      {kAccountsPart, [](PageHost& h) { return make_part<AccountsPanelController>(h); }},
      {kSettingsPart, [](PageHost& h) { return make_part<SettingsPanelController>(h); }},
      {kSignInPart, [](PageHost& h) { return make_part<SignInPanelController>(h); }},
      {kAdvancedAccountsPart, [](PageHost& h) { return make_part<AdvancedAccountsController>(h); }},
  };
  // The table is built on the first call and later calls return the same object, so references to
  // its entries stay valid until the program exits.
  return parts;
}

}  // namespace korvel
