#pragma once
// Two text builders: a text the user can select and copy, and a grey
// secondary line.

#include <string>

namespace korvel {

struct SelectableTextView {
  std::string id;
  std::string text;
};

struct CaptionView {
  std::string text;
  float font_size_rem = 0;
  // The text colour as hue, saturation, lightness and alpha (0..1).
  float hue = 0, saturation = 0, lightness = 0, alpha = 0;
};

SelectableTextView new_selectable_text(const char* id, std::string text);

// 0.875 rem in the opaque grey of lightness 2/3 (#AAAAAA).
CaptionView muted_caption(std::string text);

// "#RRGGBB" (or "#AARRGGBB" when not opaque) of an HSLA colour.
std::string hsla_hex(float hue, float saturation, float lightness, float alpha);

}  // namespace korvel
