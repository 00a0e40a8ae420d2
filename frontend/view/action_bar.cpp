/*
 * Describes the action bar's buttons as data and applies the panel ones to the page. The caller
 * gets either a toggle to hand to toggle_panel or a command to send; building the buttons does
 * neither.
 */
#include "frontend/view/action_bar.hpp"

#include <algorithm>

#include "utils/ui_language.hpp"

namespace korvel {

// With no backends this is false, so Refresh stays enabled. Failed, offline and not yet fetched
// catalogs don't count as loading.
bool catalogs_refreshing(std::span<const BackendRow> backends) {
  return std::any_of(backends.begin(), backends.end(),
                     [](const BackendRow& row) { return row.status == CatalogStatus::Loading; });
}

std::vector<ActionBarButton> action_bar_buttons(std::span<const BackendRow> backends) {
  // Computed once, so the label and the disabled state of Refresh can't disagree.
  bool refreshing = catalogs_refreshing(backends);
  std::vector<ActionBarButton> buttons;
  buttons.push_back({.id = "open-settings",
                     .label = std::string(tr("Настройки", "Settings")),
                     .click = PanelToggle::Settings});
  buttons.push_back({.id = "open-backends",
                     .label = std::string(tr("Настроить бэкенды", "Configure backends")),
                     .click = PanelToggle::Backends});
  buttons.push_back({.id = "open-accounts",
                     .label = std::string(tr("Аккаунты", "Accounts")),
                     .click = PanelToggle::Accounts});
  buttons.push_back({.id = "refresh",
                     .label = std::string(refreshing ? tr("Обновление...", "Refreshing...")
                                                     : tr("Обновить", "Refresh")),
                     .disabled = refreshing,
                     .click = BackendCommand(backend_command::Refresh{})});
  return buttons;
}

void toggle_panel(InstancesPage& page, PanelToggle toggle) {
  page.details_instance_id.reset();
  switch (toggle) {
    case PanelToggle::Settings:
      page.global_settings_open = !page.global_settings_open;
      page.backend_settings_open = false;
      page.accounts_open = false;
      break;
    case PanelToggle::Backends:
      page.global_settings_open = false;
      page.backend_settings_open = !page.backend_settings_open;
      page.accounts_open = false;
      break;
    case PanelToggle::Accounts:
      // Has to look at the flag before it is flipped below. When the panel is being opened, the
      // advanced flag is left as it was, so a section still marked open comes back with it.
      if (page.accounts_open) page.advanced_accounts_open = false;
      page.global_settings_open = false;
      page.backend_settings_open = false;
      page.accounts_open = !page.accounts_open;
      break;
  }
}

}  // namespace korvel
