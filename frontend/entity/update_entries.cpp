/*
 * Stores the reported status or clears it, then announces each call, even one that changes
 * nothing.
 */
#include "frontend/entity/update_entries.hpp"

namespace korvel {

void UpdateEntries::apply(UpdateStatus status) {
  using Kind = UpdateStatus::Kind;
  if (status.kind == Kind::Skipped || status.kind == Kind::UpToDate) {
    status_.reset();
  } else {
    status_ = std::move(status);
  }
  emit changed();
}

}  // namespace korvel
