#pragma once
// The instance cards as the backend last published them.

#include <QObject>
#include <string_view>
#include <vector>

#include "frontend/bridge_types.hpp"

namespace korvel {

class InstanceEntries : public QObject {
  Q_OBJECT

 public:
  const std::vector<InstanceCard>& cards() const { return cards_; }

  // A copy of every card, in the backend's order.
  void replace(const SharedList<InstanceCard>& cards);
  // Gives the snapshot to the first card with the key when that card is
  // installing or launching; any other reply is dropped unannounced.
  // Returns whether it was applied.
  bool set_tasks(std::string_view key, TaskSnapshot tasks);

 signals:
  void changed();

 private:
  std::vector<InstanceCard> cards_;
};

}  // namespace korvel
