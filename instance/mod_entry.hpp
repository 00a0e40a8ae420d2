#pragma once
// One mod of an instance: its identifier, its jar and the systems it is for.

#include <string>
#include <vector>

#include "instance/content_rule.hpp"

namespace korvel {

struct ModEntry {
  std::string mod_id;
  Object object;
  // Operating systems the entry is for; empty means every system.
  std::vector<std::string> os;

  bool operator==(const ModEntry&) const = default;
};

}  // namespace korvel

template <>
struct korvel::json::Record<korvel::ModEntry> {
  static constexpr std::string_view name = "ModEntry";
  static constexpr auto fields = std::tuple{json::required("mod_id", &ModEntry::mod_id),
                                            json::required("object", &ModEntry::object),
                                            json::defaulted("os", &ModEntry::os).skip_if_empty()};
};
