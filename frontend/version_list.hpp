#pragma once
// What a searchable version select offers: every version, and those the
// current search text shows.

#include <optional>
#include <string>
#include <vector>

#include "bridge/shared.hpp"

namespace korvel {

struct VersionList {
  std::vector<SharedText> items;
  std::vector<SharedText> matches;
};

// A select's list and the entry chosen in it (an item's text is its value).
struct VersionSelect {
  VersionList list;
  std::optional<std::string> selected;
};

}  // namespace korvel
