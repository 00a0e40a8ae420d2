#pragma once
// What the panels and dialogs of the instances page work on: the page's
// state, a way to have it drawn again, the window and the system opener.
// The page's controller implements it; tests implement it with recorders.

#include "frontend/instances_page.hpp"
#include "frontend/platform/system_opener.hpp"

namespace korvel {

// The main window's operations the page uses around a game run.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual void minimize() = 0;
  // Restores the window when minimised and brings it to the front.
  virtual void activate() = 0;
};

class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual InstancesPage& page() = 0;
  // The page is drawn again before the next frame.
  virtual void mark_changed() = 0;
  virtual WindowOps& window() = 0;
  virtual SystemOpener& opener() = 0;
};

}  // namespace korvel
