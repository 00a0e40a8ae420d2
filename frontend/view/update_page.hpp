#pragma once
// What the self-update page shows for each update state: its grey lines, the
// download's progress and, where the update has stopped, the button back to
// the launcher.

#include <optional>
#include <string>
#include <vector>

#include "bridge/commands.hpp"
#include "bridge/events.hpp"

namespace korvel {

struct UpdateProgressView {
  float fraction = 0;
  std::string text;  // "1.5 / 3.0 MB"
};

struct UpdateProceedButton {
  std::string id;
  std::string label;
  // Sent on the command channel when clicked.
  BackendCommand command;
};

struct UpdatePageView {
  // The state column: its gap and, where it holds a bar or a button, its
  // fixed width (0 for the width of its content).
  float gap_rem = 0;
  float width_px = 0;
  // Each drawn as a muted caption.
  std::vector<std::string> lines;
  std::optional<UpdateProgressView> progress;
  std::optional<UpdateProceedButton> proceed;
};

// Texts in the current UI language. No state, or one that is never stored
// (Skipped, UpToDate), gives an empty column.
UpdatePageView update_page_view(const std::optional<UpdateStatus>& status);

}  // namespace korvel
