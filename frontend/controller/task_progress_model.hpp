#pragma once
// The progress rows of an instance's running operation as a list for QML,
// changed in place at each new task snapshot (the backend sends one up to
// every 33 ms), so the rows' delegates stay.
//
// Use it through `TaskProgressList.qml`:
// - from QML, hand the list the snapshot the card's or the dialog's model
//   carries, wrapped by `TaskProgressModel::wrap`:
//       TaskProgressList { width: parent.width; snapshot: model.tasks }
//   (a role whose value is `TaskProgressModel::wrap(status.tasks)`; the
//   keyed list compares the wrapped pointers, so a new snapshot reaches
//   the list and an unchanged one costs nothing);
// - or from C++, own a `TaskProgressModel`, call `set_tasks` with each
//   snapshot and hand it to the list's `progress` property.
// Each row has the roles "key" (the stage's id), "text" and "fraction";
// `TaskProgressList` names its rows "{idPrefix}{key}" ("task-progress-0").

#include <QtQml/qqmlregistration.h>
#include <QVariant>

#include "frontend/bridge_types.hpp"
#include "frontend/controller/keyed_list_model.hpp"
#include "frontend/view/task_progress_rows.hpp"

namespace korvel {

class TaskProgressModel : public KeyedListModel {
  Q_OBJECT
  QML_ELEMENT
  // A wrapped `TaskSnapshot`; anything else counts as an empty list.
  Q_PROPERTY(QVariant snapshot READ snapshot WRITE set_snapshot NOTIFY snapshotChanged)

 public:
  explicit TaskProgressModel(QObject* parent = nullptr);

  static QVariant wrap(TaskSnapshot tasks);

  // One row per unfinished stage, in the list's order.
  void set_tasks(const TaskSnapshot& tasks);
  // The same, with the rows `task_progress_rows` made of `tasks` already.
  void set_task_rows(const TaskSnapshot& tasks, const std::vector<TaskProgressRow>& rows);

  QVariant snapshot() const { return wrap(tasks_); }
  void set_snapshot(const QVariant& snapshot);

 signals:
  void snapshotChanged();

 private:
  TaskSnapshot tasks_;
};

}  // namespace korvel
