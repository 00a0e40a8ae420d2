#pragma once
// The self-update state. While one is set the update page covers the
// window; none brings the main view.

#include <QObject>
#include <optional>

#include "frontend/bridge_types.hpp"

namespace korvel {

class UpdateEntries : public QObject {
  Q_OBJECT

 public:
  // The window opens on the check, before the backend has said anything.
  UpdateEntries() : status_(UpdateStatus{.kind = UpdateStatus::Kind::Checking}) {}

  const std::optional<UpdateStatus>& status() const { return status_; }

  // `Skipped` and `UpToDate` are kept as none: no update page.
  void apply(UpdateStatus status);

 signals:
  void changed();

 private:
  std::optional<UpdateStatus> status_;
};

}  // namespace korvel
