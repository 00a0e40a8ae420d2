#include "frontend/platform/window_bounds.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(WindowBoundsTest, SizeRule) {
  struct Case {
    const char* name;
    std::optional<DisplayGeometry> display;
    RectF32 expected;
  };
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
      // The rule's 720 wide is cut to the work area, and so is the minimum.
      {"640 x 480", DisplayGeometry{{640, 480}, {0, 0, 640, 440}}, {0, 10, 640, 420}},
      // 1366 x 768 at a scale factor of 2, with a 40 px panel.
      {"683 x 384", DisplayGeometry{{683, 384}, {0, 0, 683, 364}}, {0, 0, 683, 364}},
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

// The least size never goes beyond the work area: with a larger one the
// window would open taller than the screen, its action bar below the edge.
TEST(WindowBoundsTest, MinimumWithinTheWorkArea) {
  struct Case {
    const char* name;
    std::optional<DisplayGeometry> display;
    SizeF32 expected;
  };
  const Case cases[] = {
      {"no display", std::nullopt, {720, 420}},
      {"1920 x 1080", DisplayGeometry{{1920, 1080}, {0, 0, 1920, 1040}}, {720, 420}},
      {"640 x 480", DisplayGeometry{{640, 480}, {0, 0, 640, 440}}, {640, 420}},
      {"683 x 384, scale factor 2", DisplayGeometry{{683, 384}, {0, 0, 683, 364}}, {683, 364}},
      {"720 x 420 less a side panel", DisplayGeometry{{720, 420}, {60, 0, 660, 420}}, {660, 420}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SizeF32 got = main_window_minimum(c.display);
    EXPECT_FLOAT_EQ(got.width, c.expected.width);
    EXPECT_FLOAT_EQ(got.height, c.expected.height);
    // The window opens within it too.
    RectF32 bounds = main_window_bounds(c.display);
    if (c.display) {
      EXPECT_LE(bounds.width, c.display->work.width);
      EXPECT_LE(bounds.height, c.display->work.height);
    }
    EXPECT_LE(got.width, bounds.width);
    EXPECT_LE(got.height, bounds.height);
  }
}

}  // namespace
}  // namespace korvel
