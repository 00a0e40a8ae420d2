#pragma once
// The platform the game runs on, as the version metadata names it: the os
// name and architecture that rules and natives maps are matched against.

#include <string>
#include <string_view>

namespace korvel {

struct GamePlatform {
  std::string os_name;  // "windows", "linux", "osx"
  std::string arch;     // "x86_64", "arm64", ...

  static GamePlatform windows_x86_64() { return {"windows", "x86_64"}; }
  static GamePlatform linux_x86_64() { return {"linux", "x86_64"}; }

  // Separator of the JVM class path on this os (";" on Windows, ":" elsewhere).
  std::string_view classpath_separator() const { return os_name == "windows" ? ";" : ":"; }

  bool operator==(const GamePlatform&) const = default;
};

// The platform this program runs the game on.
const GamePlatform& host_game_platform();

}  // namespace korvel
