#include "instance/game_platform.hpp"

#include "utils/platform/platform.hpp"

namespace korvel {

const GamePlatform& host_game_platform() {
  // The launcher is built for x86-64 only.
  static const GamePlatform platform{std::string(platform::os_name(platform::host_os())), "x86_64"};
  return platform;
}

}  // namespace korvel
