// The instances page in the running window, on the offscreen platform, with
// the test holding the backend's ends of both channels.

#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <functional>
#include <map>
#include <string_view>

#include <fmt/format.h>

#include "frontend/controller/instances_page_controller.hpp"
#include "frontend/controller/shell.hpp"
#include "frontend/items/instance_card_face.hpp"
#include "frontend/items/shell_images.hpp"
#include "frontend/lib.hpp"
#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/page_host_fake.hpp"
#include "testing/frontend/ui_test.hpp"
#include "testing/frontend/window_harness.hpp"
#include "testing/qt_support.hpp"

namespace korvel {
namespace {

using namespace backend_event;
using testing::backend_row;
using testing::find_visible;
using testing::installing_card;
using testing::make_card;
using testing::process_until;
using testing::task;
using Kind = InstanceStatusKind;

// Each of these URLs identifies a backend: cards name it as their source, and the object name of
// the backend's group ends with it.
constexpr const char* kOne = "https://one.example/m.json";
constexpr const char* kTwo = "https://two.example/m.json";

struct Harness : WindowHarness {
  // Shared by the harness and the frontend, so a test can still read which URLs were opened after
  // the options have been moved away.
  std::shared_ptr<testing::RecordingOpener> opener = std::make_shared<testing::RecordingOpener>();

  Harness() {
    // Queued before start(), so the frontend finds it among its first events. An update page would
    // cover the whole window, and with it the controls that the tests look for and click.
    events.send(UpdateState{UpdateStatus{.kind = UpdateStatus::Kind::UpToDate}});
    FrontendOptions options;
    // Nothing a click opens reaches the system.
    options.opener = opener;
    start(std::move(options));
  }

  // Looks the item up afresh on each call and gives null when none is visible, so the same call
  // serves to wait for an item to appear and to wait for it to go.
  QQuickItem* shown(const QString& name) const { return find_visible(window(), name); }
  InstancesPageController& page() const { return frontend->instances_page(); }

  // Sends the whole list, which replaces the one before: a card left out is gone from the page,
  // and an empty list removes them all.
  void cards(std::vector<InstanceCard> cards) {
    events.send(InstanceCards{share_list(std::move(cards))});
  }

  // The next command, within the wait.
  std::string next_command() {
    std::optional<BackendCommand> got = WindowHarness::next_command();
    // A command that never came turns into a text, so the comparison in the test fails and prints
    // "nothing" instead of reading an empty optional.
    return got ? testing::command_text(*got) : "nothing";
  }
};

// Scene coordinates, because the items compared have different parents and their own y values have
// different origins.
double scene_y(QQuickItem* item) { return item->mapToScene({0, 0}).y(); }

// The first item named `name` below `root`.
QQuickItem* find_below(QQuickItem* root, const QString& name) {
  std::vector<QQuickItem*> items;
  testing::collect_items(root, items);
  for (QQuickItem* item : items) {
    // Only the name is tested here, not the visibility, so a hit proves that the item exists and a
    // caller that needs it seen has to check that as well.
    if (item->objectName() == name) return item;
  }
  return nullptr;
}

// A part made by a test: reads what it is told and counts its renders.
class CountingPart : public PagePart {
 public:
  // Keeps a reference to the test's map, so the map must outlive the page that owns the part.
  CountingPart(unsigned reads, std::string name, std::map<std::string, int>& renders)
      : reads_(reads), name_(std::move(name)), renders_(renders) {}
  // The entry is made by the first render, so a part that was not drawn has no key at all. After a
  // clear(), the map therefore equals exactly the set of parts drawn since, with their counts.
  void render() override { ++renders_[name_]; }
  // A mask of `PageReads` bits. With 0 no single change matches, and the part is drawn only when
  // the page marks everything as changed.
  unsigned reads() const override { return reads_; }

 private:
  unsigned reads_;
  std::string name_;
  std::map<std::string, int>& renders_;
};

}  // namespace

// Qt Test runs each private slot as a test of its own. Each builds its own harness, host or
// fixture, so no page state passes from one to the next.
class InstancesPageTest : public testing::UiTestCase {
  Q_OBJECT

 private slots:
  void cardsAreGroupedPerBackendThenLocal() {
    Harness h;
    h.events.send(Backends{
        share_list<BackendRow>({backend_row(kOne), backend_row(kTwo, CatalogStatus::Offline)})});
    // "l" stands between "a" and "b", so only grouping can bring those two together. "x" names a
    // backend that is not in the list sent above.
    h.cards({make_card("a", Kind::Installed, kOne), make_card("l", Kind::Installed),
             make_card("b", Kind::Available, kOne),
             make_card("x", Kind::Installed, "https://gone.example/m.json")});
    // "l" belongs to the last group, and one render fills the whole list, so the items above it
    // can be looked up without further waits.
    QVERIFY(process_until([&] { return h.shown("instance-card-l") != nullptr; }));
    QQuickItem* one = h.shown(QString("instance-group-backend:") + kOne);
    QQuickItem* two = h.shown(QString("instance-group-backend:") + kTwo);
    QQuickItem* local = h.shown("instance-group-local");
    QVERIFY(one && two && local);
    QQuickItem* a = h.shown("instance-card-a");
    QQuickItem* b = h.shown("instance-card-b");
    QQuickItem* l = h.shown("instance-card-l");
    QVERIFY(a && b);
    QVERIFY(scene_y(one) < scene_y(a));
    // The same y and a growing x mean that both cards share one line, in the order sent. This
    // needs a window wide enough for at least two columns.
    QCOMPARE(scene_y(a), scene_y(b));
    QVERIFY(a->mapToScene({0, 0}).x() < b->mapToScene({0, 0}).x());
    // The second backend has no cards, yet its header keeps its place between the first backend's
    // cards and the local group.
    QVERIFY(scene_y(a) < scene_y(two));
    QVERIFY(scene_y(two) < scene_y(local));
    QVERIFY(scene_y(local) < scene_y(l));
    // Means something only after the wait above: before the first render no card is visible, and
    // this would pass for nothing.
    QVERIFY(!h.shown("instance-card-x"));
    // The offline backend explains itself; the local group has its button.
    QVERIFY(find_below(h.shown("instances-list"), "add-local-instance"));
    QCOMPARE(testing::visible_names(h.window(), "instance-card-"),
             (QStringList{"instance-card-a", "instance-card-b", "instance-card-l"}));
  }

  // A failed backend's header shows its whole message as state: a long one
  // wraps inside the header and leaves the title its place.
  void longHeaderStateStaysInsideTheList() {
    Harness h;
    BackendRow failed = backend_row(kOne, CatalogStatus::Failed);
    failed.message = share_text(
        "error sending request for url (https://cdn.example.com/data/instance_manifest.json): "
        "operation timed out after 30 seconds while connecting to 203.0.113.7:443");
    h.events.send(Backends{share_list<BackendRow>({failed})});
    const QString name = QString("instance-group-backend:") + kOne;
    QVERIFY(process_until([&] { return h.shown(name) != nullptr; }));
    QQuickItem* header = h.shown(name);
    // The header's rectangle and those of its texts are both taken in scene coordinates, since the
    // texts may sit several items deep.
    const QRectF bounds = header->mapRectToScene(header->boundingRect());
    std::vector<QQuickItem*> items;
    testing::collect_items(header, items);
    std::vector<QQuickItem*> texts;
    for (QQuickItem* item : items) {
      if (item->inherits("QQuickText") && item->isVisible()) texts.push_back(item);
    }
    // The title and the message. The count is pinned because the loop below would pass without
    // checking anything if no text were found.
    QCOMPARE(texts.size(), size_t{2});
    for (QQuickItem* text : texts) {
      const QRectF rect = text->mapRectToScene(text->boundingRect());
      const QString what = text->property("text").toString();
      // The half pixel on the right and bottom edges allows for fractional sizes of laid-out text.
      QVERIFY2(rect.left() >= bounds.left() && rect.right() <= bounds.right() + 0.5,
               qPrintable(what));
      QVERIFY2(rect.bottom() <= bounds.bottom() + 0.5, qPrintable(what));
      // Neither is squeezed out, nor cut short of its words.
      QVERIFY2(rect.width() >= 4 * 16, qPrintable(what));
      QVERIFY2(!text->property("truncated").toBool(), qPrintable(what));
    }
  }

  void playSendsLaunch() {
    Harness h;
    h.cards({make_card("a", Kind::Installed)});
    QVERIFY(process_until([&] { return h.shown("play-a") != nullptr; }));
    QCOMPARE(h.shown("play-a")->property("text").toString(), QString("Play"));
    testing::click_item(h.shown("play-a"));
    QCOMPARE(h.next_command(), std::string("Launch(a)"));

    // From the keyboard too: the card's buttons take focus by Tab.
    QQuickItem* play = h.shown("play-a");
    QVERIFY(play->property("activeFocusOnTab").toBool());
    // Key events go to the item with active focus, so the button must hold it before the keys are
    // sent to the window.
    play->forceActiveFocus();
    QTest::keyClick(h.window(), Qt::Key_Space);
    // Each key press is matched with its own command before the next one is sent, so a key that
    // did nothing cannot hide behind the other.
    QCOMPARE(h.next_command(), std::string("Launch(a)"));
    QTest::keyClick(h.window(), Qt::Key_Return);
    QCOMPARE(h.next_command(), std::string("Launch(a)"));

    testing::click_item(h.shown("add-local-instance"));
    QCOMPARE(h.next_command(), std::string("LoadGameVersions"));
    // The flag is set by the click itself, not by a render, so it is read without waiting for the
    // dialog to show.
    QVERIFY(h.page().page().create_local_open);
  }

  // Each kind of control a card shows, clicked in the window, does what
  // its card says: a command ("{}" stands for the card's key), or for
  // "Settings" the details.
  void everyKindOfCardControlRunsItsAction() {
    Harness h;
    h.events.send(Backends{share_list<BackendRow>({backend_row(kOne)})});
    using namespace backend_command;
    // The text of a real command with "{}" in the place of its key, which the loop fills in: for
    // the first case it becomes the install command of "k0".
    const std::string install =
        testing::command_text(Install{"{}", InstallMode::InstallThenLaunch, false});
    // `prefix` plus the card's key is the object name of the control. `remote` gives the card a
    // backend, `no_account` makes it lack the account it needs, and an empty `sent` means that the
    // click must send nothing.
    struct Case {
      const char* prefix;
      Kind kind;
      bool remote;
      bool no_account;
      std::string sent;
    };
    // The status alone does not decide the control. An Available card shows "install-" when it has
    // a backend, "add-account-install-" when it also lacks an account, and "local-unavailable-"
    // when it has no backend.
    const std::vector<Case> cases = {
        {"install-", Kind::Available, true, false, install},
        {"install-", Kind::Outdated, true, false, install},
        {"add-account-install-", Kind::Available, true, true, "AddOfflineAccount(Player)"},
        {"add-account-", Kind::Installed, false, true, "AddOfflineAccount(Player)"},
        {"play-", Kind::Orphaned, true, false, "Launch({})"},
        {"play-again-", Kind::Message, false, false, "Launch({})"},
        {"play-again-", Kind::Message, false, true, "AddOfflineAccount(Player)"},
        {"cancel-", Kind::Installing, false, false, "CancelOperation({})"},
        {"retry-", Kind::Failed, true, false, install},
        {"retry-failed-local-", Kind::Failed, false, false, "RetryLocalCreate({})"},
        {"cancel-launch-", Kind::Launching, false, false, "StopInstance({})"},
        {"kill-", Kind::Running, false, false, "StopInstance({})"},
        {"launch-after-install-", Kind::Available, true, false, "SetLaunchAfterInstall({}, true)"},
        // Shown, and disabled: nothing.
        {"local-unavailable-", Kind::Available, false, false, ""},
    };
    // Takes whatever was sent so far and drops it, so that the first case compares only the
    // commands of its own click.
    h.sent();
    int n = 0;
    for (const Case& c : cases) {
      // A new key for each case, so the wait below cannot be met by the card before. The two
      // "play-again-" cases look for "play-again-k5" and "play-again-k6".
      const std::string key = "k" + std::to_string(n++);
      InstanceCard card =
          make_card(key, c.kind, c.remote ? std::optional<std::string>(kOne) : std::nullopt);
      // Both fields are needed together: the note that the card shows, and the provider for which
      // its button adds an account.
      if (c.no_account) {
        card.account_note = share_text("no account");
        card.required_provider = AuthProviderConfig::offline();
      }
      // Starts switched off, so the click asks for the opposite and the command carries true. The
      // string_view compares the characters, where two plain pointers would compare addresses.
      if (std::string_view(c.prefix) == "launch-after-install-") card.launch_after_install = false;
      h.cards({card});
      const QString id = QString::fromStdString(c.prefix + key);
      QVERIFY2(process_until([&] { return h.shown(id) != nullptr; }), qPrintable(id));
      // An item can be visible before its layout has settled, and the click is aimed at its
      // position, so a few frames must pass first.
      testing::settle_frames(h.window());
      testing::click_item(h.shown(id));
      std::vector<std::string> sent;
      // Text without "{}", such as "AddOfflineAccount(Player)", comes out unchanged, because fmt
      // ignores an argument that is not used.
      if (!c.sent.empty()) sent.push_back(fmt::format(fmt::runtime(c.sent), key));
      // Compares the whole list, so a second command fails the case too, and a disabled control is
      // held to an empty list.
      QCOMPARE(testing::command_texts(h.sent()), sent);

      // The control clicked above must not have opened the details. It also relies on the case
      // before having closed its own.
      QVERIFY(!h.page().page().details_instance_id);
      testing::click_item(h.shown(QString::fromStdString("settings-" + key)));
      QCOMPARE(h.page().page().details_instance_id, std::optional<std::string>(key));
      QVERIFY(process_until([&] { return h.shown("instance-details") != nullptr; }));
      // A second click closes them.
      testing::click_item(h.shown(QString::fromStdString("settings-" + key)));
      // Waits until the panel is gone, so the next case starts with the details closed and the
      // list at its full width.
      QVERIFY(process_until([&] { return !h.shown("instance-details"); }));
    }
  }

  // A card's face is set whole, and only when its card changed: a new card
  // list leaves the other cards as drawn, and an equal face draws nothing.
  void onlyAChangedCardIsDrawnAgain() {
    Harness h;
    h.cards({make_card("a", Kind::Installed), make_card("b", Kind::Installed)});
    QVERIFY(process_until([&] { return h.shown("instance-card-b") != nullptr; }));
    QQuickItem* a = h.shown("instance-card-a");
    QQuickItem* b = h.shown("instance-card-b");
    // The signal is named by string because `changed()` belongs to the card's own type, while the
    // pointer is a plain QQuickItem.
    QSignalSpy a_changed(a, SIGNAL(changed()));
    QSignalSpy b_changed(b, SIGNAL(changed()));
    // Gives the test something to wait for: that "a" stayed quiet can only be judged once a render
    // has gone by.
    QSignalSpy rendered(&h.page(), &InstancesPageController::rendered);

    InstanceCard renamed = make_card("b", Kind::Installed);
    renamed.display_name = share_text("Bee");
    // "a" is built anew with the same contents, so it has to be recognised as unchanged by its
    // value and not by being the same object.
    h.cards({make_card("a", Kind::Installed), renamed});
    QVERIFY(process_until([&] { return rendered.count() > 0; }));
    QCOMPARE(a_changed.count(), 0);
    QCOMPARE(b_changed.count(), 1);
    QVERIFY(b->property("texts").toStringList().contains("Bee"));

    // setProperty returns true because the write was accepted. An equal face must still emit
    // nothing, which the next line checks.
    QVERIFY(a->setProperty("face", a->property("face")));
    QCOMPARE(a_changed.count(), 0);
    CardFaceView other = a->property("face").value<CardFaceView>();
    other.pill_label = "Elsewhere";
    QVERIFY(a->setProperty("face", QVariant::fromValue(other)));
    // The spy counts from the start of the test, so 1 means that this write alone drew the card:
    // the renamed list and the equal face added nothing.
    QCOMPARE(a_changed.count(), 1);
    QCOMPARE(a->property("pillLabel").toString(), QString("Elsewhere"));
  }

  void installProgressReplacesThePillInPlace() {
    Harness h;
    // The numbers are steps done and steps in total, so "Files" stands at 1 of 4. "Java" is
    // already finished and must get no row.
    h.cards({installing_card("i", {task(1, "Files", 1, 4), task(2, "Java", 0, 0, true)}),
             make_card("other", Kind::Installed)});
    QVERIFY(process_until([&] { return h.shown("task-progress-1") != nullptr; }));
    QQuickItem* card = h.shown("instance-card-i");
    QQuickItem* other = h.shown("instance-card-other");
    // A QPointer turns null when its item is destroyed, which shows later whether the row was kept
    // or made again.
    QPointer<QQuickItem> row = h.shown("task-progress-1");
    // The card draws its pill only without rows.
    QVERIFY(!card->property("pillShown").toBool());
    QVERIFY(!h.shown("task-progress-2"));
    QPointer<QQuickItem> bar = find_below(row, "task-progress-fill");
    QVERIFY(bar);
    qreal quarter = bar->width();
    QVERIFY(quarter > 0);

    h.events.send(InstanceTasks{"i", std::make_shared<const std::vector<TaskEntry>>(
                                         std::vector<TaskEntry>{task(1, "Files", 3, 4)})});
    // The fill should grow from one quarter to three. A threshold of 2.5 quarters lies between the
    // two, so the old width cannot end the wait.
    QVERIFY(process_until([&] {
      QQuickItem* now = find_below(h.shown("task-progress-1"), "task-progress-fill");
      return now && now->width() > 2.5 * quarter;
    }));
    // The same card, the same row, the other card untouched.
    QVERIFY(row && bar);
    // The exact width right after the wait also means that the bar jumps to its new value: a fill
    // still growing would pass 2.5 quarters and fail here.
    QCOMPARE(bar->width(), 3 * quarter);
    QCOMPARE(h.shown("instance-card-i"), card);
    QCOMPARE(h.shown("task-progress-1"), row.data());
    QCOMPARE(h.shown("instance-card-other"), other);

    // All finished: the pill comes back, in the same card.
    h.events.send(InstanceTasks{"i", std::make_shared<const std::vector<TaskEntry>>(
                                         std::vector<TaskEntry>{task(1, "Files", 4, 4, true)})});
    QVERIFY(process_until([&] { return card->property("pillShown").toBool(); }));
    QVERIFY(!h.shown("task-progress-1"));
    QCOMPARE(h.shown("instance-card-i"), card);
    // A task snapshot changes the progress and not the status, so the card still counts as
    // installing and keeps its Cancel button.
    QCOMPARE(h.shown("cancel-i")->property("text").toString(), QString("Cancel"));

    // New rows, then at once a new list in which the install has ended and
    // a card was added: the list wins.
    h.events.send(InstanceTasks{"i", std::make_shared<const std::vector<TaskEntry>>(
                                         std::vector<TaskEntry>{task(1, "Files", 2, 4)})});
    // Both events can be handled before one render. The new list then sets kReadsInstances, so
    // render() refills the list from the cards and drops the key that the snapshot had queued.
    h.cards({make_card("added", Kind::Installed), make_card("i", Kind::Installed),
             make_card("other", Kind::Installed)});
    QVERIFY(process_until([&] { return h.shown("instance-card-added") != nullptr; }));
    QVERIFY(h.shown("play-i"));
    QVERIFY(!h.shown("task-progress-1"));
    // Looked up again rather than reusing `card`: the new list puts another card in front, and the
    // test does not ask that the item survive this.
    QQuickItem* installed = h.shown("instance-card-i");
    QVERIFY(installed->property("pillShown").toBool());
    QCOMPARE(installed->property("pillLabel").toString(), QString("Installed"));
    QVERIFY(installed->property("texts").toStringList().contains("Installed"));
  }

  void languageSwitchRelabelsCardsWhilePlaceholdersStay() {
    Harness h;
    h.events.send(LauncherSettings{"en", false, false});
    h.cards({make_card("a", Kind::Installed)});
    // The settings were sent before the cards, so once the card shows they have been applied and
    // the placeholders chosen.
    QVERIFY(process_until([&] { return h.shown("play-a") != nullptr; }));
    QVariantMap inputs = h.page().inputs();
    QCOMPARE(inputs["offline_nickname"].toMap()["placeholder"].toString(),
             QString("Offline nickname"));
    QQuickItem* play = h.shown("play-a");
    // The second settings of the run: `placeholders_waiting_` is false by now, so they only mark
    // the page as changed and the placeholders are not chosen again.
    h.events.send(LauncherSettings{"ru", false, false});
    QVERIFY(process_until([&] { return play->property("text").toString() == QString("Играть"); }));
    // The same item as before the switch, so the button got a new label in place and was not made
    // again.
    QCOMPARE(h.shown("play-a"), play);
    QCOMPARE(h.shown("settings-a")->property("text").toString(), QString("Настройки"));
    QCOMPARE(h.page().inputs()["offline_nickname"].toMap()["placeholder"].toString(),
             QString("Offline nickname"));
  }

  // Names and messages come from backends, sign-in services and the game:
  // markup in them shows as typed.
  void outsideTextsShowAsTyped() {
    Harness h;
    InstanceCard card = make_card("a", Kind::Message);
    card.display_name = share_text("<b>Pack</b>");
    // Read as rich text, this tag would vanish from the words shown and an image would be asked
    // for in its place.
    card.status.text = share_text("<img src=\"http://127.0.0.1:9/x.png\">exited");
    AccountRow row;
    row.provider_id = Uuid(Uuid::Bytes{0x12, 0x34});
    row.name = "<i>Игрок</i>";
    row.provider = AuthProviderConfig::offline();
    h.events.send(Accounts{share_list<AccountRow>({row})});
    h.cards({card});
    h.events.send(Notice{share_text("<u>refused</u>"), NotificationSeverity::Error});
    // The account's name is visible only in the accounts panel, so that has to be open before the
    // texts are gathered.
    testing::click_item(h.shown("open-accounts"));
    // The cards, the accounts and the notice arrive as separate events, so the texts are gathered
    // anew on each pass until all of them are there.
    QVERIFY(process_until([&] {
      auto shown = testing::all_texts(h.window());
      return h.shown("accounts-panel") && shown.contains("<b>Pack</b>") &&
             shown.contains("<u>refused</u>") && shown.contains("<i>Игрок</i>");
    }));
    // Finding the raw strings is not enough: a text item returns its `text` as it was set even
    // when it draws it as markup. This asks how the items read it.
    QCOMPARE(testing::texts_read_as_markup(h.window()), QStringList());
  }

  // The backend may read the settings file only after the window is up: the
  // placeholders then follow its first settings, and stay after that.
  void placeholdersFollowSettingsThatArriveAfterTheStart() {
    // Its constructor has already started the frontend with no settings queued, so the
    // placeholders are still waiting when the test begins.
    Harness h;
    auto placeholder = [&] {
      return h.page().inputs()["offline_nickname"].toMap()["placeholder"].toString();
    };
    h.events.send(LauncherSettings{"ru", false, false});
    QVERIFY(process_until([&] { return placeholder() == QString("Офлайн-ник"); }));
    h.events.send(LauncherSettings{"en", false, false});
    // The English label proves that the second settings were applied. Without this wait the
    // placeholder could be unchanged merely because nothing had happened yet.
    QVERIFY(process_until(
        [&] { return h.shown("open-accounts")->property("text").toString() == "Accounts"; }));
    QCOMPARE(placeholder(), QString("Офлайн-ник"));
  }

  // The page's own panels: beside the list, the details first; the create
  // dialog over the list; the sign-in over everything.
  void pagePlacesItsParts() {
    Harness h;
    h.cards({make_card("a", Kind::Installed)});
    QVERIFY(process_until([&] { return h.shown("settings-a") != nullptr; }));
    QQuickItem* list = h.shown("instances-list");
    // Measured while no panel is open, as the width to compare with once one takes room from the
    // list.
    qreal full_width = list->width();

    testing::click_item(h.shown("open-accounts"));
    QVERIFY(process_until([&] { return h.shown("accounts-panel") != nullptr; }));
    QQuickItem* accounts = h.shown("accounts-panel");
    // The panel can be visible before the list has been laid out again, so the narrower width gets
    // a wait of its own.
    QVERIFY(process_until([&] { return list->width() < full_width; }));
    QCOMPARE(accounts->mapToScene({0, 0}).x(), list->mapToScene({list->width(), 0}).x());

    testing::click_item(h.shown("settings-a"));
    QVERIFY(process_until([&] { return h.shown("instance-details") != nullptr; }));
    // There is one place beside the list, and `side_part_name` gives one name for it, so opening
    // the details hides the accounts.
    QVERIFY(!h.shown("accounts-panel"));
    QCOMPARE(h.page().page().details_instance_id, std::optional<std::string>("a"));
    // Its instance gone: the details close by themselves.
    h.cards({});
    QVERIFY(process_until([&] { return !h.shown("instance-details"); }));
    // The id itself is cleared, not just the panel hidden, so an instance that comes back under
    // the same key does not open the details again.
    QVERIFY(!h.page().page().details_instance_id);

    testing::click_item(h.shown("add-local-instance"));
    QCOMPARE(h.next_command(), std::string("LoadGameVersions"));
    QVERIFY(process_until([&] { return h.shown("create-local-dialog") != nullptr; }));

    h.events.send(AuthPromptReceived{AuthTargetAddAccount{},
                                     AuthPromptLinkCode{"https://login.example/device", "ABCD"}});
    QVERIFY(process_until([&] { return h.shown("sign-in-panel") != nullptr; }));
    // The prompt is only shown: its link must not be opened until the user asks for it.
    QVERIFY(h.opener->urls.empty());
  }

  // The settings of the start's queued events decide the placeholders.
  // A change draws the parts that read it, and no other; one that leaves
  // an entity as it was draws nothing.
  void eachChangeDrawsThePartsThatReadIt() {
    testing::qt_core_app();
    testing::FakePageHost host;
    // Declared before the page and so destroyed after it, as the parts write to it by reference.
    std::map<std::string, int> renders;
    std::vector<PagePartEntry> entries;
    // Each part reads one kind of change, so a wrong mask shows up as a wrong name in the counts.
    // "state" reads none and is drawn only when everything is marked.
    const std::pair<const char*, unsigned> reads[] = {
        {"instances", kReadsInstances},
        {"backends", kReadsBackends},
        {"accounts", kReadsAccounts},
        {"auth", kReadsAuth},
        {"create", kReadsLocalCreate},
        {"url", kReadsManifestUrl},
        {"state", 0},
    };
    for (const auto& [name, what] : reads) {
      // The name and the mask are copied into the maker because it runs after this loop has ended,
      // while the counts stay shared by reference.
      entries.push_back({name, [&renders, name = std::string(name), what = what](PageHost&) {
                           return std::make_unique<CountingPart>(what, name, renders);
                         }});
    }
    auto page = testing::page_with_entries(host, entries);
    const FrontendHandles& h = host.handles();
    using Counts = std::map<std::string, int>;
    const Counts all = {{"instances", 1}, {"backends", 1}, {"accounts", 1}, {"auth", 1},
                        {"create", 1},    {"url", 1},      {"state", 1}};
    // The first render, made while the page is built: `changed_` starts as kReadsEverything, so
    // each part is drawn once.
    QCOMPARE(renders, all);
    const InstanceCard card = installing_card("a", {task(1, "Downloading", 1, 10)});
    const BackendRow row = backend_row(kOne);
    AccountRow account;
    account.name = "Steve";
    struct Case {
      const char* change;
      std::function<void()> make;
      Counts drawn;
    };
    // The cases run on one page and build on each other: "the same cards" needs the cards before
    // it, and the task snapshot needs card "a" in the list. With no details open, that snapshot
    // draws no part at all.
    const Case cases[] = {
        {"cards",
         [&] { h.instances->replace(share_list<InstanceCard>({card})); },
         {{"instances", 1}}},
        {"the same cards", [&] { h.instances->replace(share_list<InstanceCard>({card})); }, {}},
        {"a task snapshot",
         [&] {
           h.instances->set_tasks("a", std::make_shared<const std::vector<TaskEntry>>(
                                           std::vector<TaskEntry>{task(1, "Downloading", 2, 10)}));
         },
         {}},
        {"backends",
         [&] { h.backends->replace(share_list<BackendRow>({row})); },
         {{"backends", 1}}},
        {"accounts",
         [&] { h.accounts->replace(share_list<AccountRow>({account})); },
         {{"accounts", 1}}},
        {"the same accounts", [&] { h.accounts->replace(share_list<AccountRow>({account})); }, {}},
        {"a sign-in",
         [&] { h.auth->set_prompt(AuthTargetAddAccount{}, AuthPromptLink{"https://l.example/"}); },
         {{"auth", 1}}},
        {"game versions",
         [&] { h.local_create->apply_game_versions(GameVersions{}); },
         {{"create", 1}}},
        {"the manifest URL", [&] { page->mark_changed(kReadsManifestUrl); }, {{"url", 1}}},
        {"the settings",
         [&] {
           // Whichever way the settings handler goes, it ends by marking everything, since a
           // language switch can change the texts of any part. So even "state" is drawn.
           h.settings->replace({"ru", false, false});
         },
         all},
        {"the page's state", [&] { page->mark_changed(); }, all},
    };
    for (const Case& c : cases) {
      // Must come before the change, so that the map holds this case's renders and none of the
      // earlier ones.
      renders.clear();
      c.make();
      // A change only queues the render for the next turn of the event loop, and draining runs it.
      // Without this the counts would still be empty.
      testing::drain_events();
      // Names the case, which a failed comparison of two maps inside a loop does not tell.
      if (renders != c.drawn) qWarning("after %s", c.change);
      QCOMPARE(renders, c.drawn);
    }
  }

  void placeholdersFollowTheQueuedSettings() {
    // The plain harness, because `Harness` starts the frontend in its constructor and these
    // settings have to be queued before the start.
    WindowHarness h;
    h.events.send(LauncherSettings{"ru", false, false});
    h.start();
    // Read without a wait: the placeholders must be settled by the time start() returns, not at
    // some later turn.
    QCOMPARE(h.frontend->instances_page().inputs()["java_path"].toMap()["placeholder"].toString(),
             QString("(автоопределение)"));
  }

  // A part is made once with the page; its view is built once and shown
  // while the page says so, and clicks the page does not know reach it.
  void partsHangOnThePage() {
    testing::PageFixture fixture;
    // Declared before the engine and the window, so it outlives the QML that reads it.
    auto controller = InstancesPageController::make(fixture.handles(),
                                                    std::make_shared<testing::RecordingOpener>());
    QVERIFY(controller->accounts());
    QVERIFY(controller->details());
    QVERIFY(controller->create_dialog());

    QQmlEngine engine;
    engine.addImportPath("qrc:/qt/qml");
    // Must come before the component is created: the QML singleton's `create` fetches the
    // controller under this name.
    Shell::expose(engine, "korvelInstances", controller.get());
    // The engine takes ownership of the provider, so it is not deleted here.
    engine.addImageProvider(QString::fromLatin1(kShellImageProvider), new ShellImageProvider());
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Korvel.Shell\n"
        "Window { width: 1000; height: 600; visible: true\n"
        "  InstancesPage { anchors.fill: parent } }\n",
        QUrl());
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    // The cast gives null both when creation failed and when the root is no window, and the
    // component's error then says why.
    QVERIFY2(window, qPrintable(component.errorString()));

    // Every part is built, and hidden.
    auto built = [&](const char* name) -> QQuickItem* {
      // Searches hidden items as well, which `find_visible` does not, so it tells a part not yet
      // built from one that is built and hidden.
      for (QQuickItem* item : testing::all_items(window)) {
        if (item->objectName() == name) return item;
      }
      return nullptr;
    };
    for (const char* name : {"accounts-panel", "settings-panel", "backends-panel", "sign-in-panel",
                             "advanced-accounts-panel", "create-local-dialog"}) {
      QVERIFY2(process_until([&] { return built(name) != nullptr; }), name);
      QVERIFY2(!find_visible(window, name), name);
    }
    // Kept to compare at the end, when the panel has been shown and hidden again.
    QQuickItem* accounts = built("accounts-panel");

    controller->page().accounts_open = true;
    // The page's state sends no signal when a field is set, so the render has to be asked for.
    // Without this call the panel would stay hidden.
    controller->mark_changed();
    QVERIFY(process_until([&] { return find_visible(window, "accounts-panel") != nullptr; }));
    // Beside the list, which gives it room.
    const double side_x = 1000.0 - 24 * 16;
    // The panel is 24 * 16 = 384 wide, so in a window of 1000 it starts at x = 616, which is also
    // the width left for the list.
    QVERIFY(process_until([&] { return accounts->mapToScene({0, 0}).x() == side_x; }));
    QCOMPARE(find_visible(window, "instances-list")->width(), side_x);
    QCOMPARE(controller->shown(), QStringList{"accounts"});

    // A part's own control, reached through the page.
    QVERIFY(controller->click("settings-add-account-advanced"));
    QVERIFY(!controller->click("nobody-has-this"));
    QVERIFY(process_until([&] { return find_visible(window, "advanced-accounts-panel"); }));
    // The side element comes first and the overlays after it, in the fixed order of
    // `publish_shown`, not in the order they were opened.
    QCOMPARE(controller->shown(), (QStringList{"accounts", "advanced-accounts"}));

    // Another side element takes the place; the overlay stays.
    controller->page().accounts_open = false;
    controller->page().global_settings_open = true;
    // One call after both fields are set, so a single render swaps the panels and none is drawn
    // with neither or both open.
    controller->mark_changed();
    QVERIFY(process_until([&] { return find_visible(window, "settings-panel") != nullptr; }));
    QVERIFY(!find_visible(window, "accounts-panel"));
    QVERIFY(find_visible(window, "advanced-accounts-panel"));
    // The same views, kept while hidden.
    QCOMPARE(built("accounts-panel"), accounts);
  }
};

}  // namespace korvel

// Provides main() with an application object. The .moc file has to be included below it because
// the test class, which uses Q_OBJECT, is declared in a source file and not in a header.
QTEST_MAIN(korvel::InstancesPageTest)
#include "instances_page_qt_test.moc"
