/*
 * Holds a copy of the published backends and emits `changed` when it differs.
 */
#include "frontend/entity/backend_list.hpp"

#include "frontend/entity/held_list.hpp"

namespace korvel {

void BackendList::replace(const SharedList<BackendRow>& rows) {
  if (!replace_held_list(backends_, rows)) return;
  emit changed();
}

}  // namespace korvel
