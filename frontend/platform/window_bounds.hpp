#pragma once
// Where the main window opens: 86 % of the primary display (at most the
// display less 96 px), kept between 720 x 420 and 1280 x 820, centred in the
// work area and cut to it; and the least size it may be made, which the
// work area cuts too. Logical pixels in 32-bit floats.

#include <optional>

namespace korvel {

struct SizeF32 {
  float width = 0;
  float height = 0;
};

struct RectF32 {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

struct DisplayGeometry {
  SizeF32 full;  // the display's whole size
  RectF32 work;  // its visible part, without panels and task bars
};

inline constexpr SizeF32 kMainWindowMinimum{720, 420};
inline constexpr SizeF32 kMainWindowMaximum{1280, 820};
// Without a display: this size at (0, 0).
inline constexpr SizeF32 kMainWindowFallback{1180, 760};

RectF32 main_window_bounds(const std::optional<DisplayGeometry>& display);

// 720 x 420, less where the work area is smaller (a small screen, a large
// scale factor): a minimum beyond it would push the window's bottom, and
// the action bar along it, off the screen.
SizeF32 main_window_minimum(const std::optional<DisplayGeometry>& display);

}  // namespace korvel
