#pragma once
// Small routines shared by the file sync, the install job and the instance
// cards: optional mod set states and extending a sync plan.

#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvel {

// Each set's state: the user's saved choice for its id, else its default.
// A later set with the same id replaces the earlier one.
template <class OptionalModSets, class SavedChoices>
std::unordered_map<std::string, bool> resolve_optional_set_states(const OptionalModSets& sets,
                                                                  const SavedChoices& saved) {
  std::unordered_map<std::string, bool> states;
  states.reserve(std::size(sets));
  for (const auto& set : sets) {
    auto choice = saved.find(set.id);
    states.insert_or_assign(
        set.id, choice != saved.end() ? bool(choice->second) : bool(set.enabled_by_default));
  }
  return states;
}

// Moves the items of `from` to the end of `to`; into an empty list by
// taking its storage.
template <class T>
void append_moved(std::vector<T>& to, std::vector<T>& from) {
  if (to.empty()) {
    to = std::move(from);
  } else {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  }
}

// Moves the four lists of a planning step to the end of the plan's lists of
// the same kind, in order; a path already listed for deletion keeps its
// first place.
template <class Plan, class Check, class Config, class Delete, class OptionalLink>
void extend_sync_plan(Plan& plan, std::vector<Check> check, std::vector<Config> config,
                      Delete delete_paths, std::vector<OptionalLink> optional_links) {
  append_moved(plan.check, check);
  append_moved(plan.config, config);
  for (auto& path : delete_paths) plan.delete_.push(std::move(path));
  append_moved(plan.optional_links, optional_links);
}

}  // namespace korvel
