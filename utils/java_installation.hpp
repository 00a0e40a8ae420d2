#pragma once
// One Java executable found on the machine.

#include <filesystem>
#include <string>

#include "utils/debug_format.hpp"

namespace korvel {

struct JavaInstallation {
  // As recorded for a registered runtime, else as its "-version" reported.
  std::string version;
  std::filesystem::path path;

  friend bool operator==(const JavaInstallation&, const JavaInstallation&) = default;
};

}  // namespace korvel
