#include "frontend/entity/account_entries.hpp"

namespace korvel {

void AccountEntries::replace(const SharedList<AccountRow>& rows) {
  std::vector<AccountRow> next;
  if (rows) next = *rows;
  if (next == accounts_) return;
  accounts_ = std::move(next);
  emit changed();
}

}  // namespace korvel
