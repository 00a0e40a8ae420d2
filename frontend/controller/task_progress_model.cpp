/*
 * Turns task snapshots into keyed rows, whether they come from C++ or through the QML property;
 * both ways end in `set_task_rows`.
 */
#include "frontend/controller/task_progress_model.hpp"

#include <QSet>

namespace korvel {

TaskProgressModel::TaskProgressModel(QObject* parent)
    : KeyedListModel({"text", "fraction"}, parent) {}

QVariant TaskProgressModel::wrap(TaskSnapshot tasks) { return QVariant::fromValue(tasks); }

void TaskProgressModel::set_tasks(const TaskSnapshot& tasks) {
  set_task_rows(tasks, task_progress_rows(tasks));
}

void TaskProgressModel::set_task_rows(const TaskSnapshot& tasks,
                                      const std::vector<TaskProgressRow>& shown) {
  // Has to be compared before `tasks_` is overwritten, or no change would ever be seen.
  bool changed = tasks != tasks_;
  tasks_ = tasks;
  std::vector<Row> rows;
  QSet<QString> keys;
  for (const auto& row : shown) {
    // Rows are told apart by key, so three tasks with id 2 become "2", "2+" and "2++".
    QString key = QString::number(row.key);
    // Ids are unique within a task list; a repeated one still gets a row.
    while (keys.contains(key)) key += QLatin1Char('+');
    keys.insert(key);
    rows.push_back({key, {QString::fromStdString(row.text), static_cast<double>(row.fraction)}});
  }
  set_rows(std::move(rows));
  // Sent after the rows are set, so a listener finds rows and snapshot in agreement.
  if (changed) emit snapshotChanged();
}

void TaskProgressModel::set_snapshot(const QVariant& snapshot) {
  set_tasks(snapshot.canConvert<TaskSnapshot>() ? snapshot.value<TaskSnapshot>() : TaskSnapshot());
}

}  // namespace korvel
