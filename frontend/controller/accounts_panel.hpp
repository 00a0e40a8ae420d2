#pragma once
// The accounts panel and the advanced accounts overlay as QML reads them:
// their maps, the rows of saved accounts and the inputs they edit.

#include <QtQml/qqmlregistration.h>
#include <QString>

#include "frontend/controller/keyed_list_model.hpp"
#include "frontend/controller/panel_controller.hpp"
#include "frontend/view/accounts_panel.hpp"

namespace korvel {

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

  static constexpr unsigned kReads = kReadsAccounts;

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
