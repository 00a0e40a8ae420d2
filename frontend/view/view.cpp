/*
 * Gives each theme colour slot its QML spelling through a switch without a default label.
 */
#include "frontend/view/view.hpp"

namespace korvel {

const char* theme_color_name(ThemeColor color) {
  switch (color) {
    case ThemeColor::Background: return "background";
    case ThemeColor::Border: return "border";
    case ThemeColor::Danger: return "danger";
    case ThemeColor::Foreground: return "foreground";
    case ThemeColor::Muted: return "muted";
    case ThemeColor::MutedForeground: return "mutedForeground";
    case ThemeColor::Popover: return "popover";
    case ThemeColor::Primary: return "primary";
    case ThemeColor::Blue: return "blue";
    case ThemeColor::Green: return "green";
    case ThemeColor::Yellow: return "yellow";
    case ThemeColor::Red: return "red";
  }
  // Reached only by a value that is none of the enumerators, such as a cast integer; it then gets
  // the ordinary foreground name.
  return "foreground";
}

}  // namespace korvel
