/*
 * Checks the main window's starting rectangle against a table of displays, including none at all.
 */
#include "frontend/window_bounds.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(WindowBoundsTest, SizeRule) {
  struct Case {
    const char* name;
    std::optional<DisplayGeometry> display;
    RectF32 expected;
  };
  // Each display is given as its full size, then its work area. The expected rectangles are
  // centred in the work area: with the taskbar on the left, x is 60 + (1860 - 1280) / 2 = 350. The
  // size comes from the full display: 1366 x 768 gives 0.86 of each side, 1174.76 x 660.48, though
  // the work area is only 728 high.
  const Case cases[] = {
      {"no display", std::nullopt, {0, 0, 1180, 760}},
      {"1920 x 1080, taskbar below",
       DisplayGeometry{{1920, 1080}, {0, 0, 1920, 1040}},
       {320, 110, 1280, 820}},
      {"1366 x 768",
       DisplayGeometry{{1366, 768}, {0, 0, 1366, 728}},
       {95.62f, 33.76f, 1174.76f, 660.48f}},
      {"1280 x 720",
       DisplayGeometry{{1280, 720}, {0, 0, 1280, 680}},
       {89.6f, 30.4f, 1100.8f, 619.2f}},
      // The rule's 720 wide is cut to the work area; the window's minimum
      // size then holds it at 720.
      {"640 x 480", DisplayGeometry{{640, 480}, {0, 0, 640, 440}}, {0, 10, 640, 420}},
      {"taskbar on the left",
       DisplayGeometry{{1920, 1080}, {60, 0, 1860, 1080}},
       {350, 130, 1280, 820}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RectF32 got = main_window_bounds(c.display);
    EXPECT_FLOAT_EQ(got.x, c.expected.x);
    EXPECT_FLOAT_EQ(got.y, c.expected.y);
    EXPECT_FLOAT_EQ(got.width, c.expected.width);
    EXPECT_FLOAT_EQ(got.height, c.expected.height);
  }
}

}  // namespace
}  // namespace korvel
