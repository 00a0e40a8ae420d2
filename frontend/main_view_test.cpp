/*
 * Checks the main view's buttons from two sides: what a click does and what label a button shows.
 * The fixture builds the view over real handles and a fake host, and keeps the receiving end of
 * the command channel. A click therefore shows up either as a counted page change in the host or
 * as a command waiting in the channel.
 */
#include "frontend/main_view.hpp"

#include <gtest/gtest.h>

#include "frontend/shell.hpp"
#include "testing/qt_support.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

// Plays all three host roles itself, so one object serves the view, and changes counts the
// mark_changed calls.
class RecordingHost : public PageHost, public WindowOps, public SystemOpener {
 public:
  InstancesPage& page() override { return page_; }
  void mark_changed() override { ++changes; }
  WindowOps& window() override { return *this; }
  SystemOpener& opener() override { return *this; }
  void minimize() override {}
  void activate() override {}
  bool open_url(std::string_view) override { return false; }
  tl::expected<void, std::string> open_path(const std::filesystem::path&) override { return {}; }

  InstancesPage page_;
  int changes = 0;
};

class MainViewTest : public ::testing::Test {
 protected:
  MainViewTest() {
    testing::qt_core_app();
    auto [tx, rx] = make_channel<BackendCommand>();
    handles = make_frontend_handles("/data", std::move(tx));
    commands = std::move(rx);
    shell = Shell::make(handles.settings);
    view = MainViewController::make(handles, host, *shell);
  }
  // The language outlives the fixture, so a test that switches to Russian would otherwise change
  // the labels later tests expect.
  void TearDown() override { set_ui_language(UiLanguage::English); }

  // Drains the channel, so each call counts just the commands sent since the previous one.
  size_t sent() {
    size_t n = 0;
    while (commands.try_receive().value) ++n;
    return n;
  }
  void publish(std::initializer_list<CatalogStatus> statuses) {
    std::vector<BackendRow> rows;
    for (auto s : statuses) rows.push_back(BackendRow{.status = s});
    handles.backends->replace(share_list(std::move(rows)));
  }
  QString label(const QString& id) {
    auto* model = view->buttons();
    for (int i = 0; i < model->count(); ++i) {
      if (model->row(i).key == id) return model->row(i).values[0].toString();
    }
    return {};
  }

  // Members are destroyed in reverse order, so the view goes before the shell, host and handles it
  // was made from.
  FrontendHandles handles;
  CommandReceiver commands;
  RecordingHost host;
  std::unique_ptr<Shell> shell;
  std::unique_ptr<MainViewController> view;
};

TEST_F(MainViewTest, PanelClicksChangeThePageAndMarkIt) {
  EXPECT_TRUE(view->click("open-accounts"));
  EXPECT_TRUE(host.page_.accounts_open);
  EXPECT_EQ(host.changes, 1);
  EXPECT_TRUE(view->click("open-settings"));
  EXPECT_TRUE(host.page_.global_settings_open);
  EXPECT_FALSE(host.page_.accounts_open);
  EXPECT_EQ(host.changes, 2);
  EXPECT_EQ(sent(), 0u);
  // An unknown id is refused and leaves the count at 2.
  EXPECT_FALSE(view->click("open-nothing"));
  EXPECT_EQ(host.changes, 2);
}

TEST_F(MainViewTest, RefreshFollowsEveryChangeOfTheBackends) {
  EXPECT_EQ(label("refresh"), "Refresh");
  EXPECT_TRUE(view->click("refresh"));
  EXPECT_EQ(sent(), 1u);

  // One Loading row among loaded ones is enough to block the click.
  publish({CatalogStatus::Loaded, CatalogStatus::Loading});
  EXPECT_EQ(label("refresh"), "Refreshing...");
  EXPECT_FALSE(view->click("refresh"));
  EXPECT_EQ(sent(), 0u);

  set_ui_language(UiLanguage::Russian);
  handles.settings->replace(LauncherSettingsValue{"ru", false, false});
  EXPECT_EQ(label("refresh"), "Обновление...");
  EXPECT_EQ(label("open-backends"), "Настроить бэкенды");

  // Offline doesn't count as loading, so the button works again.
  publish({CatalogStatus::Loaded, CatalogStatus::Offline});
  EXPECT_EQ(label("refresh"), "Обновить");
  EXPECT_TRUE(view->click("refresh"));
  EXPECT_EQ(sent(), 1u);
  EXPECT_EQ(host.changes, 0);
}

}  // namespace
}  // namespace korvel
