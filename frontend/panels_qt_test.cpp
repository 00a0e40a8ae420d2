// The page's panels and overlays as QML draws them, inside the real main
// window with the test holding the backend's ends of both channels.

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>

#include "frontend/controller/accounts_panel.hpp"
#include "frontend/controller/backends_panel.hpp"
#include "frontend/controller/create_local_dialog.hpp"
#include "frontend/controller/instances_page_controller.hpp"
#include "frontend/controller/settings_panel.hpp"
#include "frontend/controller/sign_in_panel.hpp"
#include "testing/frontend/recorders.hpp"
#include "testing/frontend/ui_test.hpp"
#include "testing/frontend/window_harness.hpp"
#include "testing/qt_support.hpp"
#include "utils/ui_language.hpp"
#include "utils/url.hpp"

namespace korvel {
namespace {

using namespace backend_event;
using testing::find_visible;
using testing::process_until;

// Links and folders go to the recorder unless a test names another opener.
class SwitchOpener : public SystemOpener {
 public:
  // The opener is looked up on each call, so a test can switch it after the window has started
  // with this object.
  bool open_url(std::string_view url) override { return current().open_url(url); }
  tl::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    return current().open_path(path);
  }
  SystemOpener& current() { return opener_override ? *opener_override : recorder; }

  testing::RecordingOpener recorder;
  // Not owned: the test that sets it keeps the opener alive for as long as clicks may reach it.
  // Null means the recorder.
  SystemOpener* opener_override = nullptr;
};

// The page as the tests reach it: its state and the openers.
struct PageAccess {
  InstancesPageController& controller;
  SwitchOpener& openers;
  // This and the next member alias fields of the opener, so they must be declared after it.
  // Assigning opener_override here changes the pointer that current() reads.
  testing::RecordingOpener& recorder = openers.recorder;
  SystemOpener*& opener_override = openers.opener_override;

  InstancesPage& page() { return controller.page(); }
  // Fields written straight into the page are not drawn until the controller is told, so call this
  // after changing them.
  void mark_changed() { controller.mark_changed(); }
};

// The real window with its instances page, the panels in it as the page
// places them.
struct Harness {
  // Declared first and so destroyed last: the members below refer to it or to the controller its
  // frontend owns.
  WindowHarness launcher;
  // Shared with the frontend through its options, while the harness keeps its own pointer to reach
  // the recorder and the override.
  std::shared_ptr<SwitchOpener> openers = std::make_shared<SwitchOpener>();
  std::unique_ptr<PageAccess> host;
  // Null when the page did not appear in time. A constructor cannot stop the test, so each test
  // checks this first.
  QQuickItem* root = nullptr;
  EventSender& events = launcher.events;

  Harness() {
    FrontendOptions options;
    options.opener = openers;
    launcher.start(std::move(options));
    events.send(UpdateState{UpdateStatus{.kind = UpdateStatus::Kind::UpToDate}});
    // Can be made only after the start, since the page controller comes from the running frontend.
    host = std::make_unique<PageAccess>(PageAccess{launcher.frontend->instances_page(), *openers});
    window()->resize(1200, 1000);
    // The condition stores what it finds, so root is set on success and stays null on a timeout.
    process_until([&] { return (root = find_visible(window(), "instances-page")) != nullptr; });
    if (root) show_side("accounts");
  }

  QQuickWindow* window() const { return launcher.window(); }
  // Opens one side panel, as the action bar's buttons would.
  void show_side(std::string_view side) {
    // Sets all three flags, so opening one side closes the other two, and an unknown name closes
    // them all. The advanced accounts overlay and the sign-in prompt are not touched, which the
    // language test relies on.
    InstancesPage& page = host->page();
    page.accounts_open = side == "accounts";
    page.global_settings_open = side == "settings";
    page.backend_settings_open = side == "backends";
    host->mark_changed();
    settle();
  }
  // Finds shown items only: a panel that is hidden but still exists gives null here.
  QQuickItem* item(const char* name) const { return find_visible(window(), name); }
  QString text_of(const char* name) const { return testing::text_of(window(), name); }
  void settle() { testing::settle_frames(window()); }

  // Clicks the shown item; false when it is not shown.
  bool click(const char* name) {
    // Lets pending layout finish first, so the click lands where the item ends up.
    settle();
    QQuickItem* i = item(name);
    if (!i) return false;
    // True means the item was shown and clicked, not that it reacted: a disabled button gives true
    // as well.
    testing::click_item(i);
    return true;
  }
  void type_into(const char* name, const QString& text) {
    settle();
    QQuickItem* field = item(name);
    // A failed check here returns from this helper only. The test is marked as failed but its next
    // lines still run.
    QVERIFY(field);
    testing::click_item(field);
    // Keys are sent to the window and go to whichever item has the focus, so typing without it
    // could fill another field or none.
    QVERIFY(field->hasActiveFocus());
    testing::type_text(window(), text);
  }

  // The next command the UI sends, within a bound.
  std::optional<BackendCommand> next_command() { return launcher.next_command(5000); }
  // Nothing sent, after the events queued now have run.
  bool nothing_sent() {
    // Clicks and signals may queue work that sends a command, so that work runs before the channel
    // is read.
    testing::run_queued();
    // Reading takes the command out of the channel: after a false answer it is gone, and a later
    // next_command will not see it.
    auto polled = launcher.commands.try_receive();
    if (polled.value) qWarning("sent: command %d", static_cast<int>(polled.value->index()));
    return !polled.value;
  }
};

}  // namespace

// Each test slot builds its own Harness, so page state, queued commands and opened links do not
// carry over between tests.
class PanelsTest : public testing::UiTestCase {
  Q_OBJECT

 private slots:
  void offlineAccountTypedInCyrillicIsSentExactly() {
    Harness h;
    QVERIFY(h.root);
    QVERIFY(QTest::qWaitForWindowExposed(h.window()));
    QVERIFY(h.item("accounts-panel"));
    QCOMPARE(h.text_of("accounts-empty"), QString("No accounts have been added yet."));

    // The trailing space shows that the nickname is not trimmed on its way from the field to the
    // page and into the command.
    h.type_into("offline-nickname-input", QString::fromUtf8("Игрок Один "));
    QCOMPARE(h.host->page().offline_nickname_input.text, std::string("Игрок Один "));
    QVERIFY(h.click("settings-add-offline"));
    auto sent = h.next_command();
    QVERIFY(sent && std::holds_alternative<backend_command::AddOfflineAccount>(*sent));
    QCOMPARE(std::get<backend_command::AddOfflineAccount>(*sent).nickname,
             std::string("Игрок Один "));
    // Cleared once sent, in the page and in the field.
    QCOMPARE(h.text_of("offline-nickname-input"), QString());
    QCOMPARE(h.host->page().offline_nickname_input.text, std::string());

    // The published account gets its row and remove button.
    AccountRow row;
    // The bytes not given are zero, so the id prints as 12340000-0000-0000-0000-000000000000. The
    // row's remove button below carries that id followed by the account's name.
    row.provider_id = Uuid(Uuid::Bytes{0x12, 0x34});
    row.name = "Игрок";
    row.provider = AuthProviderConfig::offline();
    h.events.send(Accounts{share_list<AccountRow>({row})});
    const char* remove = "settings-remove-account-12340000-0000-0000-0000-000000000000-Игрок";
    // The event crosses a channel before the page is drawn, so the row has to be waited for. The
    // check for the empty text after it relies on that wait.
    QVERIFY(process_until([&] { return h.item(remove) != nullptr; }));
    QVERIFY(!h.item("accounts-empty"));
    QVERIFY(h.click(remove));
    sent = h.next_command();
    QVERIFY(sent && std::holds_alternative<backend_command::RemoveAccount>(*sent));
    QCOMPARE(std::get<backend_command::RemoveAccount>(*sent).account.name, std::string("Игрок"));
  }

  // Panels are hidden, not dropped: what was typed is there when they come
  // back, and the Ely.by secret never shows.
  void typedTextSurvivesHidingTheOverlay() {
    Harness h;
    QVERIFY(h.root);
    QVERIFY(QTest::qWaitForWindowExposed(h.window()));
    QVERIFY(!h.item("advanced-accounts-panel"));
    QVERIFY(h.click("settings-add-account-advanced"));
    QVERIFY(process_until([&] { return h.item("advanced-accounts-panel") != nullptr; }));
    // The spaces around the link tell the two copies apart: the field keeps them as typed, while
    // the command carries the link without them.
    h.type_into("telegram-base-url-input", " https://tg.example/auth ");
    h.type_into("elyby-client-secret-input", "s3cret");
    QCOMPARE(h.item("elyby-client-secret-input")->property("echoMode").toInt(),
             static_cast<int>(2));  // TextInput.Password
    QVERIFY(h.click("settings-add-telegram"));
    auto sent = h.next_command();
    QVERIFY(sent && std::holds_alternative<backend_command::AddAccount>(*sent));
    QCOMPARE(std::get<backend_command::AddAccount>(*sent).provider,
             AuthProviderConfig::telegram("https://tg.example/auth"));

    QVERIFY(h.click("close-advanced-accounts"));
    // Null here means no longer visible. The texts read after reopening show that the fields kept
    // their contents.
    QVERIFY(process_until([&] { return !h.item("advanced-accounts-panel"); }));
    QVERIFY(h.click("settings-add-account-advanced"));
    QVERIFY(process_until([&] { return h.item("advanced-accounts-panel") != nullptr; }));
    // Unlike the offline nickname, this input is not cleared when its command is sent.
    QCOMPARE(h.text_of("telegram-base-url-input"), QString(" https://tg.example/auth "));
    QCOMPARE(h.text_of("elyby-client-secret-input"), QString("s3cret"));
    QCOMPARE(h.host->page().elyby_client_secret_input.text, std::string("s3cret"));
  }

  void linkCodePromptOpensWebLinksAndStaysUntilCleared() {
    Harness h;
    QVERIFY(h.root);
    QVERIFY(QTest::qWaitForWindowExposed(h.window()));
    QVERIFY(!h.item("sign-in-panel"));
    h.events.send(AuthPromptReceived{AuthTargetAddAccount{},
                                     AuthPromptLinkCode{"https://login.example/device", "QX7-42"}});
    // The panel opens on the backend's event alone, with no click in the page.
    QVERIFY(process_until([&] { return h.item("sign-in-panel") != nullptr; }));
    QCOMPARE(h.text_of("auth-context"), QString("Add Account"));
    QCOMPARE(h.text_of("auth-instruction"),
             QString("Continue authentication in your browser: https://login.example/device\n"
                     "Code: QX7-42"));
    QCOMPARE(h.text_of("auth-device-code"), QString("Enter this code: QX7-42"));
    // The QR image at its own size.
    QVERIFY(process_until([&] { return h.item("auth-qr") != nullptr; }));
    QQuickItem* qr = h.item("auth-qr-image");
    QVERIFY(qr);
    // Compared with the image the auth entity produced, so the QML item must not stretch or shrink
    // it.
    QSize image_size = h.launcher.handles().auth->qr_image()->size();
    QCOMPARE(QSize(qr->width(), qr->height()), image_size);

    QVERIFY(h.click("auth-open-link"));
    QVERIFY(process_until([&] { return h.host->recorder.urls.size() == 1; }));
    QCOMPARE(h.host->recorder.urls[0], std::string("https://login.example/device"));

    // A link that is not a web address opens nothing; a link alone has no
    // code line.
    h.events.send(AuthPromptReceived{AuthTargetAddAccount{}, AuthPromptLink{"file:///etc/passwd"}});
    // The code line going away shows that the second prompt has been drawn. Clicking sooner could
    // still open the first prompt's link.
    QVERIFY(process_until([&] { return !h.item("auth-device-code"); }));
    QVERIFY(h.click("auth-open-link"));
    // Gives a wrongly opened link time to reach the recorder before the count is read; it must
    // still hold just the first link.
    QVERIFY(testing::run_queued());
    QCOMPARE(h.host->recorder.urls.size(), size_t{1});

    // Cancel only sends the command. The prompt belongs to the backend, so the panel stays until
    // AuthPromptCleared arrives.
    QVERIFY(h.click("auth-cancel"));
    auto sent = h.next_command();
    QVERIFY(sent && std::holds_alternative<backend_command::CancelAuth>(*sent));
    QVERIFY(testing::run_queued());
    QVERIFY(h.item("sign-in-panel"));
    h.events.send(AuthPromptCleared{});
    QVERIFY(process_until([&] { return !h.item("sign-in-panel"); }));
  }

  void deleteAllSendsOnTheSecondClickOnly() {
    Harness h;
    QVERIFY(h.root);
    h.show_side("settings");
    QVERIFY(QTest::qWaitForWindowExposed(h.window()));
    QVERIFY(h.item("settings-panel"));
    QCOMPARE(h.text_of("settings-footer"), QString("Korvel Launcher v0.1.0"));
    // The first click arms the button and changes the text beside it, and no command may leave
    // yet.
    QVERIFY(h.click("delete-all-launcher-data"));
    QVERIFY(h.nothing_sent());
    // Waits until the armed state is drawn, so the second click is made on the button as the user
    // would see it.
    QVERIFY(process_until(
        [&] { return h.text_of("delete-all-description") == "Click again to delete everything"; }));
    QCOMPARE(h.item("delete-all-description")->property("color").value<QColor>(),
             QColor("#ef4444"));
    QVERIFY(h.click("delete-all-launcher-data"));
    auto sent = h.next_command();
    QVERIFY(sent && std::holds_alternative<backend_command::DeleteAllData>(*sent));
    // One command for the two clicks, with no second one queued behind it.
    QVERIFY(h.nothing_sent());
    // Disarmed again after sending, so another deletion starts from the first click once more.
    QVERIFY(!h.host->page().delete_all_armed);
  }

  void openDirectoryWithoutTheHandlerShowsWhy() {
    Harness h;
    QVERIFY(h.root);
    h.show_side("settings");
    QVERIFY(QTest::qWaitForWindowExposed(h.window()));
    // The real platform opener takes the recorder's place, since the error text under test comes
    // from a failed attempt to start a program.
    auto opener = platform_system_opener();
    h.host->opener_override = opener.get();
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    QByteArray path = qgetenv("PATH");
    // PATH names a directory that exists but is empty, so the program that opens folders cannot be
    // found there.
    qputenv("PATH", empty.path().toLocal8Bit());
    // The result is kept instead of checked at once: a failing QVERIFY would return before PATH is
    // restored and break whatever runs later in this process.
    bool clicked = h.click("open-launcher-directory");
    qputenv("PATH", path);
    QVERIFY(clicked);
    QVERIFY(process_until([&] { return h.item("notification-0") != nullptr; }));
    const auto& shown = h.launcher.handles().notifications->notifications();
    // Exactly one notification, so the failure is reported once and nothing else is shown with it.
    QCOMPARE(shown.size(), size_t{1});
    QCOMPARE(shown[0].severity, NotificationSeverity::Error);
    QCOMPARE(shown[0].message,
             std::string("Failed to open launcher directory: No such file or directory"));
  }

  void backendUrlIsCheckedAsTypedAndAddedParsed() {
    Harness h;
    QVERIFY(h.root);
    h.show_side("backends");
    QVERIFY(QTest::qWaitForWindowExposed(h.window()));
    // With nothing typed the button is disabled, although no error line is due yet.
    QVERIFY(!h.item("backend-panel-add")->isEnabled());
    // A well-formed link with a scheme that is not accepted: the error line appears and the button
    // stays disabled.
    h.type_into("manifest-url-input", "ftp://packs.example/m.json");
    QVERIFY(process_until([&] { return h.item("manifest-url-error") != nullptr; }));
    QVERIFY(!h.item("backend-panel-add")->isEnabled());
    // Typing adds to the text already in the field, so the rejected link is removed first.
    h.item("manifest-url-input")->setProperty("text", QString());
    h.type_into("manifest-url-input", "  HTTPS://Packs.Example/m.json ");
    QVERIFY(process_until([&] { return h.item("backend-panel-add")->isEnabled(); }));
    QVERIFY(!h.item("manifest-url-error"));
    QVERIFY(h.click("backend-panel-add"));
    auto sent = h.next_command();
    QVERIFY(sent && std::holds_alternative<backend_command::AddBackend>(*sent));
    QCOMPARE(std::get<backend_command::AddBackend>(*sent).url.as_str(),
             std::string("https://packs.example/m.json"));
    QCOMPARE(h.text_of("manifest-url-input"), QString());

    // Only a configured backend can be removed.
    BackendRow configured;
    configured.url = *Url::parse("https://packs.example/m.json");
    configured.configured = true;
    // In use but not marked as configured, so its row is listed with the remove button disabled.
    BackendRow discovered;
    discovered.url = *Url::parse("https://other.example/m.json");
    discovered.in_use = true;
    h.events.send(Backends{share_list<BackendRow>({configured, discovered})});
    const char* remove_discovered = "backend-panel-remove-https://other.example/m.json";
    QVERIFY(process_until([&] { return h.item(remove_discovered) != nullptr; }));
    QVERIFY(!h.item(remove_discovered)->isEnabled());
    QVERIFY(!h.item("backends-empty"));
    QVERIFY(h.click("backend-panel-remove-https://packs.example/m.json"));
    sent = h.next_command();
    QVERIFY(sent && std::holds_alternative<backend_command::RemoveBackend>(*sent));
    QCOMPARE(std::get<backend_command::RemoveBackend>(*sent).url.as_str(),
             std::string("https://packs.example/m.json"));
    // The row is shown, so the click itself succeeds; the disabled button must not turn it into a
    // command.
    QVERIFY(h.click(remove_discovered));
    QVERIFY(h.nothing_sent());
  }

  // The page's render draws the parts that read what changed; none follows
  // an entity of its own as well, and none announces a view it announced
  // already: each change announces each panel whose view it changed once,
  // and no other.
  void eachChangeDrawsAPanelOnce() {
    Harness h;
    QVERIFY(h.root);
    // Settles the settings first, so that the later settings event differs from these in a single
    // field.
    h.events.send(LauncherSettings{"en", false, false});
    InstancesPageController& page = h.launcher.frontend->instances_page();
    int renders = 0;
    QObject::connect(&page, &InstancesPageController::rendered, [&] { ++renders; });
    // A part gets an entry only when it announces, so comparing with an empty map proves that no
    // panel did.
    std::map<std::string, int> announced;
    for (const char* part : {kAccountsPart, kAdvancedAccountsPart, kBackendsPart, kSettingsPart,
                             kSignInPart, kCreateLocalPart}) {
      auto* panel = qobject_cast<PanelController*>(page.part_object(part));
      QVERIFY(panel);
      QObject::connect(panel, &PanelController::viewChanged,
                       [&announced, part] { ++announced[part]; });
    }
    // Sends the change, waits for the page's render and what it queued.
    auto after = [&](const std::function<void()>& change) {
      // Work left over from earlier steps runs before the counters are cleared, so it is not
      // blamed on this change.
      testing::run_queued();
      announced.clear();
      int before = renders;
      change();
      // Waits for a render later than the count taken before the change. False means that none
      // came within five seconds.
      bool rendered = process_until([&] { return renders > before; }, 5000);
      // Announcements queued by the render are delivered here, before the caller compares the
      // counts.
      testing::run_queued();
      return rendered;
    };
    using Counts = std::map<std::string, int>;
    // The accounts are the accounts panel's rows: its view stays, and no
    // other panel is drawn.
    auto* accounts = qobject_cast<AccountsPanelController*>(page.accounts());
    AccountRow account;
    account.provider_id = Uuid(Uuid::Bytes{0x12, 0x34});
    account.name = "Steve";
    account.provider = AuthProviderConfig::offline();
    QVERIFY(after([&] { h.events.send(Accounts{share_list<AccountRow>({account})}); }));
    // The row count proves that the event arrived; otherwise the empty announcement map could pass
    // for an event that did nothing.
    QCOMPARE(accounts->accounts()->count(), 1);
    QCOMPARE(announced, Counts{});
    // The same with the backends and the backends panel's rows.
    auto* backends = qobject_cast<BackendsPanelController*>(page.backends());
    BackendRow backend;
    backend.url = *Url::parse("https://packs.example/m.json");
    QVERIFY(after([&] { h.events.send(Backends{share_list<BackendRow>({backend})}); }));
    QCOMPARE(backends->rows()->count(), 1);
    QCOMPARE(announced, Counts{});
    // Every panel is drawn; only the settings panel shows the setting.
    QVERIFY(after([&] { h.events.send(LauncherSettings{"en", true, false}); }));
    QCOMPARE(announced, (Counts{{kSettingsPart, 1}}));
    QVERIFY(after([&] {
      h.events.send(
          AuthPromptReceived{AuthTargetAddAccount{}, AuthPromptLink{"https://login.example/"}});
    }));
    QCOMPARE(announced, (Counts{{kSignInPart, 1}}));

    // Typing: the page is marked, and its render draws the panel or the
    // dialog, and nothing else.
    QVERIFY(after([&] { backends->set_manifest_url("https://packs.example/other.json"); }));
    QCOMPARE(announced, (Counts{{kBackendsPart, 1}}));
    QVERIFY(!backends->view()["add"].toMap()["disabled"].toBool());
    // A keystroke that leaves the add button and the error line as they
    // were announces nothing.
    QVERIFY(after([&] { backends->set_manifest_url("https://packs.example/other2.json"); }));
    QCOMPARE(announced, Counts{});
    // The dialog is opened and rendered in a step of its own, so its opening is not counted with
    // the typing that follows.
    page.page().create_local_open = true;
    QVERIFY(after([&] { page.mark_changed(); }));
    auto* create = qobject_cast<CreateLocalController*>(page.create_dialog());
    QVERIFY(after([&] { create->setInstanceName("World"); }));
    QCOMPARE(announced, (Counts{{kCreateLocalPart, 1}}));
  }

  void languageSwitchRelabelsEveryControlButNotThePlaceholders() {
    Harness h;
    // The backend's first settings, then the switch.
    h.events.send(LauncherSettings{"en", false, false});
    QVERIFY(h.root);
    QVERIFY(QTest::qWaitForWindowExposed(h.window()));
    BackendRow backend;
    backend.url = *Url::parse("https://packs.example/m.json");
    backend.configured = true;
    h.events.send(Backends{share_list<BackendRow>({backend})});
    h.events.send(AuthPromptReceived{AuthTargetAddAccount{},
                                     AuthPromptLinkCode{"https://login.example/", "C"}});
    // The overlay and the sign-in prompt stay open while the side panels change, so their controls
    // can be checked in the same pass.
    h.host->page().advanced_accounts_open = true;
    h.host->mark_changed();
    QVERIFY(process_until([&] { return h.item("sign-in-panel") != nullptr; }));

    // The side panel to open before looking for the control, then the control's id and its text in
    // each language.
    struct Control {
      const char* side;
      const char* id;
      const char* en;
      const char* ru;
    };
    // The language names and the footer read the same in both languages; they are listed to show
    // that a switch leaves them alone.
    const Control controls[] = {
        {"accounts", "close-accounts", "Close", "Закрыть"},
        {"accounts", "add-provider-Microsoft", "Add Microsoft", "Добавить Microsoft"},
        {"accounts", "settings-add-offline", "Add Offline", "Добавить офлайн"},
        {"accounts", "settings-add-account-advanced", "Advanced", "Дополнительно"},
        {"accounts", "close-advanced-accounts", "Close", "Закрыть"},
        {"accounts", "settings-add-telegram", "Add Telegram", "Добавить Telegram"},
        {"accounts", "settings-add-elyby", "Add Ely.by", "Добавить Ely.by"},
        {"accounts", "auth-open-link", "Open link", "Открыть ссылку"},
        {"accounts", "auth-cancel", "Cancel", "Отмена"},
        {"accounts", "auth-instruction",
         "Continue authentication in your browser: https://login.example/\nCode: C",
         "Продолжите авторизацию в браузере: https://login.example/\nКод: C"},
        {"settings", "close-global-settings", "Close", "Закрыть"},
        {"settings", "toggle-hide-after-launch", "Off", "Выкл."},
        {"settings", "toggle-hide-usernames", "Off", "Выкл."},
        {"settings", "language-en", "English", "English"},
        {"settings", "language-ru", "Русский", "Русский"},
        {"settings", "open-launcher-directory", "Open Launcher Directory",
         "Открыть папку лаунчера"},
        {"settings", "delete-all-launcher-data", "Delete", "Удалить"},
        {"settings", "settings-footer", "Korvel Launcher v0.1.0", "Korvel Launcher v0.1.0"},
        {"backends", "close-backend-settings", "Close", "Закрыть"},
        {"backends", "backend-panel-add", "Add Backend", "Добавить бэкенд"},
        {"backends", "backend-panel-remove-https://packs.example/m.json", "Remove", "Удалить"},
    };
    // One text per input, used for both passes: the placeholders were chosen when the page was
    // built in English and must stay English after the switch.
    const std::pair<const char*, const char*> placeholders[] = {
        {"offline-nickname-input", "Offline nickname"},
        {"telegram-base-url-input", "Telegram auth base URL"},
        {"elyby-client-id-input", "Client ID"},
        {"elyby-client-secret-input", "Client secret"},
        {"elyby-launcher-name-input", "Launcher name"},
        {"manifest-url-input", "https://example.com/data/instance_manifest.json"},
    };
    // Reports by return value with a warning naming the control, because QVERIFY returns without a
    // value and does not fit a function that returns bool.
    auto check = [&](bool russian) {
      std::map<std::string, QQuickItem*> items;
      for (const auto& c : controls) {
        h.show_side(c.side);
        QQuickItem* item = h.item(c.id);
        if (!item) {
          qWarning("not shown: %s", c.id);
          return false;
        }
        QString expected = QString::fromUtf8(russian ? c.ru : c.en);
        // The new text may need another frame, so it is waited for, up to two seconds per control.
        // On failure the warning shows what the control reads instead.
        if (!process_until([&] { return item->property("text").toString() == expected; }, 2000)) {
          qWarning("%s reads %s", c.id, qPrintable(item->property("text").toString()));
          return false;
        }
      }
      for (const auto& [id, placeholder] : placeholders) {
        // The manifest input lives in the backends panel; the other inputs are reached with the
        // accounts side open and the advanced overlay over it.
        h.show_side(std::string_view(id) == "manifest-url-input" ? "backends" : "accounts");
        QQuickItem* item = h.item(id);
        if (!item || item->property("placeholderText").toString() != placeholder) {
          qWarning("placeholder of %s", id);
          return false;
        }
      }
      return true;
    };
    QVERIFY(check(false));
    // Remembered before the switch: finding the same item afterwards shows that the text changed
    // without the button being built again.
    QQuickItem* close = h.item("auth-cancel");
    h.events.send(LauncherSettings{"ru", false, false});
    // The settings event is handled asynchronously, so the check waits until the language in force
    // has really changed.
    QVERIFY(process_until([&] { return ui_language() == UiLanguage::Russian; }));
    QVERIFY(check(true));
    // Relabelled in place.
    QCOMPARE(h.item("auth-cancel"), close);
  }
};

}  // namespace korvel

// Provides main() and runs the test slots. The moc include after it is needed because a class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(korvel::PanelsTest)
#include "panels_qt_test.moc"
