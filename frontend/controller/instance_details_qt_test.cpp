// The instance details as they run in a window on the offscreen platform:
// the test feeds the backend's events through the event pump and reads the
// commands the clicks send.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "frontend/controller/instance_details.hpp"
#include "frontend/page_state.hpp"
#include "frontend/view/instance_card.hpp"
#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/page_host_fake.hpp"
#include "testing/frontend/ui_test.hpp"
#include "testing/qt_support.hpp"

namespace korvel {
namespace {

using testing::click_item;
using testing::find_visible;
using testing::process_until;

// The details are visible only while the controller is open, so looking for a visible item also
// tests whether a card is being shown. The controller property is filled in when the window is
// created.
constexpr const char* kWindowQml = R"(
import QtQuick
import Korvel.Shell
Window {
    id: window
    property InstanceDetailsController controller
    width: 420
    height: 2600
    visible: true
    color: Theme.background
    InstanceDetails {
        controller: window.controller
        visible: window.controller.open
    }
}
)";

// The test card, with the id `pack`, and a single optional set whose state the caller chooses.
// Both ids become part of the control names, as in `optional-mod-set-pack-shaders`.
InstanceCard pack_card(bool shaders_on) {
  InstanceCard c = testing::installed_pack_card();
  c.java_version = "21";
  c.memory_mb = 8192;
  c.optional_sets = share_list(std::vector<OptionalSetState>{
      {share_text("shaders"), share_text("Shaders"), shaders_on, false}});
  return c;
}

// The event carries the whole list of cards. A test changes a card by editing its own copy and
// sending a new list.
backend_event::InstanceCards cards(InstanceCard card) {
  return {share_list(std::vector<InstanceCard>{std::move(card)})};
}

// The details in a window, drawn by the instances page (with no other
// part), and the backend's end of the events.
struct Harness {
  // Toast timers long enough never to fire during a test.
  testing::FakePageHost host{testing::FakePageOptions{.entities = EntityOptions{{}, 1e4}}};
  // The feed uses the handles of the host's page, so it must stay declared after the host.
  testing::EventFeed events{host.page().handles};
  std::unique_ptr<InstancesPageController> page_controller =
      testing::page_with_parts(host, {kDetailsPart});
  // Belongs to `page_controller` and is gone once that is reset.
  InstanceDetailsController* details =
      &testing::page_part<InstanceDetailsController>(*page_controller, kDetailsPart);
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickWindow> window;

  // When the QML does not load, the constructor prints the errors and leaves `window` null. The
  // tests check `h.window` first, which turns this into an ordinary failure instead of a crash.
  Harness() {
    engine = std::make_unique<QQmlEngine>();
    // Where the module's own QML files are, for a component from outside it.
    engine->addImportPath("qrc:/qt/qml");
    QQmlComponent component(engine.get());
    // Text handed over directly has no location, so it is given a URL of its own to stand for its
    // source.
    component.setData(kWindowQml, QUrl("qrc:/instance_details_test.qml"));
    if (!component.isReady()) {
      qWarning() << component.errorString();
      return;
    }
    // Passed at creation and not set afterwards, because the bindings read
    // `window.controller.open` as soon as the window exists.
    QObject* made =
        component.createWithInitialProperties({{"controller", QVariant::fromValue(details)}});
    // The caller owns what the component creates, so the window goes into a `unique_ptr`. A root
    // that is not a window would give null here.
    window.reset(qobject_cast<QQuickWindow*>(made));
  }

  // The window's bindings run in the engine and read the controller, so they are taken down in the
  // order window, engine, controller.
  ~Harness() {
    window.reset();
    engine.reset();
    page_controller.reset();
  }

  InstancesPage& page() { return page_controller->page(); }

  QQuickItem* shown(const char* name) const { return find_visible(window.get(), name); }
  QString text_of(const char* name) const { return testing::text_of(window.get(), name); }
  // Clicks the shown item once what was drawn has been laid out.
  void click(const char* name) {
    testing::settle_frames(window.get());
    QQuickItem* item = shown(name);
    QVERIFY2(item, name);
    click_item(item);
  }
};

}  // namespace

class InstanceDetailsQtTest : public testing::UiTestCase {
  Q_OBJECT

 private slots:
  // The set's and the instance's names come from the backend.
  void outsideNamesShowAsTyped() {
    Harness h;
    QVERIFY(h.window);
    // The id is set before there is any card. The details stay closed until the event below brings
    // a card with this id.
    h.page().details_instance_id = "pack";
    InstanceCard card = pack_card(false);
    card.display_name = share_text("<b>Pack</b>");
    card.optional_sets = share_list(std::vector<OptionalSetState>{
        {share_text("shaders"), share_text("<b>Shaders</b>"), false, false}});
    h.events.send(cards(std::move(card)));
    QVERIFY(process_until([&] {
      QStringList shown = testing::all_texts(h.window.get());
      return shown.contains("<b>Pack</b>") && shown.contains("<b>Shaders</b>");
    }));
    // An item's text property keeps its tags even when the item draws them as formatting, so
    // finding the strings is not enough. This looks for items that would interpret them.
    QCOMPARE(testing::texts_read_as_markup(h.window.get()), QStringList());
  }

  void optionalSetClickSendsTheNegation() {
    Harness h;
    QVERIFY(h.window);
    h.page().details_instance_id = "pack";
    // The set starts switched on, so the first click must ask for off; after the second card, with
    // the set off, the click must ask for on.
    h.events.send(cards(pack_card(true)));
    QVERIFY(process_until([&] { return h.shown("optional-mod-set-pack-shaders"); }));
    QQuickItem* box = h.shown("optional-mod-set-pack-shaders");
    QCOMPARE(box->property("checkState").toInt(), int(Qt::Checked));
    click_item(box);
    auto sent = h.host.take_commands();
    QCOMPARE(sent.size(), size_t(1));
    auto& set = std::get<backend_command::SetOptionalModSet>(sent[0]);
    QCOMPARE(set.instance, std::string("pack"));
    QCOMPARE(set.set_id, std::string("shaders"));
    QCOMPARE(set.enabled, false);
    // It keeps showing the card until the backend publishes the change.
    QCOMPARE(box->property("checkState").toInt(), int(Qt::Checked));
    // `box` is still used after this event, so the test relies on the row keeping its item when
    // the card is replaced.
    h.events.send(cards(pack_card(false)));
    QVERIFY(process_until([&] { return box->property("checkState").toInt() == Qt::Unchecked; }));
    click_item(box);
    sent = h.host.take_commands();
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(std::get<backend_command::SetOptionalModSet>(sent[0]).enabled, true);
  }

  // Installing: the label, and under it a row per stage still running.
  void progressRowsUnderTheStatus() {
    Harness h;
    QVERIFY(h.window);
    h.page().details_instance_id = "pack";
    InstanceCard card = pack_card(true);
    card.status.kind = InstanceStatusKind::Installing;
    // Task 3 is finished and must get no row; task 7 stands at 1 of 4 and must get one. The two
    // differ in `finished`, which is what the check below is about.
    card.status.tasks = share_list(std::vector<TaskEntry>{
        TaskEntry{
            .label = share_text("Libraries"), .id = 3, .done = 1, .total = 1, .finished = true},
        TaskEntry{.label = share_text("Assets"), .id = 7, .done = 1, .total = 4}});
    h.events.send(cards(card));
    QVERIFY(process_until([&] { return h.shown("details-progress-7"); }));
    QVERIFY(!h.shown("details-progress-3"));
    QCOMPARE(h.text_of("instance-details-status"), QString("Installing"));
    // The mods cannot change while it installs.
    QVERIFY(!h.shown("optional-mod-set-pack-shaders")->isEnabled());
    // The new status has no tasks at all, so the remaining row must disappear with it.
    card.status = {InstanceStatusKind::Installed, nullptr, nullptr};
    h.events.send(cards(card));
    QVERIFY(process_until([&] { return !h.shown("details-progress-7"); }));
  }

  // Every control the details show, clicked in the window, does what it
  // says: a command, a system open, the file dialog, or closing.
  void everyControlRunsItsAction() {
    using namespace backend_command;
    using Kind = InstanceStatusKind;
    // What a click must lead to. Except for `Sends`, each outcome also requires that no command
    // was sent.
    enum class Then { Sends, Opens, Asks, Closes };
    struct Case {
      std::string id;
      // What the card is then; none: the pack as it is.
      std::function<void(InstanceCard&)> card;
      // Compared only when `then` is `Sends`; in the other cases `Refresh` merely fills the field.
      BackendCommand sent = Refresh{};
      Then then = Then::Sends;
      // Shown before the click.
      QString label;
    };
    // A fixed id, because the names of the account rows are put together from the id and the
    // account's name.
    const AccountRow steve =
        testing::account_row(Uuid(Uuid::Bytes{0x12, 0x34}), "Steve", AuthProviderConfig::offline());
    const std::string uuid = steve.provider_id.to_string();
    auto kind = [](Kind k) { return [k](InstanceCard& c) { c.status.kind = k; }; };
    // With a required provider the details show the override rows and the button that adds the
    // required account, which the plain pack card does not call for.
    auto needs_microsoft = [](InstanceCard& c) {
      c.required_provider = AuthProviderConfig::microsoft();
    };
    // The memory and JVM inputs are left alone here. Saving the memory therefore sends `nullopt`,
    // the same as clearing it, whereas saving the JVM options sends an empty string and only
    // clearing them sends `nullopt`. The Java path is the one the loop writes into the page.
    const std::vector<Case> cases = {
        {"add-offline-account-pack", {}, AddOfflineAccount{"Player"}},
        {"optional-mod-set-pack-shaders", {}, SetOptionalModSet{"pack", "shaders", false}},
        {"save-memory-pack", {}, SetMemory{"pack", std::nullopt}},
        {"clear-memory-pack", {}, SetMemory{"pack", std::nullopt}},
        {"jvm-gc-args-zgc-pack", {}, SetGcPreset{"pack", JvmGcPreset::Zgc}},
        {"jvm-gc-args-g1gc-pack", {}, SetGcPreset{"pack", JvmGcPreset::G1gc}},
        {"jvm-gc-args-none-pack", {}, SetGcPreset{"pack", JvmGcPreset::None}},
        {"save-jvm-opts-pack", {}, SetJvmOptions{"", "pack"}},
        {"clear-jvm-opts-pack", {}, SetJvmOptions{std::nullopt, "pack"}},
        {"java-set-pack", {}, SetJavaPath{"pack", "/opt/java"}},
        {"java-find-pack", {}, ResolveJava{"pack"}},
        {"java-browse-pack", {}, Refresh{}, Then::Asks},
        {"detail-play-pack", {}, Launch{std::nullopt, "pack"}},
        {"detail-resync-pack", {}, Install{"pack", InstallMode::Resync, false}},
        {"detail-hard-resync-pack", {}, Install{"pack", InstallMode::Resync, true}},
        {"detail-kill-pack", kind(Kind::Running), StopInstance{"pack"}},
        {"detail-update-pack", kind(Kind::Outdated),
         Install{"pack", InstallMode::InstallThenLaunch, false}},
        {"detail-remove-pack",
         [](InstanceCard& c) {
           // A failed card that is not installed and has no manifest offers Remove, and the click
           // sends `CancelOperation`, not `DeleteInstance`.
           c.status.kind = Kind::Failed;
           c.installed = false;
           c.manifest_url.reset();
         },
         CancelOperation{"pack"}},
        {"add-required-account-pack", needs_microsoft, AddAccount{AuthProviderConfig::microsoft()}},
        {"select-account-" + uuid + "-Steve",
         {},
         SelectAccount{AccountRef{steve.provider_id, "Steve"}, "pack"}},
        {"override-account-" + uuid + "-Steve", needs_microsoft,
         SetAccountOverride{AccountRef{steve.provider_id, "Steve"}, "pack"}},
        {"open-instance-folder-pack", {}, Refresh{}, Then::Opens},
        {"open-logs-pack", {}, Refresh{}, Then::Opens},
        {"detail-delete-pack", {}, DeleteInstance{"pack"}, Then::Sends, "Confirm Delete"},
        {kCloseInstanceDetailsId, {}, Refresh{}, Then::Closes},
    };
    for (const Case& c : cases) {
      // A new window for each case, since a click can close the details, arm a button or change
      // the page for the case after it.
      Harness h;
      QVERIFY(h.window);
      h.page().details_instance_id = "pack";
      // True just for the select and override rows: in `add-offline-account-pack` the text after
      // `account-` is `pack`, not the uuid. The account is sent before the card, so the card's
      // first draw can already list it.
      const bool with_account = c.id.find("account-" + uuid) != std::string::npos;
      if (with_account) h.events.send(backend_event::Accounts{share_list<AccountRow>({steve})});
      InstanceCard card = pack_card(true);
      // The cases written with `{}` hold an empty function, and calling one would throw.
      if (c.card) c.card(card);
      h.events.send(cards(card));
      const char* id = c.id.c_str();
      QVERIFY2(process_until([&] { return h.shown(id); }), id);
      // As typed into the Java input.
      h.page().java_path_input.text = "/opt/java";
      // A label means that the button needs two clicks. The first must send nothing, and the
      // second has to wait until the label has changed.
      if (!c.label.isEmpty()) {
        // A first click arms it.
        h.click(id);
        QVERIFY2(h.host.take_commands().empty(), id);
        QVERIFY2(process_until([&] { return h.text_of(id) == c.label; }), id);
      }
      h.click(id);
      // Commands are compared as texts, so that a failure can print what was sent. Taking them
      // also empties the host's list.
      std::vector<std::string> sent = testing::command_texts(h.host.take_commands());
      const std::string what = fmt::format("{}: {}", c.id, fmt::join(sent, ", "));
      switch (c.then) {
        case Then::Sends:
          // The comparison is with a list of one, so an extra command fails it just as a wrong one
          // does.
          QVERIFY2(sent == std::vector<std::string>{testing::command_text(c.sent)}, what.c_str());
          break;
        case Then::Opens:
          QVERIFY2(sent.empty(), what.c_str());
          // One path was handed to the system opener; which path it was is not checked.
          QCOMPARE(h.host.opener_calls.paths.size(), size_t{1});
          break;
        case Then::Asks: {
          QVERIFY2(sent.empty(), what.c_str());
          QObject* dialog = h.window->findChild<QObject*>("java-file-dialog");
          QVERIFY(process_until([&] { return dialog->property("visible").toBool(); }));
          // Closes the dialog again before the harness is destroyed.
          QMetaObject::invokeMethod(dialog, "reject");
          break;
        }
        case Then::Closes:
          QVERIFY2(sent.empty(), what.c_str());
          // Closing clears the page's id during the click itself, so there is no need to wait for
          // a draw.
          QVERIFY(!h.page().details_instance_id);
          break;
      }
    }
  }

  // The first click only changes the label and brings up the hint; the second sends the command.
  // The details then close by themselves, without waiting for the backend to drop the card.
  void deleteNeedsTwoClicks() {
    Harness h;
    QVERIFY(h.window);
    h.page().details_instance_id = "pack";
    h.events.send(cards(pack_card(true)));
    QVERIFY(process_until([&] { return h.shown("detail-delete-pack"); }));
    QCOMPARE(h.text_of("detail-delete-pack"), QString("Delete"));
    QVERIFY(!h.shown("instance-details-delete-hint"));
    h.click("detail-delete-pack");
    QVERIFY(h.host.take_commands().empty());
    QVERIFY(process_until([&] { return h.text_of("detail-delete-pack") == "Confirm Delete"; }));
    QCOMPARE(h.text_of("instance-details-delete-hint"),
             QString("Click Confirm Delete to remove this instance from disk."));
    h.click("detail-delete-pack");
    auto sent = h.host.take_commands();
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(std::get<backend_command::DeleteInstance>(sent[0]).instance, std::string("pack"));
    QVERIFY(process_until([&] { return !h.shown("instance-details"); }));
    QVERIFY(!h.page().details_instance_id);
  }

  void gcPresetClickSendsIt() {
    Harness h;
    QVERIFY(h.window);
    h.page().details_instance_id = "pack";
    h.events.send(cards(pack_card(true)));
    QVERIFY(process_until([&] { return h.shown("jvm-gc-args-zgc-pack"); }));
    QCOMPARE(h.text_of("jvm-gc-args-default-pack"), QString("Default (ZGC)"));
    // The current preset: shown disabled, its click sends nothing.
    QVERIFY(!h.shown("jvm-gc-args-default-pack")->isEnabled());
    // Clicked on purpose although disabled. The commands are read right after it, so a command
    // from this click could not be mistaken for one from the next.
    h.click("jvm-gc-args-default-pack");
    QVERIFY(h.host.take_commands().empty());
    h.click("jvm-gc-args-g1gc-pack");
    auto sent = h.host.take_commands();
    QCOMPARE(sent.size(), size_t(1));
    auto& preset = std::get<backend_command::SetGcPreset>(sent[0]);
    QCOMPARE(preset.instance, std::string("pack"));
    QCOMPARE(preset.preset, JvmGcPreset::G1gc);
  }

  void findShowsResolvingUntilTheAnswer() {
    Harness h;
    QVERIFY(h.window);
    h.page().details_instance_id = "pack";
    h.events.send(cards(pack_card(true)));
    QVERIFY(process_until([&] { return h.shown("java-path-input"); }));
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    QQuickItem* input = h.shown("java-path-input");
    QCOMPARE(input->property("placeholderText").toString(), QString("(auto-detect)"));
    // Key events go to the item with focus, so the field needs it before anything is typed.
    input->forceActiveFocus();
    testing::type_text(h.window.get(), "/typed/java");
    QCOMPARE(h.page().java_path_input.text, std::string("/typed/java"));
    QVERIFY(!h.shown("java-status"));

    // Asking for a lookup empties the typed path and shows the status line until the answer
    // arrives.
    h.click("java-find-pack");
    auto sent = h.host.take_commands();
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(std::get<backend_command::ResolveJava>(sent[0]).instance, std::string("pack"));
    QVERIFY(process_until([&] { return h.text_of("java-status") == "Resolving..."; }));
    QCOMPARE(input->property("text").toString(), QString());

    // The answer goes to the field and to the page's input alike, so that a later Set would use
    // the found path.
    h.events.send(backend_event::JavaResolved{"pack", share_text("/usr/lib/jvm/21/bin/java")});
    QVERIFY(process_until(
        [&] { return input->property("text").toString() == "/usr/lib/jvm/21/bin/java"; }));
    QVERIFY(!h.shown("java-status"));
    QCOMPARE(h.page().java_path_input.text, std::string("/usr/lib/jvm/21/bin/java"));
  }

  // A path the page writes into the field while the player is elsewhere
  // shows from its start, not scrolled to its end.
  void writtenPathShowsFromItsStart() {
    Harness h;
    QVERIFY(h.window);
    h.page().details_instance_id = "pack";
    h.events.send(cards(pack_card(true)));
    QVERIFY(process_until([&] { return h.shown("java-find-pack"); }));
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    // The click starts the lookup whose answer is sent below and leaves the field without focus,
    // which is the condition of this test.
    h.click("java-find-pack");
    QQuickItem* input = h.shown("java-path-input");
    QVERIFY(!input->hasActiveFocus());
    const QString path = "/usr/lib/jvm/java-21-openjdk-amd64/lib/runtime/images/bin/java";
    h.events.send(backend_event::JavaResolved{"pack", share_text(path.toStdString())});
    QVERIFY(process_until([&] { return input->property("text").toString() == path; }));
    // The text property changes before the field has been laid out again, and the widths below are
    // only meaningful after that.
    testing::settle_frames(h.window.get());
    // Longer than the field, so one end is hidden: the start stays.
    QVERIFY(input->property("contentWidth").toReal() > input->width());
    QRectF first;
    QVERIFY(QMetaObject::invokeMethod(input, "positionToRectangle", Q_RETURN_ARG(QRectF, first),
                                      Q_ARG(int, 0)));
    // In the text's own frame, which moves left as the field scrolls.
    QCOMPARE(first.x(), 0.0);
  }

  // The view's own dialog: opened by Browse, and a cancel sends nothing.
  void browseOpensTheFileDialog() {
    Harness h;
    QVERIFY(h.window);
    h.page().details_instance_id = "pack";
    h.events.send(cards(pack_card(true)));
    QVERIFY(process_until([&] { return h.shown("java-browse-pack"); }));
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    // The dialog is not an item in the window's scene, so it is looked up by its object name and
    // not among the visible items.
    QObject* dialog = h.window->findChild<QObject*>("java-file-dialog");
    QVERIFY(dialog);
    QCOMPARE(dialog->property("visible").toBool(), false);
    h.click("java-browse-pack");
    QVERIFY(process_until([&] { return dialog->property("visible").toBool(); }));
    QMetaObject::invokeMethod(dialog, "reject");
    QVERIFY(process_until([&] { return !dialog->property("visible").toBool(); }));
    // Lets whatever the cancel has queued run first; otherwise the check for no commands could
    // pass too early.
    QVERIFY(testing::run_queued());
    QVERIFY(h.host.take_commands().empty());

    // The cancel ended the question: a late answer finds nobody waiting.
    QmlPathPrompt* prompt = h.details->filePrompt();
    prompt->answer({QUrl::fromLocalFile("/late/java")});
    QVERIFY(h.host.take_commands().empty());

    // An answer while the dialog is open: the local path of its first file.
    h.click("java-browse-pack");
    QVERIFY(process_until([&] { return dialog->property("visible").toBool(); }));
    // Two files are given and the first one counts. Its URL must come back as a plain local path
    // with the Cyrillic letters intact, not percent-encoded.
    prompt->answer({QUrl::fromLocalFile(QString::fromUtf8("/opt/джава/bin/java")),
                    QUrl::fromLocalFile("/second/java")});
    auto sent = h.host.take_commands();
    QCOMPARE(sent.size(), size_t(1));
    auto& path = std::get<backend_command::SetJavaPath>(sent[0]);
    QCOMPARE(path.instance, std::string("pack"));
    QCOMPARE(path.path, std::optional<std::string>("/opt/джава/bin/java"));
    // The answer above did not close the dialog, so it is closed here. The question has already
    // been answered, and this cancel must not send a second command.
    QMetaObject::invokeMethod(dialog, "reject");
    QVERIFY(process_until([&] { return !dialog->property("visible").toBool(); }));
    QVERIFY(h.host.take_commands().empty());
  }
};

}  // namespace korvel

QTEST_MAIN(korvel::InstanceDetailsQtTest)
#include "instance_details_qt_test.moc"
