#pragma once
// The copy of a published list an entity holds.

#include <vector>

#include "bridge/shared.hpp"

namespace korvel {

// Makes `held` a copy of `next` (none is the empty list); false, with
// nothing copied, when it holds that already.
template <class T>
bool replace_held_list(std::vector<T>& held, const SharedList<T>& next) {
  if (next ? *next == held : held.empty()) return false;
  held = next ? *next : std::vector<T>{};
  return true;
}

}  // namespace korvel
