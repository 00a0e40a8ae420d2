#include "frontend/task_progress_model.hpp"

#include <QSet>

#include "frontend/task_progress_rows.hpp"

namespace korvel {

TaskProgressModel::TaskProgressModel(QObject* parent)
    : KeyedListModel({"text", "fraction"}, parent) {}

QVariant TaskProgressModel::wrap(TaskSnapshot tasks) { return QVariant::fromValue(tasks); }

void TaskProgressModel::set_tasks(const TaskSnapshot& tasks) {
  bool changed = tasks != tasks_;
  tasks_ = tasks;
  std::vector<Row> rows;
  QSet<QString> keys;
  for (const auto& row : task_progress_rows(tasks)) {
    QString key = QString::number(row.key);
    // Ids are unique within a task list; a repeated one still gets a row.
    while (keys.contains(key)) key += QLatin1Char('+');
    keys.insert(key);
    rows.push_back({key, {QString::fromStdString(row.text), static_cast<double>(row.fraction)}});
  }
  set_rows(std::move(rows));
  if (changed) emit snapshotChanged();
}

void TaskProgressModel::set_snapshot(const QVariant& snapshot) {
  set_tasks(snapshot.canConvert<TaskSnapshot>() ? snapshot.value<TaskSnapshot>() : TaskSnapshot());
}

}  // namespace korvel
