/*
 * Computes the card shadow pixel by pixel and serves it to QML by id. For each pixel the layers'
 * coverages are combined into one black alpha, and requestImage hands the result out.
 */
#include "frontend/items/shell_images.hpp"

#include <cmath>

namespace korvel {
namespace {

struct ShadowLayer {
  float dy;
  float blur;
  float spread;
};

constexpr ShadowLayer kLayers[] = {{10, 15, -3}, {4, 6, -4}};
constexpr float kShadowAlpha = 0.1f;

// The share of a blurred interval [a, b] that covers x; a box blur radius
// of r is a Gaussian of deviation r / 2.
float coverage(float x, float a, float b, float blur) {
  // Without blur the edge is hard; the formula below would divide by zero.
  if (blur <= 0) return x >= a && x < b ? 1.0f : 0.0f;
  float s = blur / 2 * std::sqrt(2.0f);
  return 0.5f * (std::erf((b - x) / s) - std::erf((a - x) / s));
}

}  // namespace

QImage large_shadow_image() {
  // 114 pixels: two fixed borders of 56 and 2 in the middle to stretch.
  const int side = 2 * kShadowBorder + 2;
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  const float card_from = kShadowMargin;
  const float card_to = side - kShadowMargin;
  for (int y = 0; y < side; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < side; ++x) {
      float clear = 1;
      for (const auto& l : kLayers) {
        // A negative spread shrinks the layer: for -3 the card's 24 to 90 becomes 27 to 87.
        float from = card_from - l.spread;
        float to = card_to + l.spread;
        float a = kShadowAlpha * coverage(x + 0.5f, from, to, l.blur) *
                  coverage(y + 0.5f, from + l.dy, to + l.dy, l.blur);
        // Layers stack by the light they let through: 0.9 * 0.9 = 0.81 leaves an alpha of 0.19, or
        // 48 of 255.
        clear *= 1 - a;
      }
      int alpha = static_cast<int>(std::lround((1 - clear) * 255));
      line[x] = qRgba(0, 0, 0, alpha);
    }
  }
  return image;
}

QImage ShellImageProvider::requestImage(const QString& id, QSize* size, const QSize&) {
  QImage image;
  // Another id gives a null image of size 0 x 0.
  if (id == QLatin1String("shadow-lg")) image = large_shadow_image();
  if (size) *size = image.size();
  return image;
}

}  // namespace korvel
