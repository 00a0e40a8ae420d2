/*
 * Computes the main window's opening rectangle and its minimum size from an optional display,
 * using fixed sizes when there is none. Size limits come from the full display, while the final
 * cut and the centring use the work area.
 */
#include "frontend/platform/window_bounds.hpp"

#include <algorithm>

namespace korvel {
namespace {

float axis_size(float display, float minimum, float maximum) {
  // The 96 px margin decides only below about 686 px: for 640, 0.86 gives 550.4 but the margin
  // gives 544.
  float s = std::min(0.86f * display, display - 96.0f);
  s = std::max(s, minimum);
  return std::min(s, maximum);
}

}  // namespace

RectF32 main_window_bounds(const std::optional<DisplayGeometry>& display) {
  if (!display) return RectF32{0, 0, kMainWindowFallback.width, kMainWindowFallback.height};
  SizeF32 s{axis_size(display->full.width, kMainWindowMinimum.width, kMainWindowMaximum.width),
            axis_size(display->full.height, kMainWindowMinimum.height, kMainWindowMaximum.height)};
  const RectF32& work = display->work;
  // Cut after the clamp, so the work area beats the minimum: on a 384 px high display with 364 px
  // of work area, 288 is raised to 420, then cut to 364.
  float width = std::min(s.width, work.width);
  float height = std::min(s.height, work.height);
  return RectF32{work.x + work.width / 2 - width / 2, work.y + work.height / 2 - height / 2, width,
                 height};
}

SizeF32 main_window_minimum(const std::optional<DisplayGeometry>& display) {
  if (!display) return kMainWindowMinimum;
  return SizeF32{std::min(kMainWindowMinimum.width, display->work.width),
                 std::min(kMainWindowMinimum.height, display->work.height)};
}

}  // namespace korvel
