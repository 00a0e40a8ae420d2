#include "frontend/items/shell_images.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(ShellImagesTest, LargeShadowFallsBelowTheCard) {
  QImage shadow = large_shadow_image();
  ASSERT_EQ(shadow.width(), shadow.height());
  const int side = shadow.width();
  const int mid = side / 2;
  auto alpha = [&](int x, int y) { return qAlpha(shadow.pixel(x, y)); };

  // Clear at the image's edge, whatever the side.
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(mid, 0), 0);
  EXPECT_EQ(alpha(mid, side - 1), 0);
  EXPECT_EQ(alpha(0, mid), 0);
  // Only black, and under the card both layers at 10 %: 1 - 0.9 * 0.9.
  EXPECT_EQ(
      qRed(shadow.pixel(mid, mid)) | qGreen(shadow.pixel(mid, mid)) | qBlue(shadow.pixel(mid, mid)),
      0);
  EXPECT_NEAR(alpha(mid, mid), 48, 1);
  // Offset down: darker just below the card than just above it, and the
  // same on the left as on the right.
  const int below = side - kShadowMargin + 4;
  const int above = kShadowMargin - 4;
  EXPECT_GT(alpha(mid, below), alpha(mid, above));
  EXPECT_GT(alpha(mid, below), 0);
  for (int y = 0; y < side; y += 7) {
    EXPECT_NEAR(alpha(kShadowMargin - 3, y), alpha(side - 1 - (kShadowMargin - 3), y), 1) << y;
  }
}

}  // namespace
}  // namespace korvel
