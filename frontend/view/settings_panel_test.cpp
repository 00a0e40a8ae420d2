/*
 * Exercises the settings panel by publishing settings to a fake host, rendering the view and
 * running its click handlers, then comparing the commands, page state, opener calls and notices
 * that result. No backend answers here, so a test that needs new values publishes them itself. A
 * view keeps what it was drawn with, which is why most checks of changed texts render again first.
 * The controller test at the end covers the step the others do by hand, drawing the panel again
 * after a publish.
 */
#include "frontend/view/settings_panel.hpp"

#include <gtest/gtest.h>

#include "frontend/controller/settings_panel.hpp"
#include "frontend/view/action_bar.hpp"
#include "testing/frontend/page_host_fake.hpp"
#include "testing/qt_support.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using namespace backend_command;

using Saved = std::tuple<std::string, bool, bool>;

// Each test gets its own fake host with an absolute data directory; the test for a relative one
// builds a second host.
class SettingsPanelTest : public ::testing::Test {
 protected:
  // The language is shared by the whole process, so it is put back for tests that expect English
  // texts.
  void TearDown() override { set_ui_language(UiLanguage::English); }

  // Replaces all the settings at once, as a backend update would; views drawn earlier keep their
  // old values.
  void publish(LauncherSettingsValue value) {
    host.page().handles.settings->replace(std::move(value));
  }
  // The one command sent since the last call, as (language, hide window,
  // hide usernames).
  Saved sent_save() {
    auto sent = host.take_commands();
    EXPECT_EQ(sent.size(), 1u);
    // EXPECT_EQ does not end the function, so this check keeps sent[0] from being read in an empty
    // list. The blank result has an empty language, which matches no expected value, so the
    // caller's comparison fails as well.
    if (sent.size() != 1 || !std::holds_alternative<SaveSettings>(sent[0])) return {};
    const auto& s = std::get<SaveSettings>(sent[0]);
    return {s.language, s.hide_window_after_launch, s.hide_usernames_in_cards};
  }

  testing::FakePageHost host{testing::FakePageOptions{.data_dir = "/data/korvel"}};
};

// Each command carries all three values, so the rows also check that the two untouched ones go
// through unchanged.
TEST_F(SettingsPanelTest, TogglesAndLanguagesSendTheShownValuesWithOneChanged) {
  struct Case {
    LauncherSettingsValue shown;
    const char* id;
    Saved sent;
  };
  const Case cases[] = {
      {{"en", false, false}, "toggle-hide-after-launch", {"en", true, false}},
      {{"ru", true, true}, "toggle-hide-after-launch", {"ru", false, true}},
      {{"en", false, true}, "toggle-hide-usernames", {"en", false, false}},
      {{"ru", true, false}, "toggle-hide-usernames", {"ru", true, true}},
      {{"en", true, false}, "language-ru", {"ru", true, false}},
      {{"ru", false, true}, "language-en", {"en", false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " from " + c.shown.language);
    publish(c.shown);
    SettingsPanelView view = render_settings_panel(host);
    // Runs only the button whose id the row names. If none matched, no command would be sent and
    // sent_save() would report it.
    for (const ButtonView* b : {&view.toggle_hide_after_launch, &view.toggle_hide_usernames,
                                &view.language_en, &view.language_ru}) {
      if (b->id != c.id) continue;
      // The language rows pick the language that is not shown, since the current one's button is
      // disabled.
      EXPECT_FALSE(b->disabled);
      b->on_click();
    }
    EXPECT_EQ(sent_save(), c.sent);
  }
}

// Both clicks use the value drawn, so the setting flips once.
TEST_F(SettingsPanelTest, TwoQuickClicksSendTheSameValue) {
  publish({"en", false, false});
  SettingsPanelView view = render_settings_panel(host);
  view.toggle_hide_after_launch.on_click();
  // The new value arrives between the clicks, but the view is not drawn again. A handler reading
  // the live settings would now send false and undo the first click.
  publish({"en", true, false});
  view.toggle_hide_after_launch.on_click();
  auto sent = host.take_commands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(std::get<SaveSettings>(sent[0]).hide_window_after_launch);
  EXPECT_TRUE(std::get<SaveSettings>(sent[1]).hide_window_after_launch);
}

TEST_F(SettingsPanelTest, LabelsFollowTheValuesAndTheLanguage) {
  // The published language decides which language button is disabled, and the interface language
  // decides the texts. They are set separately, so the test sets both.
  publish({"ru", true, false});
  set_ui_language(UiLanguage::Russian);
  SettingsPanelView ru = render_settings_panel(host);
  EXPECT_EQ(ru.title, "Настройки лаунчера");
  EXPECT_EQ(ru.close.label, "Закрыть");
  EXPECT_EQ(ru.hide_after_launch.title, "Скрывать лаунчер после запуска");
  EXPECT_EQ(ru.toggle_hide_after_launch.label, "Вкл.");
  EXPECT_EQ(ru.toggle_hide_usernames.label, "Выкл.");
  EXPECT_EQ(ru.language.title, "Язык");
  // The names of the languages are not translated, so users can find their own in either
  // interface.
  EXPECT_EQ(ru.language_en.label, "English");
  EXPECT_EQ(ru.language_ru.label, "Русский");
  EXPECT_FALSE(ru.language_en.disabled);
  EXPECT_TRUE(ru.language_ru.disabled);
  EXPECT_EQ(ru.open_directory.label, "Открыть папку лаунчера");
  EXPECT_EQ(ru.delete_all.title, "Удалить все данные лаунчера");
  EXPECT_EQ(ru.delete_all_button.label, "Удалить");
  EXPECT_EQ(ru.footer, "Korvel Launcher v0.1.0");

  publish({"en", false, true});
  set_ui_language(UiLanguage::English);
  SettingsPanelView en = render_settings_panel(host);
  EXPECT_EQ(en.title, "Launcher Settings");
  EXPECT_EQ(en.toggle_hide_after_launch.label, "Off");
  EXPECT_EQ(en.toggle_hide_usernames.label, "On");
  EXPECT_EQ(en.hide_usernames.description, "Hide the account line on instance cards.");
  EXPECT_TRUE(en.language_en.disabled);
  EXPECT_FALSE(en.language_ru.disabled);
  EXPECT_EQ(en.open_directory.label, "Open Launcher Directory");
  EXPECT_EQ(en.delete_all_button.label, "Delete");
  EXPECT_EQ(en.footer, "Korvel Launcher v0.1.0");
}

// The first click only arms and sends nothing; the second sends the delete and disarms, so the row
// returns to its normal colour.
TEST_F(SettingsPanelTest, DeleteAllNeedsASecondClick) {
  InstancesPage& page = host.page();
  SettingsPanelView view = render_settings_panel(host);
  EXPECT_EQ(view.delete_all.description,
            "Removes all instances, accounts, Java runtimes, caches and settings, then restarts "
            "the launcher.");
  EXPECT_EQ(view.delete_all.description_color, ThemeColor::MutedForeground);
  view.delete_all_button.on_click();
  EXPECT_TRUE(page.delete_all_armed);
  EXPECT_TRUE(host.take_commands().empty());
  // Arming counts as one change of the page, and the confirming click makes it two.
  EXPECT_EQ(host.changes, 1);

  // The warning text and its red colour are chosen at the render, so the first view would still
  // show the old description.
  view = render_settings_panel(host);
  EXPECT_EQ(view.delete_all.description, "Click again to delete everything");
  EXPECT_EQ(view.delete_all.description_color, ThemeColor::Red);
  EXPECT_EQ(view.delete_all_button.label, "Delete");
  view.delete_all_button.on_click();
  EXPECT_FALSE(page.delete_all_armed);
  auto sent = host.take_commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<DeleteAllData>(sent[0]));
  EXPECT_EQ(host.changes, 2);
  EXPECT_EQ(render_settings_panel(host).delete_all.description_color, ThemeColor::MutedForeground);
}

// The panel's close disarms; hiding it by other means leaves the arming.
TEST_F(SettingsPanelTest, CloseClearsTheArmedDelete) {
  InstancesPage& page = host.page();
  toggle_panel(page, PanelToggle::Settings);
  // The view is a temporary that is gone after the click, but the armed flag stays in the page,
  // where the next render finds it.
  render_settings_panel(host).delete_all_button.on_click();
  render_settings_panel(host).close.on_click();
  EXPECT_FALSE(page.global_settings_open);
  EXPECT_FALSE(page.delete_all_armed);

  // Hidden and shown again by the action bar's toggle, or replaced by
  // another panel: still armed, so one click deletes.
  toggle_panel(page, PanelToggle::Settings);
  render_settings_panel(host).delete_all_button.on_click();
  toggle_panel(page, PanelToggle::Settings);
  toggle_panel(page, PanelToggle::Backends);
  toggle_panel(page, PanelToggle::Settings);
  EXPECT_TRUE(page.global_settings_open);
  EXPECT_TRUE(page.delete_all_armed);
  render_settings_panel(host).delete_all_button.on_click();
  auto sent = host.take_commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<DeleteAllData>(sent[0]));
}

TEST_F(SettingsPanelTest, OpenDirectoryFailureIsAnErrorNoticeInTheClicksLanguage) {
  SettingsPanelView view = render_settings_panel(host);
  // The fake opener succeeds until an error is set, and success leaves no notice.
  view.open_directory.on_click();
  EXPECT_EQ(host.opener_calls.paths, std::vector<std::filesystem::path>{"/data/korvel"});
  EXPECT_TRUE(host.page().handles.notifications->notifications().empty());

  // From here on the opener fails with this text, which should end up in the notice unchanged.
  host.opener_calls.path_error = "No such file or directory";
  view.open_directory.on_click();
  set_ui_language(UiLanguage::Russian);
  // The same view is clicked again after the language change. Its message is built inside the
  // handler, so the second notice is Russian although the button was drawn in English.
  view.open_directory.on_click();
  const auto& shown = host.page().handles.notifications->notifications();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].severity, NotificationSeverity::Error);
  EXPECT_EQ(shown[0].message, "Failed to open launcher directory: No such file or directory");
  EXPECT_EQ(shown[1].severity, NotificationSeverity::Error);
  EXPECT_EQ(shown[1].message, "Не удалось открыть папку лаунчера: No such file or directory");
  // The directory is opened through the host's opener, so nothing goes to the backend.
  EXPECT_TRUE(host.take_commands().empty());
}

// A relative data directory reaches the opener made absolute.
TEST_F(SettingsPanelTest, RelativeDataDirectoryIsOpenedAbsolute) {
  testing::FakePageHost relative(testing::FakePageOptions{.data_dir = "-rf/korvel-data"});
  render_settings_panel(relative).open_directory.on_click();
  ASSERT_EQ(relative.opener_calls.paths.size(), 1u);
  const std::filesystem::path& opened = relative.opener_calls.paths[0];
  EXPECT_TRUE(opened.is_absolute());
  // The current directory is only put in front; the relative part follows it as given, with its
  // leading dash no longer at the start.
  EXPECT_EQ(opened, std::filesystem::current_path() / "-rf/korvel-data");
  // An absolute path comes back as it is, even if no such directory exists.
  EXPECT_EQ(launcher_directory_to_open("/abs/dir"), std::filesystem::path("/abs/dir"));
}

// The page's render draws the panel again after the settings change.
TEST_F(SettingsPanelTest, ControllerDrawsAgainOnPublishedSettings) {
  // The controller takes part in Qt's event handling, so the application object has to exist
  // before the page is built.
  testing::qt_core_app();
  auto page = testing::page_with_parts(host, {kSettingsPart});
  auto& panel = testing::page_part<SettingsPanelController>(*page, kSettingsPart);
  EXPECT_EQ(panel.view()["toggleHideUsernames"].toMap()["label"].toString(), QString("Off"));
  // As the event pump applies settings: the language first.
  set_ui_language(UiLanguage::Russian);
  publish({"ru", false, true});
  // Runs the waiting Qt events, so a redraw that was queued by the publish is done before the
  // label is read.
  testing::drain_events();
  EXPECT_EQ(panel.view()["toggleHideUsernames"].toMap()["label"].toString(), QString("Вкл."));
  // The current language's button is disabled: its click runs nothing.
  EXPECT_FALSE(panel.click("language-ru"));
  EXPECT_TRUE(panel.click("language-en"));
  // The flags are the ones just published, not those of the first drawing, so the redraw replaced
  // the handlers along with the labels.
  EXPECT_EQ(sent_save(), Saved("en", false, true));
}

}  // namespace
}  // namespace korvel
