/*
 * Checks the root view in two ways: as plain data from render_root, and through the controller,
 * whose page and toast model have to follow the same entities without being asked to render. Each
 * fixture test starts with new update and notification entities. The builders for text elements
 * are checked at the end and need no fixture.
 */
#include "frontend/view/root.hpp"

#include <gtest/gtest.h>

#include "frontend/controller/root.hpp"
#include "frontend/controller/shell.hpp"
#include "frontend/view/text_elements.hpp"
#include "testing/qt_support.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

class RootTest : public ::testing::Test {
 protected:
  // The controller test ends in Russian, so the global language has to be put back for whatever
  // runs next.
  void TearDown() override { set_ui_language(UiLanguage::English); }

  std::shared_ptr<UpdateEntries> update = std::make_shared<UpdateEntries>();
  // Timers long enough never to fire here.
  std::shared_ptr<NotificationEntries> notifications =
      std::make_shared<NotificationEntries>(1000.0);
};

TEST_F(RootTest, PageFollowsTheUpdateState) {
  using Kind = UpdateStatus::Kind;
  // A new UpdateEntries already has a status, so the update page shows before anything has been
  // applied.
  EXPECT_EQ(render_root(*update, notifications).page, RootPage::Update);
  // Only UpToDate and Skipped lead to the main view; a failure stays on the update page. The cases
  // run in this order on one entity, so Checking after UpToDate also shows that the update page
  // can come back.
  const std::pair<Kind, RootPage> cases[] = {
      {Kind::UpToDate, RootPage::Main},      {Kind::Checking, RootPage::Update},
      {Kind::Downloading, RootPage::Update}, {Kind::Applying, RootPage::Update},
      {Kind::Failed, RootPage::Update},      {Kind::ReadOnlyFilesystem, RootPage::Update},
      {Kind::Skipped, RootPage::Main},
  };
  for (const auto& [kind, page] : cases) {
    update->apply(UpdateStatus{.kind = kind});
    EXPECT_EQ(render_root(*update, notifications).page, page) << static_cast<int>(kind);
  }
  EXPECT_STREQ(root_page_id(RootPage::Main), "main-view");
  EXPECT_STREQ(root_page_id(RootPage::Update), "update-page");
}

TEST_F(RootTest, ToastsBySeverityInBothLanguages) {
  struct Case {
    NotificationSeverity severity;
    const char* ru;
    const char* en;
    ThemeColor border;
  };
  const Case cases[] = {
      {NotificationSeverity::Info, "Информация", "Info", ThemeColor::Blue},
      {NotificationSeverity::Success, "Успех", "Success", ThemeColor::Green},
      {NotificationSeverity::Warning, "Предупреждение", "Warning", ThemeColor::Yellow},
      {NotificationSeverity::Error, "Ошибка", "Error", ThemeColor::Red},
  };
  for (const auto& c : cases) {
    set_ui_language(UiLanguage::Russian);
    // A toast fixes its title and button label when it is built, so each language needs its own
    // render.
    ToastView ru =
        render_notification_toast(Notification{"Сообщение", 7, c.severity}, notifications);
    EXPECT_EQ(ru.title, c.ru);
    EXPECT_EQ(ru.dismiss.label, "Закрыть");
    set_ui_language(UiLanguage::English);
    ToastView en =
        render_notification_toast(Notification{"Сообщение", 7, c.severity}, notifications);
    EXPECT_EQ(en.title, c.en);
    EXPECT_EQ(en.dismiss.label, "Dismiss");
    // The message keeps the words it came with.
    EXPECT_EQ(en.message, "Сообщение");
    EXPECT_EQ(en.border, c.border);
    EXPECT_EQ(en.dismiss.id, "dismiss-notification-7");
    EXPECT_FALSE(en.dismiss.disabled);
  }
}

// Two notifications with the same severity and text stay two toasts, so removal has to go by id.
// Ids count up from 0 in the order of pushing and are not renumbered: with 0 gone, the first toast
// is 1. An empty message still makes a toast.
TEST_F(RootTest, DismissRemovesOnlyItsToast) {
  notifications->push(NotificationSeverity::Error, "same");
  notifications->push(NotificationSeverity::Error, "same");
  notifications->push(NotificationSeverity::Error, "");
  RootView view = render_root(*update, notifications);
  ASSERT_EQ(view.toasts.size(), 3u);
  EXPECT_EQ(view.toasts[0].dismiss.id, "dismiss-notification-0");
  EXPECT_EQ(view.toasts[1].dismiss.id, "dismiss-notification-1");
  EXPECT_EQ(view.toasts[2].message, "");
  // The click changes the entity and not this view, which is why the view is rendered again before
  // counting.
  view.toasts[0].dismiss.on_click();
  view = render_root(*update, notifications);
  ASSERT_EQ(view.toasts.size(), 2u);
  EXPECT_EQ(view.toasts[0].id, 1u);
  EXPECT_EQ(view.toasts[0].message, "same");
}

TEST_F(RootTest, ControllerDrawsOnEveryChange) {
  testing::qt_core_app();
  auto settings = std::make_shared<LauncherSettingsEntries>();
  auto shell = Shell::make(settings);
  auto root = RootController::make(update, notifications, *shell);
  int page_changes = 0;
  QObject::connect(root.get(), &RootController::pageChanged, [&] { ++page_changes; });
  EXPECT_EQ(root->page(), "update-page");

  update->apply(UpdateStatus{.kind = UpdateStatus::Kind::UpToDate});
  EXPECT_EQ(root->page(), "main-view");
  update->apply(UpdateStatus{.kind = UpdateStatus::Kind::UpToDate});
  // Applying the same state a second time is no change of page, so the signal has fired once in
  // all, for the step from update to main.
  EXPECT_EQ(page_changes, 1);

  notifications->push(NotificationSeverity::Warning, "w");
  notifications->push(NotificationSeverity::Info, "i");
  auto* toasts = root->toasts();
  ASSERT_EQ(toasts->count(), 2);
  // Roles are found by name, so the test does not depend on their numbers.
  int title = toasts->role("title");
  EXPECT_EQ(toasts->data(toasts->index(0), title).toString(), "Warning");

  // A language switch reaches the titles at once, row by row.
  int resets = 0;
  // Resets and row changes are recorded apart to tell an update in place from a rebuild. A reset
  // makes attached views discard their items, which a mere change of language should not cause.
  std::vector<QList<int>> changed;
  QObject::connect(toasts, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(toasts, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                     changed.push_back(roles);
                   });
  // The language is switched before the settings change is made, so that texts redrawn on that
  // change are already Russian.
  set_ui_language(UiLanguage::Russian);
  settings->replace(LauncherSettingsValue{"ru", false, false});
  EXPECT_EQ(shell->language(), "ru");
  EXPECT_EQ(toasts->data(toasts->index(0), title).toString(), "Предупреждение");
  EXPECT_EQ(toasts->data(toasts->index(1), toasts->role("dismissLabel")).toString(), "Закрыть");
  EXPECT_EQ(resets, 0);
  ASSERT_EQ(changed.size(), 2u);
  // Only the title and the button label depend on the language, so no other role is reported as
  // changed.
  EXPECT_EQ(changed[0], (QList<int>{title, toasts->role("dismissLabel")}));

  // click tells whether a toast has such a button: no notification had the id 9, while 0 is the
  // older toast, and removing it leaves the one with key 1.
  EXPECT_FALSE(root->click("dismiss-notification-9"));
  EXPECT_TRUE(root->click("dismiss-notification-0"));
  ASSERT_EQ(toasts->count(), 1);
  EXPECT_EQ(toasts->data(toasts->index(0), toasts->role("key")).toString(), "1");
}

TEST(TextElementsTest, Builders) {
  auto caption = muted_caption("");
  EXPECT_EQ(caption.text, "");
  EXPECT_FLOAT_EQ(caption.font_size_rem, 0.875f);
  EXPECT_EQ(caption.lightness, 0.6666667f);
  // A lightness of 2/3 gives 255 * 2/3 = 170, which is AA in each channel of the grey. Full alpha
  // is left out of the text.
  EXPECT_EQ(hsla_hex(caption.hue, caption.saturation, caption.lightness, caption.alpha), "#AAAAAA");
  EXPECT_EQ(hsla_hex(0, 1, 0.5f, 1), "#FF0000");
  // Alpha comes first when it is below 1: 0.5 * 255 = 127.5 is rounded up to 128, or 80, and a hue
  // of 2/3 is pure blue, 0000FF.
  EXPECT_EQ(hsla_hex(2.0f / 3, 1, 0.5f, 0.5f), "#800000FF");
  auto text = new_selectable_text("auth-device-code", "");
  EXPECT_EQ(text.id, "auth-device-code");
  EXPECT_EQ(text.text, "");
}

}  // namespace
}  // namespace korvel
