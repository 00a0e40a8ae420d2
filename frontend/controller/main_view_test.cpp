/*
 * Tests the main view against a fake page host: panel clicks must change and mark the page, while
 * refresh must send a command and follow the backends' status and the language. The fixture
 * publishes backend lists through the shared handles and reads labels back from the button model.
 */
#include "frontend/controller/main_view.hpp"

#include <gtest/gtest.h>

#include "frontend/controller/shell.hpp"
#include "testing/frontend/page_host_fake.hpp"
#include "testing/qt_support.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

class MainViewTest : public ::testing::Test {
 protected:
  MainViewTest() {
    testing::qt_core_app();
    handles = host.handles();
    shell = Shell::make(handles.settings);
    view = MainViewController::make(handles, host, *shell);
  }
  // The language outlives the fixture, so a test that switches it would otherwise pass Russian
  // labels on to the next one.
  void TearDown() override { set_ui_language(UiLanguage::English); }

  // Taking the commands also clears them, so each call counts only those sent since the last.
  size_t sent() { return host.take_commands().size(); }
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

  testing::FakePageHost host;
  FrontendHandles handles;
  std::unique_ptr<Shell> shell;
  // Declared last and so destroyed first, while the page host it refers to still exists.
  std::unique_ptr<MainViewController> view;
};

TEST_F(MainViewTest, PanelClicksChangeThePageAndMarkIt) {
  EXPECT_TRUE(view->click("open-accounts"));
  EXPECT_TRUE(host.page().accounts_open);
  EXPECT_EQ(host.changes, 1);
  EXPECT_TRUE(view->click("open-settings"));
  EXPECT_TRUE(host.page().global_settings_open);
  EXPECT_FALSE(host.page().accounts_open);
  EXPECT_EQ(host.changes, 2);
  EXPECT_EQ(sent(), 0u);
  EXPECT_FALSE(view->click("open-nothing"));
  EXPECT_EQ(host.changes, 2);
}

TEST_F(MainViewTest, RefreshFollowsEveryChangeOfTheBackends) {
  EXPECT_EQ(label("refresh"), "Refresh");
  EXPECT_TRUE(view->click("refresh"));
  EXPECT_EQ(sent(), 1u);

  // One loading backend among loaded ones is enough to change the label and disable the button.
  publish({CatalogStatus::Loaded, CatalogStatus::Loading});
  EXPECT_EQ(label("refresh"), "Refreshing...");
  EXPECT_FALSE(view->click("refresh"));
  EXPECT_EQ(sent(), 0u);

  set_ui_language(UiLanguage::Russian);
  // No backend list is published here, so the new labels have to arrive through the shell's
  // `languageChanged`.
  handles.settings->replace(LauncherSettingsValue{"ru", false, false});
  EXPECT_EQ(label("refresh"), "Обновление...");
  EXPECT_EQ(label("open-backends"), "Настроить бэкенды");

  publish({CatalogStatus::Loaded, CatalogStatus::Offline});
  EXPECT_EQ(label("refresh"), "Обновить");
  EXPECT_TRUE(view->click("refresh"));
  EXPECT_EQ(sent(), 1u);
  EXPECT_EQ(host.changes, 0);
}

}  // namespace
}  // namespace korvel
