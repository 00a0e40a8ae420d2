/*
 * Builds the accounts side panel and its advanced overlay as plain view structs whose buttons
 * carry their own click handlers. Drawing reads the published account list and the current
 * language, and changes nothing itself. A click then takes one of two paths: it alters the page
 * and marks the host changed, or it sends a command to the backend through a copied sender.
 * Handlers that need typed text read it from the page at the click, so text entered after the draw
 * still counts. The host is held by reference and has to outlive the views.
 */
#include "frontend/view/accounts_panel.hpp"

#include <fmt/format.h>

#include "frontend/view/page_texts.hpp"
#include "utils/product.hpp"
#include "utils/text.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using namespace backend_command;

// A click that changes the page: the change, then a draw.
ButtonView page_button(PageHost& host, std::string id, std::string_view label,
                       std::function<void(InstancesPage&)> change) {
  // The page is looked up through the host at the click, not captured at the draw. The change runs
  // before the host is marked, so whoever reacts to the mark finds the new state.
  return {.id = std::move(id),
          .label = std::string(label),
          .on_click = [&host, change = std::move(change)] {
            change(host.page());
            host.mark_changed();
          }};
}

}  // namespace

AccountsPanelView render_accounts_panel(PageHost& host) {
  InstancesPage& page = host.page();
  const CommandSender& sender = page.handles.commands;
  AccountsPanelView view;
  view.title = std::string(tr("Аккаунты", "Accounts"));
  view.close = page_button(host, kCloseAccountsId, tr("Закрыть", "Close"), [](InstancesPage& p) {
    // The overlay has its own flag, so closing the panel has to drop both. With only the first
    // cleared, the advanced flag would stay set behind a closed panel.
    p.accounts_open = false;
    p.advanced_accounts_open = false;
  });
  view.accounts_title = view.title;
  view.empty_text =
      std::string(tr("Аккаунты ещё не добавлены.", "No accounts have been added yet."));
  // A copy: a row's button keeps the account it was drawn with.
  std::vector<AccountRow> accounts = page.handles.accounts->accounts();
  for (auto& account : accounts) {
    AccountRowView row;
    row.name = account.name;
    row.provider = provider_display_name(account.provider);
    // Both the provider id and the name go into the id: two accounts called "Steve" under
    // different providers still get different buttons.
    row.remove.id =
        fmt::format("settings-remove-account-{}-{}", account.provider_id.to_string(), account.name);
    row.remove.label = std::string(tr("Удалить", "Remove"));
    // The reference is built here, at the draw, because the loop's account lives in a local list
    // that is gone once this function returns.
    row.remove.on_click = [sender, ref = AccountRef{account.provider_id, account.name}] {
      sender.send(RemoveAccount{ref});
    };
    view.accounts.push_back(std::move(row));
  }
  view.add_title = std::string(tr("Добавить аккаунт", "Add Account"));
  AuthProviderConfig microsoft = AuthProviderConfig::microsoft();
  view.add_microsoft.id = "add-provider-" + provider_display_name(microsoft);
  view.add_microsoft.label = std::string(tr("Добавить Microsoft", "Add Microsoft"));
  view.add_microsoft.on_click = [sender, microsoft] { sender.send(AddAccount{microsoft}); };
  // Sent as typed; the backend trims it and warns about an empty one.
  view.add_offline.id = kAddOfflineId;
  view.add_offline.label = std::string(tr("Добавить офлайн", "Add Offline"));
  view.add_offline.on_click = [&host, sender] {
    TextInput& input = host.page().offline_nickname_input;
    // The text is turned into a string before the input is cleared. The mark comes last, so the
    // next draw shows the input empty.
    sender.send(AddOfflineAccount{input_text_to_string(input)});
    input.text.clear();
    host.mark_changed();
  };
  view.advanced =
      page_button(host, "settings-add-account-advanced", tr("Дополнительно", "Advanced"),
                  [](InstancesPage& p) { p.advanced_accounts_open = true; });
  return view;
}

AdvancedAccountsView render_advanced_accounts(PageHost& host) {
  const CommandSender& sender = host.page().handles.commands;
  AdvancedAccountsView view;
  view.title = std::string(tr("Дополнительные аккаунты", "Advanced Accounts"));
  view.close = page_button(host, kCloseAdvancedAccountsId, tr("Закрыть", "Close"),
                           [](InstancesPage& p) { p.advanced_accounts_open = false; });
  view.telegram_title = "Telegram";
  // Incomplete input sends nothing and says nothing; the inputs keep their
  // text either way.
  view.add_telegram.id = "settings-add-telegram";
  view.add_telegram.label = std::string(tr("Добавить Telegram", "Add Telegram"));
  view.add_telegram.on_click = [&host, sender] {
    // This string must stay alive while the trimmed view is in use; the characters are copied out
    // only when the command is built.
    std::string text = input_text_to_string(host.page().telegram_base_url_input);
    std::string_view base_url = trim_white_space(text);
    if (base_url.empty()) return;
    sender.send(AddAccount{AuthProviderConfig::telegram(std::string(base_url))});
  };
  view.elyby_title = "Ely.by";
  view.add_elyby.id = "settings-add-elyby";
  view.add_elyby.label = std::string(tr("Добавить Ely.by", "Add Ely.by"));
  view.add_elyby.on_click = [&host, sender] {
    const InstancesPage& page = host.page();
    std::string id_text = input_text_to_string(page.elyby_client_id_input);
    std::string secret_text = input_text_to_string(page.elyby_client_secret_input);
    std::string name_text = input_text_to_string(page.elyby_launcher_name_input);
    std::string_view client_id = trim_white_space(id_text);
    std::string_view client_secret = trim_white_space(secret_text);
    std::string_view launcher_name = trim_white_space(name_text);
    // Only the id and the secret are required. A launcher name of nothing but white space is empty
    // after the trim and becomes the product name below.
    if (client_id.empty() || client_secret.empty()) return;
    if (launcher_name.empty()) launcher_name = kProductName;
    sender.send(AddAccount{AuthProviderConfig::ely_by(
        std::string(client_id), std::string(client_secret), std::string(launcher_name))});
  };
  return view;
}

}  // namespace korvel
