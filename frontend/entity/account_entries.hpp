#pragma once
// The accounts as the backend last published them.

#include <QObject>
#include <vector>

#include "frontend/bridge_types.hpp"

namespace korvel {

class AccountEntries : public QObject {
  Q_OBJECT

 public:
  const std::vector<AccountRow>& accounts() const { return accounts_; }

  // A copy of every row, in the backend's order; the rows it holds
  // already announce nothing.
  void replace(const SharedList<AccountRow>& rows);

 signals:
  void changed();

 private:
  std::vector<AccountRow> accounts_;
};

}  // namespace korvel
