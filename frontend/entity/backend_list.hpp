#pragma once
// The backend rows as the backend last published them.

#include <QObject>
#include <vector>

#include "frontend/bridge_types.hpp"

namespace korvel {

class BackendList : public QObject {
  Q_OBJECT

 public:
  const std::vector<BackendRow>& backends() const { return backends_; }

  // A copy of every row, in the backend's order; the rows it holds
  // already announce nothing.
  void replace(const SharedList<BackendRow>& rows);

 signals:
  void changed();

 private:
  std::vector<BackendRow> backends_;
};

}  // namespace korvel
