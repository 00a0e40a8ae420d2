/*
 * Turns the settings view into one map of named values for QML. Every render reads the page host
 * afresh, refills the click actions and announces the map, so the texts and the buttons come from
 * the same view.
 */
#include "frontend/controller/settings_panel.hpp"

namespace korvel {

SettingsPanelController::SettingsPanelController(PageHost& host, QObject* parent)
    : MapPanelController(host, parent) {
  // Fills the map at construction, before any change asks for a render.
  render();
}

namespace {

QVariantMap setting_row(const SettingRowView& row) {
  return {{"title", to_qstring(row.title)},
          {"description", to_qstring(row.description)},
          {"descriptionColor", to_qstring(row.description_color)}};
}

}  // namespace

void SettingsPanelController::render() {
  SettingsPanelView view = render_settings_panel(host_);
  // The `add` calls below fill the table again; without clearing, actions of the previous view
  // would remain beside the new ones.
  actions_.clear();
  announce({
      {"title", to_qstring(view.title)},
      {"close", actions_.add(view.close)},
      {"hideAfterLaunch", setting_row(view.hide_after_launch)},
      {"toggleHideAfterLaunch", actions_.add(view.toggle_hide_after_launch)},
      {"hideUsernames", setting_row(view.hide_usernames)},
      {"toggleHideUsernames", actions_.add(view.toggle_hide_usernames)},
      {"language", setting_row(view.language)},
      {"languageEn", actions_.add(view.language_en)},
      {"languageRu", actions_.add(view.language_ru)},
      {"openDirectory", actions_.add(view.open_directory)},
      {"deleteAll", setting_row(view.delete_all)},
      {"deleteAllButton", actions_.add(view.delete_all_button)},
      {"footer", to_qstring(view.footer)},
  });
}

}  // namespace korvel
