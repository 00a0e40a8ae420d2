#pragma once
// What Escape and Enter do on the instances page. Escape stands for the
// Close or Cancel of the view on top: an overlay over everything first (the
// advanced accounts above the sign-in), then the open view that holds the
// focus, then the create dialog, then the side element. Enter in a one-line
// input stands for the button beside it while the input's view is open.

#include <optional>
#include <string>
#include <string_view>

#include "frontend/view/instances_page_view.hpp"

namespace korvel {

// The part (page_parts.hpp) that shows the side element; null for none.
const char* side_part_name(SideElement side);

// The element id of the control Escape clicks; none while no view is open.
// `focused_part` names the part (page_parts.hpp) that holds the focus, empty
// when none does.
std::optional<std::string> escape_control(const InstancesPageView& view,
                                          std::string_view focused_part);

// The element id of the button Enter in the page input named so
// (`kPageInputs`) clicks; none for an input without one or whose view is
// closed.
std::optional<std::string> enter_control(const InstancesPageView& view, std::string_view input);

}  // namespace korvel
