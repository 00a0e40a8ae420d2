// Escape and Enter in the real window: Escape does what the Close or
// Cancel of the view on top does, Enter in a one-line input what the
// enabled button beside it does; the version select keeps its own Enter
// and Escape.

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <variant>

#include "frontend/controller/instances_page_controller.hpp"
#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/main_window.hpp"
#include "testing/frontend/ui_test.hpp"
#include "testing/qt_support.hpp"

namespace korvel {
namespace {

using namespace backend_event;
using testing::MainWindow;

// Large enough for every control to show without scrolling.
constexpr QSize kRoomy(1280, 820);

std::shared_ptr<const std::vector<GameVersionEntry>> versions() {
  return share_list<GameVersionEntry>(
      {{"1.21", "release"}, {"1.20.4", "release"}, {"1.20.1", "release"}});
}

// The create dialog open, its game versions listed or still loading.
bool open_create_dialog(MainWindow& w, bool listed = true) {
  if (!w.click("add-local-instance") || !w.wait_for("create-local-dialog")) return false;
  if (listed) {
    w.send(GameVersions{"1.21", versions(), nullptr});
    if (!w.wait_for("create-local-game-version")) return false;
  }
  w.settle();
  w.launcher.sent();
  return true;
}

// Types the text and presses the key in one burst, as keys that come faster
// than the page draws: no event is handled between them.
void type_in_a_burst(QWindow* window, const QString& text, Qt::Key key) {
  auto send = [window](Qt::Key k, const QString& ch) {
    for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent e(type, k, Qt::NoModifier, ch);
      QCoreApplication::sendEvent(window, &e);
    }
  };
  for (QChar ch : text) send(Qt::Key_unknown, QString(ch));
  send(key, key == Qt::Key_Return || key == Qt::Key_Enter ? QString("\r") : QString());
}

}  // namespace

class PageKeysTest : public testing::UiTestCase {
  Q_OBJECT

 private slots:
  // From inside the panel (a field or button of it holding the focus) and
  // from outside it (the action bar's button that opened it).
  void escapeClosesEachSidePanel_data() {
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("inside");
    QTest::newRow("accounts, from its field") << "open-accounts"
                                              << "accounts-panel"
                                              << "offline-nickname-input";
    QTest::newRow("accounts, from the bar") << "open-accounts"
                                            << "accounts-panel"
                                            << "";
    QTest::newRow("backends, from its field") << "open-backends"
                                              << "backends-panel"
                                              << "manifest-url-input";
    QTest::newRow("settings, from its button") << "open-settings"
                                               << "settings-panel"
                                               << "delete-all-launcher-data";
    QTest::newRow("details, from its field") << "settings-pack"
                                             << "instance-details"
                                             << "jvm-options-input";
    QTest::newRow("details, from the card") << "settings-pack"
                                            << "instance-details"
                                            << "";
  }
  void escapeClosesEachSidePanel() {
    QFETCH(QString, open);
    QFETCH(QString, panel);
    QFETCH(QString, inside);
    MainWindow w(kRoomy);
    QVERIFY(w.shown_page);
    w.send(InstanceCards{share_list<InstanceCard>({testing::make_card("pack")})});
    QVERIFY(w.wait_for(open));
    QVERIFY(w.click(open));
    QVERIFY(w.wait_for(panel));
    if (!inside.isEmpty()) {
      QVERIFY(w.click(inside));
      QVERIFY(w.item(inside)->hasActiveFocus());
    }
    w.launcher.sent();
    w.press(Qt::Key_Escape);
    QVERIFY(w.wait_gone(panel));
    QVERIFY(w.launcher.sent().empty());
  }

  // The open version list takes the first Escape; the dialog the next.
  void escapeClosesTheVersionListThenTheDialog() {
    MainWindow w(kRoomy);
    QVERIFY(w.shown_page);
    QVERIFY(open_create_dialog(w));
    QVERIFY(w.click("create-local-game-version-open"));
    QVERIFY(w.wait_for("create-local-game-version-search"));
    w.press(Qt::Key_Escape);
    QVERIFY(w.wait_gone("create-local-game-version-search"));
    w.settle();
    QVERIFY(w.item("create-local-dialog"));
    w.press(Qt::Key_Escape);
    QVERIFY(w.wait_gone("create-local-dialog"));
    QVERIFY(w.launcher.sent().empty());
  }

  // The advanced accounts lie over the sign-in, and go first; Escape on the
  // sign-in is its Cancel, which asks the backend and leaves the panel up
  // until the backend clears the prompt.
  void escapeClosesTheOverlaysFromTheTop() {
    MainWindow w(kRoomy);
    QVERIFY(w.shown_page);
    QVERIFY(w.click("open-accounts"));
    QVERIFY(w.click("settings-add-account-advanced"));
    QVERIFY(w.wait_for("advanced-accounts-panel"));
    QVERIFY(w.click("telegram-base-url-input"));
    w.send(AuthPromptReceived{AuthTargetAddAccount{},
                              AuthPromptLinkCode{"https://login.example/device", "QX7-42"}});
    QVERIFY(w.wait_for("sign-in-panel"));
    w.launcher.sent();

    w.press(Qt::Key_Escape);
    QVERIFY(w.wait_gone("advanced-accounts-panel"));
    QVERIFY(w.launcher.sent().empty());
    QVERIFY(w.item("sign-in-panel"));
    QVERIFY(w.item("accounts-panel"));

    w.press(Qt::Key_Escape);
    std::vector<BackendCommand> sent = w.launcher.sent();
    QCOMPARE(sent.size(), size_t{1});
    QVERIFY(std::holds_alternative<backend_command::CancelAuth>(sent[0]));
    w.settle();
    QVERIFY(w.item("sign-in-panel"));
    QVERIFY(w.item("accounts-panel"));
    w.send(AuthPromptCleared{});
    QVERIFY(w.wait_gone("sign-in-panel"));
    // Then the side panel.
    w.press(Qt::Key_Escape);
    QVERIFY(w.wait_gone("accounts-panel"));
  }

  // The dialog and a side panel side by side: the one the focus is in
  // closes, then the other.
  void escapeClosesTheViewTheFocusIsIn() {
    MainWindow w(kRoomy);
    QVERIFY(w.shown_page);
    QVERIFY(open_create_dialog(w));
    QVERIFY(w.click("open-backends"));
    QVERIFY(w.wait_for("backends-panel"));
    QVERIFY(w.click("manifest-url-input"));
    w.press(Qt::Key_Escape);
    QVERIFY(w.wait_gone("backends-panel"));
    w.settle();
    QVERIFY(w.item("create-local-dialog"));
    // The focus left the closed panel: typing reaches it no more.
    testing::type_text(w.window(), "x");
    QCOMPARE(w.launcher.frontend->instances_page().page().manifest_url_input.text, std::string());
    w.press(Qt::Key_Escape);
    QVERIFY(w.wait_gone("create-local-dialog"));
    QVERIFY(w.launcher.sent().empty());
  }

  // Enter right after the text typed, before the page has drawn it: the
  // button as that text leaves it.
  void enterPressesTheButtonBesideTheInput_data() {
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("command");  // the variant's index; -1 for none
    const int none = -1;
    const int add_backend = static_cast<int>(BackendCommand(backend_command::AddBackend{}).index());
    const int add_offline =
        static_cast<int>(BackendCommand(backend_command::AddOfflineAccount{}).index());
    const int create =
        static_cast<int>(BackendCommand(backend_command::CreateLocalInstance{}).index());
    QTest::newRow("manifest URL") << "open-backends"
                                  << "manifest-url-input"
                                  << "https://packs.example/m.json" << int(Qt::Key_Return)
                                  << add_backend;
    // "Add" is disabled for a text that is not an http(s) URL.
    QTest::newRow("manifest URL, not a URL")
        << "open-backends"
        << "manifest-url-input"
        << "packs.example/m.json" << int(Qt::Key_Return) << none;
    QTest::newRow("offline nickname") << "open-accounts"
                                      << "offline-nickname-input"
                                      << "Steve" << int(Qt::Key_Enter) << add_offline;
    QTest::newRow("instance name") << "create"
                                   << "create-local-name"
                                   << "My World" << int(Qt::Key_Return) << create;
    // "Create" is disabled while the versions load.
    QTest::newRow("instance name, versions loading") << "create-loading"
                                                     << "create-local-name"
                                                     << "My World" << int(Qt::Key_Return) << none;
  }
  void enterPressesTheButtonBesideTheInput() {
    QFETCH(QString, open);
    QFETCH(QString, input);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, command);
    MainWindow w(kRoomy);
    QVERIFY(w.shown_page);
    if (open.startsWith("create")) {
      QVERIFY(open_create_dialog(w, open == "create"));
    } else {
      QVERIFY(w.click(open));
    }
    QVERIFY(w.wait_for(input));
    w.launcher.sent();
    QVERIFY(w.click(input));
    QVERIFY(w.item(input)->hasActiveFocus());
    type_in_a_burst(w.window(), typed, static_cast<Qt::Key>(key));
    std::vector<BackendCommand> sent = w.launcher.sent();
    if (command < 0) {
      QVERIFY(sent.empty());
      return;
    }
    QCOMPARE(sent.size(), size_t{1});
    QCOMPARE(static_cast<int>(sent[0].index()), command);
    if (auto* add = std::get_if<backend_command::AddBackend>(&sent[0])) {
      QCOMPARE(add->url.as_str(), std::string("https://packs.example/m.json"));
    } else if (auto* offline = std::get_if<backend_command::AddOfflineAccount>(&sent[0])) {
      QCOMPARE(offline->nickname, std::string("Steve"));
    } else if (auto* made = std::get_if<backend_command::CreateLocalInstance>(&sent[0])) {
      QCOMPARE(made->name, std::string("My World"));
      QCOMPARE(made->game_version, std::string("1.21"));
      QVERIFY(w.wait_gone("create-local-dialog"));
    }
  }

  // A closed panel's field may keep the focus: its Enter sends nothing.
  void enterInAClosedPanelDoesNothing() {
    MainWindow w(kRoomy);
    QVERIFY(w.shown_page);
    QVERIFY(w.click("open-accounts"));
    QVERIFY(w.type_into("offline-nickname-input", "Steve"));
    w.press(Qt::Key_Escape);
    QVERIFY(w.wait_gone("accounts-panel"));
    w.press(Qt::Key_Return);
    QVERIFY(w.launcher.sent().empty());
  }

  // In the select's search, Enter picks the first entry shown and the
  // dialog stays; only Enter in the name creates.
  void versionSelectKeepsItsEnter() {
    MainWindow w(kRoomy);
    QVERIFY(w.shown_page);
    QVERIFY(open_create_dialog(w));
    QVERIFY(w.type_into("create-local-name", "My World"));
    QVERIFY(w.click("create-local-game-version-open"));
    QVERIFY(w.wait_for("create-local-game-version-search"));
    QVERIFY(w.item("create-local-game-version-search")->hasActiveFocus());
    testing::type_text(w.window(), "1.20");
    QVERIFY(w.wait_gone("create-local-game-version-option-1.21"));
    w.press(Qt::Key_Return);
    QVERIFY(w.wait_gone("create-local-game-version-search"));
    QVERIFY(testing::process_until([&] {
      return testing::text_of(w.window(), "create-local-game-version-open") == "1.20.4";
    }));
    w.settle();
    QVERIFY(w.item("create-local-dialog"));
    QVERIFY(w.launcher.sent().empty());
    QVERIFY(w.click("create-local-name"));
    w.press(Qt::Key_Return);
    std::vector<BackendCommand> sent = w.launcher.sent();
    QCOMPARE(sent.size(), size_t{1});
    auto* made = std::get_if<backend_command::CreateLocalInstance>(&sent[0]);
    QVERIFY(made);
    QCOMPARE(made->game_version, std::string("1.20.4"));
  }
};

}  // namespace korvel

QTEST_MAIN(korvel::PageKeysTest)
#include "page_keys_qt_test.moc"
