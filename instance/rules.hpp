#pragma once
// Rule lists that guard libraries and launch arguments, and their
// evaluation for one platform.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "instance/game_platform.hpp"
#include "utils/json_codec.hpp"

namespace korvel {

struct Os {
  std::optional<std::string> name;  // bare ("windows") or composite ("windows-arm64")
  std::optional<std::string> arch;

  bool operator==(const Os&) const = default;
};

using FeatureMap = std::unordered_map<std::string, bool>;

struct Rule {
  std::string action;  // only the exact text "allow" allows
  std::optional<Os> os;
  std::optional<FeatureMap> features;

  bool operator==(const Rule&) const = default;
};

// True when at least one matching rule allows and no matching rule has
// another action. The platform knows one feature, "has_custom_resolution".
bool rules_allow_platform(const std::vector<Rule>& rules, std::string_view os_name,
                          std::string_view arch);
inline bool rules_allow_platform(const std::vector<Rule>& rules, const GamePlatform& platform) {
  return rules_allow_platform(rules, platform.os_name, platform.arch);
}

// True when the list is empty or holds `os_name` exactly.
bool os_list_includes_os(const std::vector<std::string>& os_list, std::string_view os_name);
inline bool os_list_includes_windows(const std::vector<std::string>& os_list) {
  return os_list_includes_os(os_list, "windows");
}
inline bool os_list_includes_platform(const std::vector<std::string>& os_list,
                                      const GamePlatform& platform) {
  return os_list_includes_os(os_list, platform.os_name);
}

// A features value: an object of booleans; a repeated name keeps the later.
bool de_string_bool_map(json::Reader& r, FeatureMap& out);

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::Os);
KORVEL_JSON_CODEC(korvel::Rule);
KORVEL_JSON_CODEC(std::vector<korvel::Rule>);
