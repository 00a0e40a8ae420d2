/*
 * Identifies the host from compile-time macros, while the naming helpers take the system as a
 * value and so answer for any system on any host.
 */
#include "utils/platform/platform.hpp"

#include <cstdlib>

namespace korvel::platform {

Os host_os() {
#if defined(_WIN32)
  return Os::Windows;
#elif defined(__APPLE__)
  return Os::MacOs;
#else
  return Os::Linux;
#endif
}

Arch host_arch() {
#if defined(__aarch64__) || defined(_M_ARM64)
  return Arch::Aarch64;
#else
  return Arch::X64;
#endif
}

std::string_view os_name(Os os) {
  switch (os) {
    case Os::Windows: return "windows";
    case Os::MacOs: return "osx";
    // Leaves the switch for the final return, so every path yields a name.
    case Os::Linux: break;
  }
  return "linux";
}

char path_separator(Os os) { return os == Os::Windows ? '\\' : '/'; }

std::string_view executable_suffix(Os os) { return os == Os::Windows ? ".exe" : ""; }

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // Keeps an unset variable distinct from one set to nothing.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

}  // namespace korvel::platform
