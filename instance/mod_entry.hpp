#pragma once
// One mod of an instance: its identifier, its jar and the systems it is for.

#include <string>
#include <vector>

#include "instance/content_rule.hpp"
#include "utils/json_codec.hpp"

namespace korvel {

struct ModEntry {
  std::string mod_id;
  Object object;
  // Operating systems the entry is for; empty means every system.
  std::vector<std::string> os;

  bool operator==(const ModEntry&) const = default;
};

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::ModEntry);
