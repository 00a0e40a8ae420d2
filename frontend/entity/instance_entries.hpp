#pragma once
// The instance cards as the backend last published them.

#include <QObject>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/bridge_types.hpp"

namespace korvel {

class InstanceEntries : public QObject {
  Q_OBJECT

 public:
  const std::vector<InstanceCard>& cards() const { return cards_; }

  // A copy of every card, in the backend's order; the cards it holds
  // already announce nothing.
  void replace(const SharedList<InstanceCard>& cards);
  // Gives the snapshot to the first card with the key when that card is
  // installing or launching; any other reply is dropped unannounced. A new
  // snapshot announces `tasksChanged` with the key, then `changed`; the one
  // the card holds announces nothing. Returns whether it was applied.
  bool set_tasks(std::string_view key, TaskSnapshot tasks);
  // While `changed` is announced: whether only a task snapshot changed, so
  // that views which show no progress can let it pass.
  bool only_tasks_changed() const { return only_tasks_; }

 signals:
  void changed();
  // Only this card's task snapshot changed; `changed` follows.
  void tasksChanged(const std::string& key);

 private:
  std::vector<InstanceCard> cards_;
  bool only_tasks_ = false;
};

}  // namespace korvel
