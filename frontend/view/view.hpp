#pragma once
// What a view shows, as plain values built by pure functions: the QML only
// draws them and hands clicks back by element id.

#include <functional>
#include <string>

namespace korvel {

// A button: element id, label in the current language, and what a click
// does. A disabled button's action never runs.
struct ButtonView {
  std::string id;
  std::string label;
  bool disabled = false;
  std::function<void()> on_click;
};

// A checkbox: element id, label, the value shown, and what a click does:
// it asks for the negation of the shown value, which the action holds as
// drawn. A disabled checkbox's action never runs.
struct CheckboxView {
  std::string id;
  std::string label;
  bool checked = false;
  bool disabled = false;
  std::function<void()> on_click;
};

// The theme's colour slots a view may name. Each is a colour of its own:
// red is not the danger colour.
enum class ThemeColor {
  Background,
  Border,
  Danger,
  Foreground,
  Muted,
  MutedForeground,
  Popover,
  Primary,
  Blue,
  Green,
  Yellow,
  Red
};

// The name of the slot as the QML theme spells it ("blue").
const char* theme_color_name(ThemeColor color);

}  // namespace korvel
