#include "frontend/ui_task.hpp"

#include <gtest/gtest.h>

#include "testing/qt_support.hpp"

namespace korvel {
namespace {

TEST(UiTaskTest, RunsOnALaterTurnNeverInsideTheCall) {
  testing::qt_core_app();
  QObject context;
  int runs = 0;
  spawn_ui_task(&context, [&] { ++runs; });
  EXPECT_EQ(runs, 0);
  ASSERT_TRUE(testing::process_until([&] { return runs == 1; }));
  ASSERT_TRUE(testing::run_queued());
  EXPECT_EQ(runs, 1);
}

TEST(UiTaskTest, AGoneContextCancelsTasksAndTimers) {
  testing::qt_core_app();
  int runs = 0;
  {
    QObject context;
    spawn_ui_task(&context, [&] { ++runs; });
    spawn_ui_timer(&context, std::chrono::milliseconds(1), [&] { ++runs; });
  }
  QObject witness;
  bool later = false;
  spawn_ui_timer(&witness, std::chrono::milliseconds(20), [&] { later = true; });
  ASSERT_TRUE(testing::process_until([&] { return later; }));
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace korvel
