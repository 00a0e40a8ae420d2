// The create dialog drawn on the offscreen platform by the instances page
// (with no other part), over entities whose version lists come from a
// test-fed event channel and whose commands the test reads.

#include <fmt/format.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <optional>

#include "frontend/controller/create_local_dialog.hpp"
#include "frontend/items/shell_images.hpp"
#include "testing/frontend/page_host_fake.hpp"
#include "testing/frontend/ui_test.hpp"
#include "testing/qt_support.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using namespace backend_event;
using testing::click_item;
using testing::find_visible;
using testing::process_until;
using testing::visible_names;

// The members build on one another in declaration order: the event feed takes the handles of the
// host's page, the page controller is built over the host, and `controller` points into a part of
// that page. Moving one above what it uses would pass on something not yet constructed.
struct Harness {
  testing::FakePageHost host;
  testing::EventFeed events{host.page().handles};
  std::unique_ptr<InstancesPageController> page =
      testing::page_with_parts(host, {kCreateLocalPart});
  CreateLocalController* controller =
      &testing::page_part<CreateLocalController>(*page, kCreateLocalPart);
  std::unique_ptr<QQuickView> view;
  int loader_notices = 0;

  Harness() {
    // Counts the announcements of loader lists. A test needs this for an answer that must leave
    // the screen as it was, because the count is then the sign that the event has been handled.
    QObject::connect(&host.entries(), &LocalCreateEntries::loaderVersionListChanged,
                     [this] { ++loader_notices; });
    view = std::make_unique<QQuickView>();
    // The engine takes ownership of the provider. It has to be registered before the source is
    // loaded, since the images are asked for by provider name.
    view->engine()->addImageProvider(QString::fromLatin1(kShellImageProvider),
                                     new ShellImageProvider());
    // Initial properties are applied while the root item is created, so they must be set before
    // `setSource`; the bindings then see the controller from their first evaluation.
    view->setInitialProperties({{"controller", QVariant::fromValue(controller)}});
    // The root item follows the window's size, which lets the tests below change the room around
    // the dialog by resizing the view.
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(900, 760);
    view->setSource(QUrl("qrc:/qt/qml/Korvel/Shell/CreateLocalDialog.qml"));
    view->show();
  }
  ~Harness() {
    // The QML reads the controller, which reads the page.
    view.reset();
    page.reset();
  }

  // What "add-local-instance" does, drawn at the page's next turn.
  void open_dialog() {
    open_create_local(page->page());
    // Nothing has been drawn when this returns, so callers wait for the dialog before they look up
    // its items.
    page->mark_changed();
  }

  QQuickItem* shown(const QString& name) const { return find_visible(view.get(), name); }
  bool wait_shown(const QString& name) const {
    return testing::wait_shown(view.get(), name) != nullptr;
  }
  QString text_of(const QString& name) const { return testing::text_of(view.get(), name); }
  // On a missing item the check fails the test with the item's name, but it returns only from this
  // helper, so the calling test goes on to its next line.
  void click(const QString& name) {
    QQuickItem* item = shown(name);
    QVERIFY2(item, qPrintable(name));
    click_item(item);
  }
};

}  // namespace

class CreateLocalDialogQtTest : public testing::UiTestCase {
  Q_OBJECT

 public:
  // The form's own messages and labels are compared below in Russian, so the case runs in that
  // language.
  CreateLocalDialogQtTest() : UiTestCase(UiLanguage::Russian) {}

 private slots:
  // One pass through the whole form: name, game version, loader, loader version, submit, reopen.
  // Each step starts from the state the previous one left, so the blocks cannot be reordered or
  // run alone.
  void createsAFabricInstanceFromTheListsOfTheChannel() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.view.get()));
    QVERIFY(!h.shown("create-local-dialog"));

    h.open_dialog();
    QVERIFY(h.wait_shown("create-local-dialog"));
    // Until the channel delivers a game version list, the loading note stands in place of the
    // select. The folder name is absent too, because the name is still empty.
    QVERIFY(h.shown("create-local-versions-loading"));
    QVERIFY(!h.shown("create-local-game-version"));
    QVERIFY(!h.shown("create-local-folder-name"));
    QCOMPARE(h.text_of("create-local-message"), QString("Имя инстанса не может быть пустым"));
    QVERIFY(!h.shown("submit-create-local")->isEnabled());

    h.click("create-local-name");
    // The spaces around the name are deliberate. The page keeps them as typed, while the folder
    // name (`moi-mir`) and the name in the final command come out without them.
    testing::type_text(h.view.get(), QString::fromUtf8(" Мой мир "));
    QCOMPARE(h.text_of("create-local-folder-name"), QString("Имя папки: moi-mir"));
    QCOMPARE(h.page->page().instance_name_input.text, " Мой мир ");

    // 1.21 is the event's first field as well as the first entry, and it shows as the selected
    // version without a click. The list mixes in one snapshot, which must stay out of the search
    // result below.
    h.events.send(GameVersions{"1.21",
                               share_list<GameVersionEntry>({{"1.21", "release"},
                                                             {"24w10a", "snapshot"},
                                                             {"1.20.4", "release"},
                                                             {"1.20.1", "release"}}),
                               nullptr});
    QVERIFY(h.wait_shown("create-local-game-version"));
    QVERIFY(!h.shown("create-local-versions-loading"));
    QCOMPARE(h.text_of("create-local-game-version-open"), QString("1.21"));
    QVERIFY(h.shown("show-local-create-snapshots"));

    // The search narrows the list; a click confirms the entry.
    h.click("create-local-game-version-open");
    QVERIFY(h.wait_shown("create-local-game-version-search"));
    // The leading space must be ignored by the search. What remains, `1.20.`, matches 1.20.4 and
    // 1.20.1 but not 1.21, and the comparison also fixes their order.
    testing::type_text(h.view.get(), QString(" 1.20."));
    QVERIFY(process_until([&] {
      return visible_names(h.view.get(), "create-local-game-version-option-") ==
             QStringList{"create-local-game-version-option-1.20.4",
                         "create-local-game-version-option-1.20.1"};
    }));
    // This picks the last entry, not the preselected one, so the later checks can tell a real
    // choice from the default.
    h.click("create-local-game-version-option-1.20.1");
    QVERIFY(process_until([&] { return !h.shown("create-local-game-version-search"); }));
    QCOMPARE(h.text_of("create-local-game-version-open"), QString("1.20.1"));

    h.click("create-local-loader-fabric");
    QVERIFY(h.wait_shown("create-local-loader-versions-loading"));
    // A disabled loader button marks the loader now chosen; the others stay clickable.
    QVERIFY(!h.shown("create-local-loader-fabric")->isEnabled());
    QVERIFY(h.shown("create-local-loader-vanilla")->isEnabled());
    // Opening the dialog asked for the game versions. The loader list was requested only once
    // Fabric was picked, and for the version chosen by then, so nothing was sent for 1.21.
    QCOMPARE(h.host.sent(),
             (std::vector<std::string>{"LoadGameVersions", "LoadLoaderVersions(1.20.1, fabric)"}));

    // Answers for other pairs change nothing.
    int notices = h.loader_notices;
    // The first answer has the right game version but the wrong loader, the second the right
    // loader but the wrong game version, so a match on just one half of the pair would be caught.
    h.events.send(
        LoaderVersions{"1.20.1", LoaderKind::Forge, share_list<std::string>({"47.2.0"}), nullptr});
    h.events.send(
        LoaderVersions{"1.21", LoaderKind::Fabric, share_list<std::string>({"0.16.0"}), nullptr});
    // Without this wait the checks that follow would pass simply because the two events had not
    // been handled yet.
    QVERIFY(process_until([&] { return h.loader_notices == notices + 2; }));
    QVERIFY(h.shown("create-local-loader-versions-loading"));
    QVERIFY(!h.shown("create-local-loader-version"));
    QCOMPARE(h.text_of("create-local-message"), QString("Загрузка версий загрузчика..."));

    // This answer matches both halves of the pair. Its first entry, 0.15.11, becomes the
    // selection, and the message goes away because the form now has all it needs.
    h.events.send(LoaderVersions{"1.20.1", LoaderKind::Fabric,
                                 share_list<std::string>({"0.15.11", "0.15.10"}), nullptr});
    QVERIFY(h.wait_shown("create-local-loader-version"));
    QCOMPARE(h.text_of("create-local-loader-version-open"), QString("0.15.11"));
    QVERIFY(!h.shown("create-local-message"));

    h.click("create-local-loader-version-open");
    QVERIFY(h.wait_shown("create-local-loader-version-option-0.15.10"));
    h.click("create-local-loader-version-option-0.15.10");
    QVERIFY(process_until(
        [&] { return h.text_of("create-local-loader-version-open") == QString("0.15.10"); }));

    QVERIFY(h.shown("submit-create-local")->isEnabled());
    QCOMPARE(h.text_of("submit-create-local"), QString("Создать"));
    h.click("submit-create-local");
    QVERIFY(process_until([&] { return !h.shown("create-local-dialog"); }));
    // Reading the last command also takes it from the host, so the second read at the end of this
    // block shows that no further command is left.
    std::optional<BackendCommand> sent = h.host.last_sent();
    QVERIFY(sent);
    auto* create = std::get_if<backend_command::CreateLocalInstance>(&*sent);
    QVERIFY(create);
    QCOMPARE(create->name, std::string("Мой мир"));
    QCOMPARE(create->game_version, std::string("1.20.1"));
    QCOMPARE(create->loader, LoaderKind::Fabric);
    // The version picked by hand is sent, not 0.15.11, which the list had preselected.
    QCOMPARE(create->loader_version, std::optional<std::string>("0.15.10"));
    QVERIFY(!h.host.last_sent());

    // The next opening shows the same form.
    h.open_dialog();
    QVERIFY(h.wait_shown("create-local-dialog"));
    QCOMPARE(h.text_of("create-local-name"), QString::fromUtf8(" Мой мир "));
    // The button is disabled again, so Fabric is still the chosen loader after the reopening.
    QVERIFY(!h.shown("create-local-loader-fabric")->isEnabled());
  }

  void aFailedListOffersReload() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.view.get()));
    h.open_dialog();
    // A failed load arrives as the same event with an empty list and its last field set; that text
    // is shown unchanged.
    h.events.send(GameVersions{"", share_list<GameVersionEntry>({}),
                               share_text("version manifest: HTTP 503")});
    QVERIFY(h.wait_shown("create-local-versions-error"));
    QCOMPARE(h.text_of("create-local-versions-error"), QString("version manifest: HTTP 503"));
    QCOMPARE(h.text_of("reload-local-create-versions"), QString("Повторить"));
    QVERIFY(!h.shown("submit-create-local")->isEnabled());
    // Throws away what the opening sent, so that the comparison below sees only the command of the
    // reload click.
    h.host.sent();
    h.click("reload-local-create-versions");
    QVERIFY(h.wait_shown("create-local-versions-loading"));
    QVERIFY(!h.shown("create-local-versions-error"));
    QCOMPARE(h.host.sent(), std::vector<std::string>{"LoadGameVersions"});

    h.click("cancel-create-local");
    QVERIFY(process_until([&] { return !h.shown("create-local-dialog"); }));
  }

  // A select's list opens below it while it fits there, else above it, so
  // that every entry stays inside the window.
  void theVersionListsStayInsideTheWindow() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.view.get()));
    h.open_dialog();
    // Twelve releases, 1.21 down to 1.10, and further down thirteen loader versions, 0.16.12 down
    // to 0.16.0: enough entries for each list to reach the height `open_list` waits for.
    std::vector<GameVersionEntry> games;
    for (int minor = 21; minor >= 10; --minor)
      games.push_back({fmt::format("1.{}", minor), "release"});
    h.events.send(GameVersions{"1.21", share_list(std::move(games)), nullptr});
    QVERIFY(h.wait_shown("create-local-game-version"));
    // The loader buttons have moved down under the select.
    QVERIFY(testing::settle_layout(h.view.get()));
    h.click("create-local-loader-fabric");
    QVERIFY(h.wait_shown("create-local-loader-versions-loading"));
    std::vector<std::string> loaders;
    for (int patch = 12; patch >= 0; --patch) loaders.push_back(fmt::format("0.16.{}", patch));
    h.events.send(
        LoaderVersions{"1.21", LoaderKind::Fabric, share_list(std::move(loaders)), nullptr});
    QVERIFY(h.wait_shown("create-local-loader-version"));

    // Where the open list lies, against the window and the select's field.
    struct Placed {
      qreal top, bottom, field_top, field_bottom;
    };
    // Opens the list, measures it and closes it again, so that it can be called for one select
    // after the other. Failures come back as `nullopt` for the caller to check, since QVERIFY
    // returns without a value and cannot be used in a lambda that has one.
    auto open_list = [&](const QString& select) -> std::optional<Placed> {
      if (!testing::settle_layout(h.view.get())) return std::nullopt;
      h.click(select + "-open");
      QQuickItem* list = nullptr;
      if (!process_until([&] {
            list = h.shown(select + "-list");
            // An open list may first appear with little or no height; measuring it then would make
            // it seem to fit anywhere.
            return list && list->height() >= 100;
          }))
        return std::nullopt;
      if (!testing::settle_layout(h.view.get())) return std::nullopt;
      QQuickItem* field = h.shown(select + "-open");
      Placed p{list->mapToScene({0, 0}).y(), list->mapToScene({0, list->height()}).y(),
               field->mapToScene({0, 0}).y(), field->mapToScene({0, field->height()}).y()};
      QTest::keyClick(h.view.get(), Qt::Key_Escape);
      if (!process_until([&] { return !h.shown(select + "-search"); })) return std::nullopt;
      return p;
    };

    // Room enough below the game version select.
    auto game = open_list("create-local-game-version");
    QVERIFY(game);
    QVERIFY(game->top > game->field_bottom);
    QVERIFY(game->bottom <= h.view->height());

    // The window just taller than the card: the loader select sits near
    // its bottom edge.
    QQuickItem* card = h.shown("create-local-card");
    QVERIFY(card);
    // With 40 px to spare, a centred card has 20 px above it. The wait for a top of at most 20
    // therefore tells when the card has moved to its place in the new window.
    h.view->resize(900, static_cast<int>(card->height()) + 40);
    QVERIFY(process_until([&] { return card->mapToScene({0, 0}).y() <= 20; }));
    auto loader = open_list("create-local-loader-version");
    QVERIFY(loader);
    QVERIFY2(loader->top >= 0 && loader->bottom < loader->field_top,
             qPrintable(QString("list at %1..%2, field at %3")
                            .arg(loader->top)
                            .arg(loader->bottom)
                            .arg(loader->field_top)));
  }

  // A short list opens below its select whenever it fits there whole, even
  // where a list of the longest height would not.
  void aShortListOpensBelowWhereItFits() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.view.get()));
    h.open_dialog();
    h.events.send(GameVersions{
        "1.21", share_list<GameVersionEntry>({{"1.21", "release"}, {"1.20", "release"}}), nullptr});
    QVERIFY(h.wait_shown("create-local-game-version"));
    QVERIFY(testing::settle_layout(h.view.get()));
    h.click("create-local-loader-fabric");
    QVERIFY(h.wait_shown("create-local-loader-versions-loading"));
    h.events.send(
        LoaderVersions{"1.21", LoaderKind::Fabric, share_list<std::string>({"0.16.9"}), nullptr});
    QVERIFY(h.wait_shown("create-local-loader-version"));
    // The card centred in a window sized so that some 200 px lie under the
    // loader select: less than a list of 16 rem needs, more than one entry
    // does. Measured once the card keeps its height (its rows are laid out
    // over a few frames, slower under the sanitizers).
    QQuickItem* card = h.shown("create-local-card");
    QVERIFY(card);
    QQuickItem* field = nullptr;
    qreal field_bottom = 0;
    // Besides returning the room, each call refreshes `field` and `field_bottom`, which the lines
    // below and the failure message read. It gives -1 while the select is not shown.
    auto room_below = [&] {
      field = h.shown("create-local-loader-version-open");
      if (!field) return qreal(-1);
      field_bottom = field->mapToScene({0, field->height()}).y();
      return h.view->height() - field_bottom;
    };
    QVERIFY(testing::settle_layout(h.view.get()));
    QVERIFY(room_below() >= 0);
    // The distance from the card's top to the select's lower edge stays the same when the window
    // is resized, as long as the card keeps its height.
    const qreal below_card_top = field_bottom - card->mapToScene({0, 0}).y();
    // A centred card starts at (window - card) / 2, so the room under the select is (window +
    // card) / 2 - `below_card_top`. Solved for 200 px: with a card of 500 and a distance of 400
    // the window must be 700; the card then starts at 100, the select ends at 500, and 200 remain.
    const int want = static_cast<int>(2 * (200 + below_card_top) - card->height());
    h.view->resize(900, std::max(want, static_cast<int>(card->height())));
    // The resize takes effect over later frames, so the room is measured until it lies between 150
    // and 256 px, the upper bound being 16 rem of 16 px.
    QVERIFY2(process_until([&] {
               const qreal room = room_below();
               return room > 150 && room < 16 * 16;
             }),
             qPrintable(QString("field ends at %1, card at %2 of %3, window %4")
                            .arg(field_bottom)
                            .arg(card->mapToScene({0, 0}).y())
                            .arg(card->height())
                            .arg(h.view->height())));
    QVERIFY(testing::settle_layout(h.view.get()));
    h.click("create-local-loader-version-open");
    QQuickItem* entry = nullptr;
    QVERIFY(process_until([&] {
      entry = h.shown("create-local-loader-version-option-0.16.9");
      return entry && entry->height() > 0;
    }));
    QVERIFY(testing::settle_layout(h.view.get()));
    // Measured again, because opening the list and settling the layout came after the last
    // reading.
    field_bottom = field->mapToScene({0, field->height()}).y();
    const qreal top = entry->mapToScene({0, 0}).y();
    const qreal bottom = entry->mapToScene({0, entry->height()}).y();
    QVERIFY2(
        top > field_bottom && bottom <= h.view->height(),
        qPrintable(
            QString("entry at %1..%2, field ends at %3").arg(top).arg(bottom).arg(field_bottom)));
  }
};

}  // namespace korvel

// The test class and its Q_OBJECT are defined in this source, so the moc output has to be included
// here, after the class.
QTEST_MAIN(korvel::CreateLocalDialogQtTest)
#include "create_local_dialog_qt_test.moc"
