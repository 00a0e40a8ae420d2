#include "frontend/entity/backend_list.hpp"

namespace korvel {

void BackendList::replace(const SharedList<BackendRow>& rows) {
  std::vector<BackendRow> next;
  if (rows) next = *rows;
  if (next == backends_) return;
  backends_ = std::move(next);
  emit changed();
}

}  // namespace korvel
