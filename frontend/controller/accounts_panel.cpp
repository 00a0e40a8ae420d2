/*
 * Turns the accounts panel and the advanced accounts overlay into values QML can read. Each render
 * asks the view layer for a fresh view, empties the action table and fills it again while building
 * the map given to `announce`, so that the controls in the map and the actions behind them come
 * from the same view. The saved accounts travel apart from the map, as keyed rows in a list model.
 * Typed text does not go through the maps either: it has properties of its own.
 */
#include "frontend/controller/accounts_panel.hpp"

namespace korvel {

AccountsPanelController::AccountsPanelController(PageHost& host, QObject* parent)
    : MapPanelController(host, parent), accounts_({"name", "provider", "removeId", "removeLabel"}) {
  shows_inputs({&InstancesPage::offline_nickname_input});
  // A virtual call made in a constructor reaches this class's own `render`, not an override
  // further down.
  render();
}

void AccountsPanelController::render() {
  AccountsPanelView view = render_accounts_panel(host_);
  const InstancesPage& page = host_.page();
  // Must come before the first `offer` or `add`, or the actions of the last view would stay beside
  // the new ones.
  actions_.clear();
  std::vector<KeyedListModel::Row> rows;
  for (const auto& row : view.accounts) {
    actions_.offer(row.remove);
    // The id of the remove action doubles as the row's key, so it has to differ between accounts.
    // The values follow the order of the role names given to `accounts_` in the constructor.
    rows.push_back({to_qstring(row.remove.id),
                    {to_qstring(row.name), to_qstring(row.provider), to_qstring(row.remove.id),
                     to_qstring(row.remove.label)}});
  }
  accounts_.set_rows(std::move(rows));
  announce({
      {"title", to_qstring(view.title)},
      {"close", actions_.add(view.close)},
      {"accountsTitle", to_qstring(view.accounts_title)},
      {"emptyText", to_qstring(view.empty_text)},
      {"addTitle", to_qstring(view.add_title)},
      {"addMicrosoft", actions_.add(view.add_microsoft)},
      {"addOffline", actions_.add(view.add_offline)},
      {"advanced", actions_.add(view.advanced)},
      {"offlineNicknamePlaceholder", to_qstring(page.offline_nickname_input.placeholder)},
  });
}

AdvancedAccountsController::AdvancedAccountsController(PageHost& host, QObject* parent)
    : MapPanelController(host, parent) {
  shows_inputs({&InstancesPage::telegram_base_url_input, &InstancesPage::elyby_client_id_input,
                &InstancesPage::elyby_client_secret_input,
                &InstancesPage::elyby_launcher_name_input});
  render();
}

void AdvancedAccountsController::render() {
  AdvancedAccountsView view = render_advanced_accounts(host_);
  const InstancesPage& page = host_.page();
  actions_.clear();
  // The placeholders are read from the page's inputs, not from the view.
  announce({
      {"title", to_qstring(view.title)},
      {"close", actions_.add(view.close)},
      {"telegramTitle", to_qstring(view.telegram_title)},
      {"addTelegram", actions_.add(view.add_telegram)},
      {"elybyTitle", to_qstring(view.elyby_title)},
      {"addElyby", actions_.add(view.add_elyby)},
      {"telegramBaseUrlPlaceholder", to_qstring(page.telegram_base_url_input.placeholder)},
      {"elybyClientIdPlaceholder", to_qstring(page.elyby_client_id_input.placeholder)},
      {"elybyClientSecretPlaceholder", to_qstring(page.elyby_client_secret_input.placeholder)},
      {"elybyLauncherNamePlaceholder", to_qstring(page.elyby_launcher_name_input.placeholder)},
  });
}

}  // namespace korvel
