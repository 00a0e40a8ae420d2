#pragma once
// The launcher settings side panel: the two display options and the
// language, each saved by the backend (the panel shows the new values once
// the backend publishes them), opening the data directory, deleting all
// launcher data after a confirming second click, and the product's name
// and version.

#include <filesystem>
#include <string>

#include "frontend/page_host.hpp"
#include "frontend/view/view.hpp"

namespace korvel {

inline constexpr const char* kCloseSettingsId = "close-global-settings";

struct SettingRowView {
  std::string title;
  std::string description;
  ThemeColor description_color = ThemeColor::MutedForeground;
};

struct SettingsPanelView {
  std::string title;
  ButtonView close;
  SettingRowView hide_after_launch;
  ButtonView toggle_hide_after_launch;
  SettingRowView hide_usernames;
  ButtonView toggle_hide_usernames;
  SettingRowView language;
  ButtonView language_en;
  ButtonView language_ru;
  ButtonView open_directory;
  // Its description turns into the warning while the delete is armed.
  SettingRowView delete_all;
  ButtonView delete_all_button;
  std::string footer;
};

// Texts in the current language; every click holds the settings as drawn.
SettingsPanelView render_settings_panel(PageHost& host);

// The data directory as the system's handler gets it: a relative one is
// taken from the current directory, so no path that reads as an option is
// ever handed over.
std::filesystem::path launcher_directory_to_open(const std::filesystem::path& data_dir);

}  // namespace korvel
