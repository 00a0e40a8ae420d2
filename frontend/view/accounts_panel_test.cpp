/*
 * Tests the accounts panel and its advanced overlay by rendering them against a fake page host,
 * calling the buttons' click handlers directly, and looking at the page fields, the change counter
 * and the commands the host collected. Taking the commands empties the collection, so each case
 * sees just its own. The last test goes through the Qt controller instead, clicking by element id
 * and draining the event queue before it looks at the result.
 */
#include "frontend/view/accounts_panel.hpp"

#include <gtest/gtest.h>

#include "frontend/controller/accounts_panel.hpp"
#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/page_host_fake.hpp"
#include "testing/qt_support.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using namespace backend_command;

// Ids that differ in the last byte alone: 2 prints as ab000000-0000-0000-0000-000000000002, which
// makes the expected button ids easy to write out.
Uuid uuid_of(uint8_t last) {
  Uuid::Bytes bytes{};
  bytes[0] = 0xab;
  bytes[15] = last;
  return Uuid(bytes);
}

AccountRow account(uint8_t id, std::string name, AuthProviderConfig provider) {
  return testing::account_row(uuid_of(id), std::move(name), std::move(provider));
}

class AccountsPanelTest : public ::testing::Test {
 protected:
  // The interface language is shared by the whole process, so a test that ends in Russian would
  // otherwise change the labels the next one sees.
  void TearDown() override { set_ui_language(UiLanguage::English); }

  testing::FakePageHost host;
};

// Two accounts share the name "Steve" on purpose: their button ids and the removed account can be
// told apart by the provider id alone.
TEST_F(AccountsPanelTest, RowsNameTheirAccountAndRemoveWhatWasDrawn) {
  host.page().handles.accounts->replace(share_list<AccountRow>({
      account(1, "Steve", AuthProviderConfig::offline()),
      account(2, "Steve", AuthProviderConfig::telegram("https://tg.example/auth")),
      account(3, "Алекс", AuthProviderConfig::microsoft()),
  }));
  AccountsPanelView view = render_accounts_panel(host);
  ASSERT_EQ(view.accounts.size(), 3u);
  EXPECT_EQ(view.accounts[0].remove.id,
            "settings-remove-account-ab000000-0000-0000-0000-000000000001-Steve");
  EXPECT_EQ(view.accounts[1].remove.id,
            "settings-remove-account-ab000000-0000-0000-0000-000000000002-Steve");
  EXPECT_EQ(view.accounts[0].provider, "Offline");
  EXPECT_EQ(view.accounts[1].provider, "Telegram (https://tg.example/auth)");
  EXPECT_EQ(view.accounts[2].name, "Алекс");
  EXPECT_EQ(view.accounts[2].provider, "Microsoft");

  // The button keeps its account when the list changes before the click.
  host.page().handles.accounts->replace(share_list<AccountRow>({}));
  // The list is empty by now, yet the click must still name the second account, id 2, because the
  // handler holds its own copy.
  view.accounts[1].remove.on_click();
  auto sent = host.take_commands();
  ASSERT_EQ(sent.size(), 1u);
  const auto* remove = std::get_if<RemoveAccount>(&sent[0]);
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->account, (AccountRef{uuid_of(2), "Steve"}));

  set_ui_language(UiLanguage::Russian);
  host.page().handles.accounts->replace(
      share_list<AccountRow>({account(1, "Steve", AuthProviderConfig::offline())}));
  // A view holds finished strings, so the language switch shows only after another render.
  // "Offline" is translated, while the test above expects provider names such as "Microsoft" as
  // they are.
  view = render_accounts_panel(host);
  EXPECT_EQ(view.accounts[0].provider, "Офлайн");
  EXPECT_EQ(view.accounts[0].remove.label, "Удалить");
}

// No accounts are published here, so the same loop also covers the empty list: no rows, but the
// text for that state is filled in.
TEST_F(AccountsPanelTest, TextsInBothLanguagesAndTheEmptyList) {
  struct Texts {
    const char* title;
    const char* close;
    const char* empty;
    const char* add_title;
    const char* microsoft;
    const char* offline;
    const char* advanced;
  };
  const std::pair<UiLanguage, Texts> cases[] = {
      {UiLanguage::English,
       {"Accounts", "Close", "No accounts have been added yet.", "Add Account", "Add Microsoft",
        "Add Offline", "Advanced"}},
      {UiLanguage::Russian,
       {"Аккаунты", "Закрыть", "Аккаунты ещё не добавлены.", "Добавить аккаунт",
        "Добавить Microsoft", "Добавить офлайн", "Дополнительно"}},
  };
  for (const auto& [language, t] : cases) {
    set_ui_language(language);
    AccountsPanelView view = render_accounts_panel(host);
    EXPECT_TRUE(view.accounts.empty());
    EXPECT_EQ(view.title, t.title);
    EXPECT_EQ(view.accounts_title, t.title);
    EXPECT_EQ(view.close.label, t.close);
    EXPECT_EQ(view.empty_text, t.empty);
    EXPECT_EQ(view.add_title, t.add_title);
    EXPECT_EQ(view.add_microsoft.label, t.microsoft);
    EXPECT_EQ(view.add_offline.label, t.offline);
    EXPECT_EQ(view.advanced.label, t.advanced);
    // The id is the provider's name, which is the same in both languages.
    EXPECT_EQ(view.add_microsoft.id, "add-provider-Microsoft");
  }
}

// The view is a temporary that dies at the end of the statement; the handler runs before that, and
// the command it sent remains with the host.
TEST_F(AccountsPanelTest, MicrosoftSendsItsProvider) {
  render_accounts_panel(host).add_microsoft.on_click();
  auto sent = host.take_commands();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<AddAccount>(sent[0]));
  EXPECT_EQ(std::get<AddAccount>(sent[0]).provider, AuthProviderConfig::microsoft());
}

// Blank and empty nicknames must be sent too, with their white space intact, since the panel
// leaves judging them to the backend.
TEST_F(AccountsPanelTest, OfflineNicknameGoesAsTypedThenTheInputIsCleared) {
  for (const char* typed : {"  Игрок Один \t", "   ", ""}) {
    SCOPED_TRACE(typed);
    host.page().offline_nickname_input.text = typed;
    // Read before the render, so the check below also proves that drawing adds no change of its
    // own: exactly one comes from the click.
    int changes = host.changes;
    AccountsPanelView view = render_accounts_panel(host);
    view.add_offline.on_click();
    auto sent = host.take_commands();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<AddOfflineAccount>(sent[0]));
    EXPECT_EQ(std::get<AddOfflineAccount>(sent[0]).nickname, typed);
    EXPECT_EQ(host.page().offline_nickname_input.text, "");
    EXPECT_EQ(host.changes, changes + 1);
  }
}

// Each row gives a button id, the two flags before the click and the two after it. Closing the
// overlay leaves the panel's flag alone, even when the panel was already closed, while closing the
// panel clears both.
TEST_F(AccountsPanelTest, PanelFlags) {
  InstancesPage& page = host.page();
  struct Case {
    const char* id;
    bool accounts_before, advanced_before;
    bool accounts_after, advanced_after;
  };
  const Case cases[] = {
      {"close-accounts", true, true, false, false},
      {"close-accounts", true, false, false, false},
      {"settings-add-account-advanced", true, false, true, true},
      {"close-advanced-accounts", true, true, true, false},
      {"close-advanced-accounts", false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The page is reused from row to row, so every field the checks look at is set again here.
    page.accounts_open = c.accounts_before;
    page.advanced_accounts_open = c.advanced_before;
    // A pending delete and an armed delete-all stay as they are.
    page.pending_delete_id = "vanilla";
    page.delete_all_armed = true;
    AccountsPanelView panel = render_accounts_panel(host);
    AdvancedAccountsView overlay = render_advanced_accounts(host);
    int changes = host.changes;
    // Picks the button by id among the three. If none matched, nothing would run and the change
    // count below would fail, so a renamed id can't pass unnoticed.
    for (const ButtonView* b : {&panel.close, &panel.advanced, &overlay.close}) {
      if (b->id == c.id) b->on_click();
    }
    EXPECT_EQ(page.accounts_open, c.accounts_after);
    EXPECT_EQ(page.advanced_accounts_open, c.advanced_after);
    EXPECT_EQ(page.pending_delete_id, std::optional<std::string>("vanilla"));
    EXPECT_TRUE(page.delete_all_armed);
    EXPECT_EQ(host.changes, changes + 1);
    // Opening and closing are matters of the page alone; none of these buttons may send anything
    // to the backend.
    EXPECT_TRUE(host.take_commands().empty());
  }
}

// The rows include the wide space U+3000, the no-break space U+00A0 and the em space U+2003, so a
// trim that knew only ASCII blanks would fail. Input made of such characters alone counts as empty
// and sends nothing.
TEST_F(AccountsPanelTest, TelegramSendsTheTrimmedBaseUrlOrNothing) {
  struct Case {
    const char* typed;
    const char* sent;  // nullptr: nothing
  };
  const Case cases[] = {
      {"https://tg.example/auth", "https://tg.example/auth"},
      {" \t https://tg.example/auth\u3000\n", "https://tg.example/auth"},
      {"   \t", nullptr},
      {"\u00a0\u2003", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    host.page().telegram_base_url_input.text = c.typed;
    render_advanced_accounts(host).add_telegram.on_click();
    auto sent = host.take_commands();
    // The input keeps its text either way.
    EXPECT_EQ(host.page().telegram_base_url_input.text, c.typed);
    if (!c.sent) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<AddAccount>(sent[0]));
    EXPECT_EQ(std::get<AddAccount>(sent[0]).provider, AuthProviderConfig::telegram(c.sent));
  }
}

// The id and the secret are required, each trimmed first; a blank launcher name is replaced by
// "Korvel Launcher". The last three rows give a blank id or secret and must send nothing, whether
// or not a name was typed.
TEST_F(AccountsPanelTest, ElyByNeedsIdAndSecretAndFallsBackToTheProductName) {
  struct Case {
    const char* id;
    const char* secret;
    const char* name;
    std::optional<AuthProviderConfig> sent;
  };
  const Case cases[] = {
      {" client ", "\tsecret\n", " My Launcher ",
       AuthProviderConfig::ely_by("client", "secret", "My Launcher")},
      {"client", "secret", "", AuthProviderConfig::ely_by("client", "secret", "Korvel Launcher")},
      {"client", "secret", " \u3000",
       AuthProviderConfig::ely_by("client", "secret", "Korvel Launcher")},
      {"client", "  ", "name", std::nullopt},
      {"client", "", "", std::nullopt},
      {" ", "secret", "name", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + "|" + c.secret + "|" + c.name);
    InstancesPage& page = host.page();
    page.elyby_client_id_input.text = c.id;
    page.elyby_client_secret_input.text = c.secret;
    page.elyby_launcher_name_input.text = c.name;
    render_advanced_accounts(host).add_elyby.on_click();
    auto sent = host.take_commands();
    // Checked before the branch, so the secret must stay in its input, untrimmed, after a send as
    // well as after a refusal.
    EXPECT_EQ(page.elyby_client_secret_input.text, c.secret);
    if (!c.sent) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<AddAccount>(sent[0]));
    EXPECT_EQ(std::get<AddAccount>(sent[0]).provider, *c.sent);
  }
}

// The section titles are names and stay the same in both languages; the labels around them are
// translated.
TEST_F(AccountsPanelTest, AdvancedOverlayTexts) {
  set_ui_language(UiLanguage::Russian);
  AdvancedAccountsView ru = render_advanced_accounts(host);
  EXPECT_EQ(ru.title, "Дополнительные аккаунты");
  EXPECT_EQ(ru.close.label, "Закрыть");
  EXPECT_EQ(ru.add_telegram.label, "Добавить Telegram");
  EXPECT_EQ(ru.add_elyby.label, "Добавить Ely.by");
  EXPECT_EQ(ru.telegram_title, "Telegram");
  EXPECT_EQ(ru.elyby_title, "Ely.by");
  set_ui_language(UiLanguage::English);
  AdvancedAccountsView en = render_advanced_accounts(host);
  EXPECT_EQ(en.title, "Advanced Accounts");
  EXPECT_EQ(en.add_telegram.label, "Add Telegram");
  EXPECT_EQ(en.add_elyby.label, "Add Ely.by");
}

// The controller runs only what it shows; the page's render draws it again
// after a click that changed the page, and after a change of the accounts.
TEST_F(AccountsPanelTest, ControllerClicksByElementId) {
  // The Qt application object has to exist before the controller's queued events can be delivered.
  testing::qt_core_app();
  auto page = testing::page_with_parts(host, {kAccountsPart});
  auto& panel = testing::page_part<AccountsPanelController>(*page, kAccountsPart);
  int views = 0;
  QObject::connect(&panel, &AccountsPanelController::viewChanged, [&] { ++views; });
  panel.set_offline_nickname(QString::fromUtf8("Игрок"));
  EXPECT_EQ(page->page().offline_nickname_input.text, "Игрок");
  // This button belongs to the advanced overlay, not to the panel, so the click is refused and
  // nothing is sent.
  EXPECT_FALSE(panel.click("settings-add-telegram"));
  EXPECT_TRUE(panel.click("settings-add-offline"));
  // The click clears the page's input, and the controller must report the emptied text at once,
  // before any events are drained.
  EXPECT_EQ(panel.offline_nickname(), QString());
  testing::drain_events();
  // Typing the nickname and clicking the button together must lead to a single redraw.
  EXPECT_EQ(views, 1);
  auto sent = host.take_commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<AddOfflineAccount>(sent[0]).nickname, "Игрок");

  // The published list changes from outside, with no click. Once the events are drained, the
  // controller must show the new row and accept a click on its remove button.
  host.page().handles.accounts->replace(
      share_list<AccountRow>({account(7, "Steve", AuthProviderConfig::offline())}));
  testing::drain_events();
  EXPECT_EQ(panel.accounts()->count(), 1);
  EXPECT_TRUE(panel.click("settings-remove-account-ab000000-0000-0000-0000-000000000007-Steve"));
  EXPECT_EQ(host.take_commands().size(), 1u);
}

}  // namespace
}  // namespace korvel
