#pragma once
// One Java executable found on the machine.

#include <filesystem>
#include <string>
#include <string_view>

#include "utils/debug_format.hpp"

namespace korvel {

class Url;

// The Java vendor service's base address (its path and query are fixed).
inline constexpr std::string_view kDefaultJavaVendorBaseUrl = "https://api.azul.com";
// The same, parsed (utils/url.hpp to use it).
const Url& default_java_vendor_base_url();

struct JavaInstallation {
  // As recorded for a registered runtime, else as its "-version" reported.
  std::string version;
  std::filesystem::path path;

  friend bool operator==(const JavaInstallation&, const JavaInstallation&) = default;
};

}  // namespace korvel
