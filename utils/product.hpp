#pragma once
// The product's name and version, as the window, the logs and the data
// directory's name show them.

#include <string_view>

namespace korvel {

inline constexpr std::string_view kProductName = "Korvel Launcher";
inline constexpr std::string_view kLauncherVersion = "0.1.0";

}  // namespace korvel
