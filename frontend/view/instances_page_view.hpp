#pragma once
// One render of the instances page: the window's bookkeeping around a game
// run, the card groups (one per backend, then the local one), and which
// dialog, side element and overlays stand around the list.

#include <map>
#include <string>
#include <vector>

#include "frontend/page_state.hpp"
#include "frontend/view/instance_card.hpp"
#include "utils/url_value.hpp"

namespace korvel {

inline constexpr const char* kLocalGroupKey = "local";
inline constexpr const char* kInstanceListId = "instances-list";

// The host alone, or with the port unless it is the scheme's default and
// the path (trailing "/" removed, "/" when nothing is left) when
// `with_path`; the whole text for a URL without a host.
std::string backend_display_label(const Url& url, bool with_path);

// Manifest URL text to label: the path is added only where two or more
// backends share a host.
using BackendLabels = std::map<std::string, std::string, std::less<>>;
BackendLabels backend_labels(const std::vector<BackendRow>& rows);
// The label of the URL; one missing from the map gets its host alone.
std::string backend_label(const BackendLabels& labels, const Url& url);

// Beside the list: the first that applies.
enum class SideElement { None, Details, Backends, Accounts, Settings };

struct InstancesPageView {
  // A separator stands between each two consecutive groups.
  std::vector<InstanceGroup> groups;
  BackendLabels labels;
  bool hide_usernames = false;
  // Over the list only.
  bool create_local_open = false;
  SideElement side = SideElement::None;
  // Over everything, in this order.
  bool sign_in_shown = false;
  bool advanced_accounts_shown = false;
};

// The page's "add-local-instance": opens the create dialog and asks for the
// game versions again.
ButtonView add_local_instance_button(const PageRef& page);

// Reads the entities, keeps the window and details bookkeeping and lays the
// page out. The groups point into the instance list of `page`'s entities.
InstancesPageView render_instances_page(InstancesPage& page, WindowOps& window,
                                        const PageRef& self);

// Each group built: card groups and the empty-state groups of backends.
std::vector<InstanceGroupView> render_page_groups(const InstancesPageView& view,
                                                  const PageRef& self);

}  // namespace korvel
