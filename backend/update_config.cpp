// The self-update's production values, from the build settings.
#include <string_view>

#include "backend/update.hpp"
#include "utils/fatal.hpp"
#include "utils/text.hpp"

#ifndef KORVEL_UPDATE_BASE_URL
#define KORVEL_UPDATE_BASE_URL ""
#endif
#ifndef KORVEL_UPDATE_PUBLIC_KEY
#define KORVEL_UPDATE_PUBLIC_KEY ""
#endif
#ifndef KORVEL_LAUNCHER_VERSION
#define KORVEL_LAUNCHER_VERSION "0.1.0"
#endif

namespace korvel {
namespace {

// The key as the build names it: 64 hex digits, or nothing.
std::string decode_public_key(std::string_view hex) {
  std::string raw;
  // No key is a valid setting here: the result stays empty, so configured() is false and no update
  // can be applied.
  if (hex.empty()) return raw;
  if (hex.size() != 2 * 32) fatal_error("the update signing key is not 64 hex digits");
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_digit_value(hex[i]), lo = hex_digit_value(hex[i + 1]);
    if (hi < 0 || lo < 0) fatal_error("the update signing key is not 64 hex digits");
    // Two digits make one byte, the high one first: "1f" gives 1 * 16 + 15 = 31, and 64 digits
    // give the 32 raw bytes.
    raw.push_back(static_cast<char>(hi * 16 + lo));
  }
  return raw;
}

}  // namespace

SelfUpdateConfig build_self_update_config() {
  SelfUpdateConfig config;
  std::string_view base = KORVEL_UPDATE_BASE_URL;
  // An empty setting leaves base_url unset, which configured() reads as a build without an update
  // server.
  if (!base.empty()) config.base_url = builtin_url(base);
  // The names in SelfUpdateConfig are the Linux ones, so only Windows has to replace them.
  if (platform::host_os() == platform::Os::Windows) {
    config.platform_dir = "windows";
    config.asset = "launcher.exe";
  }
  config.version = KORVEL_LAUNCHER_VERSION;
  config.public_key = decode_public_key(KORVEL_UPDATE_PUBLIC_KEY);
  return config;
}

}  // namespace korvel
