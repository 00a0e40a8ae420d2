/*
 * Checks how task snapshots become rows, by counting the model's signals as well as reading its
 * contents. The counts matter because rows must change in place: a model reset would give the same
 * contents but lose the delegates.
 */
#include "frontend/controller/task_progress_model.hpp"

#include <gtest/gtest.h>

#include "testing/frontend/instance_cards.hpp"
#include "testing/qt_support.hpp"

namespace korvel {
namespace {

using testing::task;

QStringList keys(const TaskProgressModel& model) {
  QStringList out;
  for (int i = 0; i < model.count(); ++i) out << model.row(i).key;
  return out;
}

TEST(TaskProgressModelTest, SnapshotsChangeRowsInPlace) {
  testing::qt_core_app();
  TaskProgressModel model;
  int resets = 0, inserts = 0, removals = 0, changes = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removals; });
  QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changes; });

  // Task 0 is finished and gets no row, so task 1 is row 0, with the fraction 3/10 = 0.3.
  model.set_tasks(share_list<TaskEntry>({task(0, "a", 1, 1, true), task(1, "b", 3, 10)}));
  EXPECT_EQ(keys(model), QStringList{"1"});
  EXPECT_EQ(model.row(0).values[0].toString(), "b · 3/10");
  EXPECT_FLOAT_EQ(model.row(0).values[1].toFloat(), 0.3f);

  inserts = 0;
  // Only the count of task 1 moves, from 3 to 4; its key stays "1", so one data change is due and
  // no insertion.
  model.set_tasks(share_list<TaskEntry>({task(0, "a", 1, 1, true), task(1, "b", 4, 10)}));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(inserts, 0);
  EXPECT_EQ(model.row(0).values[0].toString(), "b · 4/10");

  // The last unfinished task is done, so its row goes by a removal, not a reset.
  model.set_tasks(share_list<TaskEntry>({task(1, "b", 10, 10, true)}));
  EXPECT_EQ(model.count(), 0);
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(resets, 0);
}

TEST(TaskProgressModelTest, WrappedSnapshotAndOddInput) {
  testing::qt_core_app();
  TaskProgressModel model;
  auto tasks = share_list<TaskEntry>({task(2, "x", 0, 0), task(2, "y", 0, 0)});
  int announced = 0;
  QObject::connect(&model, &TaskProgressModel::snapshotChanged, [&] { ++announced; });
  model.set_snapshot(TaskProgressModel::wrap(tasks));
  // A repeated id still gets its own row.
  EXPECT_EQ(keys(model), (QStringList{"2", "2+"}));
  EXPECT_EQ(model.snapshot().value<TaskSnapshot>(), tasks);
  // The same snapshot again is no change, so the count stays at 1.
  model.set_snapshot(TaskProgressModel::wrap(tasks));
  EXPECT_EQ(announced, 1);
  // What is no snapshot shows nothing.
  model.set_snapshot(QVariant(QStringLiteral("tasks")));
  EXPECT_EQ(model.count(), 0);
  // The string already left an empty snapshot, the second announcement; a wrapped null equals it,
  // so no third follows.
  model.set_snapshot(TaskProgressModel::wrap(nullptr));
  EXPECT_EQ(model.count(), 0);
  EXPECT_EQ(announced, 2);
}

}  // namespace
}  // namespace korvel
