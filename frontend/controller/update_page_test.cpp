/*
 * Takes one page controller through checking, downloading, a read-only file system and skipped,
 * checking its text, its button and the commands it sends. Counters on its signals tell which
 * parts of the page an applied status announces.
 */
#include "frontend/controller/update_page.hpp"

#include <gtest/gtest.h>

#include "frontend/controller/shell.hpp"
#include "testing/qt_support.hpp"

namespace korvel {
namespace {

TEST(UpdatePageControllerTest, ProceedOnlyWhereShownAndProgressAloneOnAReport) {
  testing::qt_core_app();
  auto [tx, commands] = make_channel<BackendCommand>();
  FrontendHandles handles = make_frontend_handles("/data", std::move(tx));
  auto shell = Shell::make(handles.settings);
  // `make` renders once before it returns, so the counters connected below miss that first
  // drawing.
  auto page = UpdatePageController::make(handles, *shell);
  int lines = 0, progress = 0, proceed = 0;
  QObject::connect(page.get(), &UpdatePageController::linesChanged, [&] { ++lines; });
  QObject::connect(page.get(), &UpdatePageController::progressChanged, [&] { ++progress; });
  QObject::connect(page.get(), &UpdatePageController::proceedChanged, [&] { ++proceed; });

  EXPECT_EQ(page->lines(), QStringList{"Checking for updates..."});
  EXPECT_FALSE(page->click("update-proceed"));
  EXPECT_FALSE(commands.try_receive().value);

  using Kind = UpdateStatus::Kind;
  // 1'572'864 is 1.5 times 1'048'576 and half of 3'145'728, hence the text and the fraction below.
  handles.update->apply({.kind = Kind::Downloading, .downloaded = 1'572'864, .total = 3'145'728});
  EXPECT_EQ(page->progress_text(), "1.5 / 3.0 MB");
  EXPECT_DOUBLE_EQ(page->fraction(), 0.5);
  EXPECT_DOUBLE_EQ(page->column_width(), 340);
  // A report changes the bar and its text, not the line or the button.
  lines = progress = 0;
  // Text and fraction both move here, yet they share one signal, so the count is 1.
  handles.update->apply({.kind = Kind::Downloading, .downloaded = 2'097'152, .total = 3'145'728});
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(progress, 1);
  EXPECT_EQ(page->progress_text(), "2.0 / 3.0 MB");
  EXPECT_FALSE(page->click("update-proceed"));
  EXPECT_EQ(proceed, 0);

  handles.update->apply({.kind = Kind::ReadOnlyFilesystem});
  EXPECT_FALSE(page->has_progress());
  EXPECT_EQ(page->proceed_id(), "update-proceed");
  EXPECT_EQ(proceed, 1);
  EXPECT_FALSE(page->click("refresh"));
  EXPECT_TRUE(page->click("update-proceed"));
  // The refused clicks sent nothing, so the first command in the channel comes from the accepted
  // click.
  auto polled = commands.try_receive();
  ASSERT_TRUE(polled.value);
  EXPECT_TRUE(std::holds_alternative<backend_command::ProceedAfterUpdate>(*polled.value));

  handles.update->apply({.kind = Kind::Skipped});
  EXPECT_TRUE(page->lines().isEmpty());
  EXPECT_EQ(page->proceed_id(), "");
  EXPECT_FALSE(page->click("update-proceed"));
}

}  // namespace
}  // namespace korvel
