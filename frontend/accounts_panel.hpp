#pragma once
// The accounts side panel (saved accounts with their remove buttons;
// Microsoft, offline and "Advanced" ways to add one) and the advanced
// overlay, where a Telegram login service or an Ely.by application is
// typed in. Both only send commands: the list changes when the backend
// publishes it again.

#include <QtQml/qqmlregistration.h>
#include <QString>
#include <string>
#include <vector>

#include "frontend/keyed_list_model.hpp"
#include "frontend/page_host.hpp"
#include "frontend/panel_controller.hpp"
#include "frontend/view.hpp"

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

// The accounts panel as QML reads it. The page calls `render` whenever it
// has been marked changed, which it is on each change of the accounts or the
// settings (the language).
class AccountsPanelController : public korvel::MapPanelController {
  Q_OBJECT
  QML_NAMED_ELEMENT(AccountsPanelController)
  QML_UNCREATABLE("made by the instances page")
  Q_PROPERTY(korvel::KeyedListModel* accounts READ accounts CONSTANT)
  Q_PROPERTY(
      QString offlineNickname READ offline_nickname WRITE set_offline_nickname NOTIFY inputsChanged)

 public:
  explicit AccountsPanelController(PageHost& host, QObject* parent = nullptr);

  bool open() const override { return host_.page().accounts_open; }
  KeyedListModel* accounts() { return &accounts_; }
  QString offline_nickname() const { return input_text(&InstancesPage::offline_nickname_input); }
  void set_offline_nickname(const QString& text) {
    set_input_text(&InstancesPage::offline_nickname_input, text);
  }

  void render() override;

 private:
  KeyedListModel accounts_;
};

// The advanced overlay as QML reads it; `open` is the page's flag.
class AdvancedAccountsController : public korvel::MapPanelController {
  Q_OBJECT
  QML_NAMED_ELEMENT(AdvancedAccountsController)
  QML_UNCREATABLE("made by the instances page")
  Q_PROPERTY(QString telegramBaseUrl READ telegram_base_url WRITE set_telegram_base_url NOTIFY
                 inputsChanged)
  Q_PROPERTY(
      QString elybyClientId READ elyby_client_id WRITE set_elyby_client_id NOTIFY inputsChanged)
  Q_PROPERTY(QString elybyClientSecret READ elyby_client_secret WRITE set_elyby_client_secret NOTIFY
                 inputsChanged)
  Q_PROPERTY(QString elybyLauncherName READ elyby_launcher_name WRITE set_elyby_launcher_name NOTIFY
                 inputsChanged)

 public:
  explicit AdvancedAccountsController(PageHost& host, QObject* parent = nullptr);

  bool open() const override { return host_.page().advanced_accounts_open; }
  QString telegram_base_url() const { return input_text(&InstancesPage::telegram_base_url_input); }
  void set_telegram_base_url(const QString& text) {
    set_input_text(&InstancesPage::telegram_base_url_input, text);
  }
  QString elyby_client_id() const { return input_text(&InstancesPage::elyby_client_id_input); }
  void set_elyby_client_id(const QString& text) {
    set_input_text(&InstancesPage::elyby_client_id_input, text);
  }
  QString elyby_client_secret() const {
    return input_text(&InstancesPage::elyby_client_secret_input);
  }
  void set_elyby_client_secret(const QString& text) {
    set_input_text(&InstancesPage::elyby_client_secret_input, text);
  }
  QString elyby_launcher_name() const {
    return input_text(&InstancesPage::elyby_launcher_name_input);
  }
  void set_elyby_launcher_name(const QString& text) {
    set_input_text(&InstancesPage::elyby_launcher_name_input, text);
  }

  void render() override;
};

}  // namespace korvel
