/*
 * Holds a copy of the published accounts and emits `changed` when it differs.
 */
#include "frontend/entity/account_entries.hpp"

#include "frontend/entity/held_list.hpp"

namespace korvel {

void AccountEntries::replace(const SharedList<AccountRow>& rows) {
  if (!replace_held_list(accounts_, rows)) return;
  emit changed();
}

}  // namespace korvel
