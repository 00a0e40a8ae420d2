/*
 * Evaluates rule lists for one platform and defines the JSON codecs of the rule types.
 * rules_allow_platform walks a list and asks rule_matches about each rule, which in turn compares
 * the OS and the features.
 */
#include "instance/rules.hpp"

#include <fmt/format.h>

#include "utils/json.hpp"

// Field order matters, because an Os may also be read from an array: ["osx",null] sets the name,
// then the arch.
template <>
struct korvel::json::Record<korvel::Os> {
  static constexpr std::string_view name = "Os";
  static constexpr auto fields =
      std::tuple{json::optional("name", &Os::name), json::optional("arch", &Os::arch)};
};

template <>
struct korvel::json::Record<korvel::Rule> {
  static constexpr std::string_view name = "Rule";
  static constexpr auto fields =
      std::tuple{json::required("action", &Rule::action), json::optional("os", &Rule::os),
                 json::optional("features", &Rule::features)};
};

KORVEL_JSON_DEFINE_CODEC(korvel::Os, json::RecordCodec<korvel::Os>)
KORVEL_JSON_DEFINE_CODEC(korvel::Rule, json::RecordCodec<korvel::Rule>)
KORVEL_JSON_DEFINE_CODEC(std::vector<korvel::Rule>, json::VectorCodec<korvel::Rule>)

namespace korvel {

namespace {

bool feature_present(std::string_view name) { return name == "has_custom_resolution"; }

// For windows on x86_64, the names "windows" and "windows-x86_64" match and "windows-arm64" does
// not. An Os with neither field matches everywhere.
bool os_matches(const Os& os, std::string_view os_name, std::string_view arch) {
  if (os.arch && *os.arch != arch) return false;
  if (os.name && *os.name != os_name) {
    // The composite is formed only when the plain comparison fails.
    if (*os.name != fmt::format("{}-{}", os_name, arch)) return false;
  }
  return true;
}

bool rule_matches(const Rule& rule, std::string_view os_name, std::string_view arch) {
  if (rule.os && !os_matches(*rule.os, os_name, arch)) return false;
  if (rule.features) {
    for (const auto& [name, required] : *rule.features) {
      // An unknown feature counts as absent, so {"is_demo_user":false} matches and true does not.
      if (feature_present(name) != required) return false;
    }
  }
  return true;
}

}  // namespace

bool rules_allow_platform(const std::vector<Rule>& rules, std::string_view os_name,
                          std::string_view arch) {
  bool allowed = false;
  for (const auto& rule : rules) {
    if (!rule_matches(rule, os_name, arch)) continue;
    // Ends the walk even after an earlier allow, so the order of the rules does not change the
    // result.
    if (rule.action != "allow") return false;
    allowed = true;
  }
  return allowed;
}

bool os_list_includes_os(const std::vector<std::string>& os_list, std::string_view os_name) {
  if (os_list.empty()) return true;
  for (const auto& os : os_list) {
    if (os == os_name) return true;
  }
  return false;
}

bool de_string_bool_map(json::Reader& r, FeatureMap& out) {
  return json::Codec<FeatureMap>::read(r, out);
}

}  // namespace korvel
