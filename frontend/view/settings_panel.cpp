/*
 * Builds the launcher settings panel as plain data: each render reads the published settings, the
 * page's armed flag and the current language, and fills in texts and click handlers. A setting's
 * button sends the complete settings with one value changed and alters nothing locally, so the new
 * value shows only once it is published and drawn again. Close and delete work on the page's own
 * state instead and mark the host as changed. Their handlers hold the host by reference, so it
 * must outlive the view.
 */
#include "frontend/view/settings_panel.hpp"

#include <fmt/format.h>

#include <system_error>

#include "utils/product.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using backend_command::SaveSettings;

// The word is picked in the language current at the call, and callers copy it into the label.
std::string_view on_off(bool on) { return on ? tr("Вкл.", "On") : tr("Выкл.", "Off"); }

}  // namespace

// Puts the current directory in front without needing the path to exist: "-rf/data" seen from
// "/home" becomes "/home/-rf/data", which starts with a slash and not a dash.
std::filesystem::path launcher_directory_to_open(const std::filesystem::path& data_dir) {
  if (data_dir.is_absolute()) return data_dir;
  // With an error code, a missing current directory is reported here and does not throw out of the
  // render.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(data_dir, ec);
  // Without a current directory the opener refuses the relative path.
  return ec ? data_dir : absolute;
}

SettingsPanelView render_settings_panel(PageHost& host) {
  InstancesPage& page = host.page();
  const FrontendHandles& handles = page.handles;
  const CommandSender& sender = handles.commands;
  // The values as drawn: two quick clicks send the same value twice.
  const LauncherSettingsValue shown = handles.settings->value();
  SettingsPanelView view;
  view.title = std::string(tr("Настройки лаунчера", "Launcher Settings"));
  view.close.id = kCloseSettingsId;
  view.close.label = std::string(tr("Закрыть", "Close"));
  // Closing also disarms the delete, so the reopened panel asks for two clicks again.
  view.close.on_click = [&host] {
    host.page().global_settings_open = false;
    host.page().delete_all_armed = false;
    host.mark_changed();
  };

  // Makes a handler that owns its sender and settings, so it can run after this function has
  // returned. The settings are constant inside it, so repeated clicks send the same ones.
  auto save = [sender](SaveSettings settings) {
    return [sender, settings = std::move(settings)] { sender.send(settings); };
  };
  view.hide_after_launch = {
      std::string(tr("Скрывать лаунчер после запуска", "Hide launcher after launch")),
      std::string(tr("Сворачивать окно лаунчера при запуске Minecraft.",
                     "Minimize the launcher window when Minecraft starts."))};
  // The values go by position: language, hide window, hide usernames. The last two are both bool,
  // so swapping them would still compile.
  view.toggle_hide_after_launch = {
      .id = "toggle-hide-after-launch",
      .label = std::string(on_off(shown.hide_window_after_launch)),
      .on_click =
          save({shown.language, !shown.hide_window_after_launch, shown.hide_usernames_in_cards})};
  view.hide_usernames = {std::string(tr("Скрывать имена в карточках", "Hide usernames in cards")),
                         std::string(tr("Скрывать строку аккаунта на карточках инстансов.",
                                        "Hide the account line on instance cards."))};
  view.toggle_hide_usernames = {.id = "toggle-hide-usernames",
                                .label = std::string(on_off(shown.hide_usernames_in_cards)),
                                .on_click = save({shown.language, shown.hide_window_after_launch,
                                                  !shown.hide_usernames_in_cards})};
  view.language = {std::string(tr("Язык", "Language")),
                   std::string(tr("Выберите язык интерфейса лаунчера.",
                                  "Choose the launcher interface language."))};
  // The current choice is the disabled one.
  view.language_en = {
      .id = "language-en",
      .label = "English",
      .disabled = shown.language == "en",
      .on_click = save({"en", shown.hide_window_after_launch, shown.hide_usernames_in_cards})};
  // A stored language that is neither "en" nor "ru" leaves both buttons enabled.
  view.language_ru = {
      .id = "language-ru",
      .label = "Русский",
      .disabled = shown.language == "ru",
      .on_click = save({"ru", shown.hide_window_after_launch, shown.hide_usernames_in_cards})};

  view.open_directory.id = "open-launcher-directory";
  view.open_directory.label = std::string(tr("Открыть папку лаунчера", "Open Launcher Directory"));
  // The directory is worked out at the render, so a later change of the current directory does not
  // affect the click.
  view.open_directory.on_click = [&host, dir = launcher_directory_to_open(handles.data_dir),
                                  notifications = handles.notifications] {
    auto opened = host.opener().open_path(dir);
    if (opened) return;
    // In the language of the click.
    notifications->push(NotificationSeverity::Error,
                        tr_format("Не удалось открыть папку лаунчера: {}",
                                  "Failed to open launcher directory: {}", opened.error()));
  };

  view.delete_all.title =
      std::string(tr("Удалить все данные лаунчера", "Delete all launcher data"));
  if (page.delete_all_armed) {
    view.delete_all.description =
        std::string(tr("Нажмите ещё раз, чтобы удалить всё", "Click again to delete everything"));
    view.delete_all.description_color = ThemeColor::Red;
  } else {
    view.delete_all.description = std::string(
        tr("Удаляет все инстансы, аккаунты, Java, кэш и настройки, затем перезапускает лаунчер.",
           "Removes all instances, accounts, Java runtimes, caches and settings, then restarts "
           "the launcher."));
  }
  view.delete_all_button.id = "delete-all-launcher-data";
  view.delete_all_button.label = std::string(tr("Удалить", "Delete"));
  // The armed flag is read at the click and not captured, so two clicks on the same drawn button
  // first arm and then delete.
  view.delete_all_button.on_click = [&host, sender] {
    InstancesPage& p = host.page();
    if (p.delete_all_armed) {
      // Disarmed before sending, so a third click arms again and does not send a second delete.
      p.delete_all_armed = false;
      sender.send(backend_command::DeleteAllData{});
    } else {
      p.delete_all_armed = true;
    }
    // Both branches change what the row says, so both need a new drawing.
    host.mark_changed();
  };
  view.footer = fmt::format("{} v{}", kProductName, kLauncherVersion);
  return view;
}

}  // namespace korvel
