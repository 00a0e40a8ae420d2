/*
 * Holds the published cards and patches task snapshots into them between publications.
 */
#include "frontend/entity/instance_entries.hpp"

#include "frontend/entity/held_list.hpp"

namespace korvel {

void InstanceEntries::replace(const SharedList<InstanceCard>& cards) {
  if (!replace_held_list(cards_, cards)) return;
  // A slot reached from `set_tasks` may call this while the flag is still up.
  only_tasks_ = false;
  emit changed();
}

bool InstanceEntries::set_tasks(std::string_view key, TaskSnapshot tasks) {
  for (auto& card : cards_) {
    if (card.key != key) continue;
    auto kind = card.status.kind;
    if (kind != InstanceStatusKind::Installing && kind != InstanceStatusKind::Launching) {
      return false;
    }
    if (same_value(card.status.tasks, tasks)) return true;
    card.status.tasks = std::move(tasks);
    emit tasksChanged(card.key);
    // Up only during this emit, so a slot must read it directly; a queued one would find it false.
    only_tasks_ = true;
    emit changed();
    only_tasks_ = false;
    return true;
  }
  return false;
}

}  // namespace korvel
