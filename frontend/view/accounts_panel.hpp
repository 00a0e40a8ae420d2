#pragma once
// The accounts side panel (saved accounts with their remove buttons;
// Microsoft, offline and "Advanced" ways to add one) and the advanced
// overlay, where a Telegram login service or an Ely.by application is
// typed in. Both only send commands: the list changes when the backend
// publishes it again.

#include <string>
#include <vector>

#include "frontend/page_host.hpp"
#include "frontend/view/view.hpp"

namespace korvel {

inline constexpr const char* kCloseAccountsId = "close-accounts";
inline constexpr const char* kAddOfflineId = "settings-add-offline";
inline constexpr const char* kCloseAdvancedAccountsId = "close-advanced-accounts";

struct AccountRowView {
  std::string name;
  // The provider's display name, under the account name.
  std::string provider;
  ButtonView remove;
};

struct AccountsPanelView {
  std::string title;
  ButtonView close;
  std::string accounts_title;
  // Shown in place of the rows while there are none.
  std::string empty_text;
  std::vector<AccountRowView> accounts;
  std::string add_title;
  ButtonView add_microsoft;
  ButtonView add_offline;
  ButtonView advanced;
};

struct AdvancedAccountsView {
  std::string title;
  ButtonView close;
  std::string telegram_title;
  ButtonView add_telegram;
  std::string elyby_title;
  ButtonView add_elyby;
};

// Texts in the current language; the rows in the published order.
AccountsPanelView render_accounts_panel(PageHost& host);
AdvancedAccountsView render_advanced_accounts(PageHost& host);

}  // namespace korvel
