#pragma once
// What a searchable version select offers: every version, and those the
// current search text shows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/shared.hpp"

namespace korvel {

struct VersionList {
  std::vector<SharedText> items;
  std::vector<SharedText> matches;

  // A new list, shown whole: the search is not run again until its text
  // changes.
  void set_items(std::vector<SharedText> next);
  // Shows the items whose lower-cased text begins with the search text,
  // trimmed of white space and lower-cased; every item for an empty one.
  void search(std::string_view text);
  bool contains(std::string_view value) const;
};

// A select's list and the entry chosen in it (an item's text is its value).
struct VersionSelect {
  VersionList list;
  std::optional<std::string> selected;
};

}  // namespace korvel
