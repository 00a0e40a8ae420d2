#pragma once
// What the panels and dialogs of the instances page work on: the page's
// state, a way to have it drawn again, the window and the system opener.
// The page's controller implements it; tests implement it with recorders.

#include "frontend/page_record.hpp"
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

// What a change touched, so that only what reads it is drawn again. The
// page's own state (its flags, selections and most inputs) and the settings
// (with the language every view shows) are read by everything: a change of
// them is a plain `mark_changed()`.
enum PageReads : unsigned {
  kReadsInstances = 1u << 0,
  kReadsBackends = 1u << 1,
  kReadsAccounts = 1u << 2,
  kReadsAuth = 1u << 3,
  kReadsLocalCreate = 1u << 4,
  // Read by the backends panel alone.
  kReadsManifestUrl = 1u << 5,
  kReadsEverything = ~0u,
};

class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual InstancesPage& page() = 0;
  // The page is drawn again before the next frame.
  virtual void mark_changed() = 0;
  // Only what reads `what` is drawn again; a host that cannot tell draws
  // everything.
  virtual void mark_changed(unsigned what) {
    (void)what;
    mark_changed();
  }
  virtual WindowOps& window() = 0;
  virtual SystemOpener& opener() = 0;
};

}  // namespace korvel
