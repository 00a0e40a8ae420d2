/*
 * Builds the values for selectable texts and grey captions, and converts HSLA colours to the hex
 * form that puts alpha first.
 */
#include "frontend/view/text_elements.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace korvel {
namespace {

int channel(float value) {
  return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// The caller passes the hue shifted by a third either way, so for hues in 0..1 a single wrap
// brings t back into range.
float hue_to_rgb(float p, float q, float t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0f / 6) return p + (q - p) * 6 * t;
  if (t < 0.5f) return q;
  if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
  return p;
}

}  // namespace

SelectableTextView new_selectable_text(const char* id, std::string text) {
  return SelectableTextView{id, std::move(text)};
}

CaptionView muted_caption(std::string text) {
  return CaptionView{std::move(text), 0.875f, 0.0f, 0.0f, 2.0f / 3.0f, 1.0f};
}

std::string hsla_hex(float hue, float saturation, float lightness, float alpha) {
  float r = lightness, g = lightness, b = lightness;
  if (saturation > 0) {
    // Pure red, hue 0, saturation 1, lightness 0.5, gives q = 1 and p = 0, and so "#FF0000".
    float q = lightness < 0.5f ? lightness * (1 + saturation)
                               : lightness + saturation - lightness * saturation;
    float p = 2 * lightness - q;
    r = hue_to_rgb(p, q, hue + 1.0f / 3);
    g = hue_to_rgb(p, q, hue);
    b = hue_to_rgb(p, q, hue - 1.0f / 3);
  }
  // Opacity is judged after rounding: an alpha of 0.999 becomes 255 and takes the short form.
  if (channel(alpha) == 255)
    return fmt::format("#{:02X}{:02X}{:02X}", channel(r), channel(g), channel(b));
  return fmt::format("#{:02X}{:02X}{:02X}{:02X}", channel(alpha), channel(r), channel(g),
                     channel(b));
}

}  // namespace korvel
