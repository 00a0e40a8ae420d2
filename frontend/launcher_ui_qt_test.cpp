// The main view, the update page, the progress rows and the sign-in QR
// image in the running window, on the offscreen platform, with the test
// feeding the backend's events and reading the commands the clicks send.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextLayout>
#include <tuple>

#include "frontend/controller/task_progress_model.hpp"
#include "frontend/items/auth_qr_image.hpp"
#include "frontend/items/task_progress_bar.hpp"
#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/ui_test.hpp"
#include "testing/frontend/window_harness.hpp"
#include "testing/qt_support.hpp"

namespace korvel {
namespace {

using namespace backend_event;
using testing::find_visible;
using testing::process_until;
using testing::task;
// A task in this unit shows its counts as megabytes ("1.0 / 10.0 MB") instead of plain numbers.
constexpr auto Bytes = testing::TaskUnit::Bytes;

UpdateState update(UpdateStatus status) { return UpdateState{status}; }
UpdateState update(UpdateStatus::Kind kind) { return UpdateState{UpdateStatus{.kind = kind}}; }

// The rows carry a status and otherwise defaults, in the order given, so a test can find a row
// again by its index.
Backends backends(std::initializer_list<CatalogStatus> statuses) {
  std::vector<BackendRow> rows;
  for (auto s : statuses) rows.push_back(BackendRow{.status = s});
  return Backends{share_list(std::move(rows))};
}

TaskSnapshot snapshot(std::vector<TaskEntry> tasks) { return share_list(std::move(tasks)); }

// A missing item reads as an empty text, so a comparison with the expected label fails instead of
// the test crashing.
QString text_of(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

// The colour sits on the button's content item, not on the button. Without one the result is an
// invalid QColor.
QColor label_colour(QQuickItem* button) {
  auto* label = button->property("contentItem").value<QQuickItem*>();
  return label ? label->property("color").value<QColor>() : QColor();
}

// The width of a button's focus frame: its own border, or its background's
// as the kit draws one.
int focus_frame_width(QQuickItem* button) {
  // -1 means that no border was found at all, which keeps it apart from a border of width 0, the
  // state without focus.
  QObject* framed = button->property("border").isValid()
                        ? button
                        : button->property("background").value<QObject*>();
  QObject* border = framed ? framed->property("border").value<QObject*>() : nullptr;
  return border ? border->property("width").toInt() : -1;
}

// Waits for the item to be shown.
QQuickItem* shown(QQuickWindow* window, const QString& name) {
  QQuickItem* item = nullptr;
  // The condition stores what it finds, so the item of the last try is returned: null when it did
  // not show up in time. Callers check for that.
  process_until([&] { return (item = find_visible(window, name)) != nullptr; });
  return item;
}

// A window past its update check, on the main view.
void open_main_view(WindowHarness& h) {
  // The window starts on the update page, and an UpToDate event is what lets it go on. A failed
  // QVERIFY marks the test as failed but returns from this helper only.
  h.start();
  h.events.send(update(UpdateStatus::Kind::UpToDate));
  QVERIFY(shown(h.window(), "main-view"));
}

std::vector<BackendCommand> commands_after(WindowHarness& h, const std::function<void()>& act) {
  // Reading the sent commands also empties the list, so this first call drops older ones and the
  // result holds just what `act` caused.
  h.sent();
  act();
  // Sending is synchronous; running the queue lets anything queued go too.
  testing::run_queued();
  return h.sent();
}

// Makes QML in the window's engine and puts it on the window.
QQuickItem* make_item(QQuickWindow* window, const char* qml) {
  // The component needs the window's own engine, since that is where the image providers and the
  // app's QML objects are registered.
  QQmlComponent component(qmlEngine(window));
  component.setData(qml, QUrl());
  auto* item = qobject_cast<QQuickItem*>(component.create());
  if (!item) qWarning() << component.errors();
  // This sets the visual parent only and gives no ownership: the caller deletes the item while the
  // window still exists.
  if (item) item->setParentItem(window->contentItem());
  return item;
}

}  // namespace

// Qt Test runs each private slot as one test. Each starts its own WindowHarness, so window, events
// and sent commands begin anew; the static helpers at the end of the class only read items.
class LauncherUiTest : public testing::UiTestCase {
  Q_OBJECT

 private slots:
  void actionBarLiesAlongTheBottomBelowThePage() {
    WindowHarness h;
    open_main_view(h);
    QQuickItem* bar = shown(h.window(), "action-bar");
    QQuickItem* page = shown(h.window(), "instances-page");
    QVERIFY(bar && page);
    // All edges are compared in scene coordinates: the page starts at 0 and ends where the bar
    // begins, and the bar ends at the window's height, so the two fill the window without a gap or
    // an overlap.
    QCOMPARE(bar->mapToScene({0, bar->height()}).y(), qreal(h.window()->height()));
    QCOMPARE(bar->width(), qreal(h.window()->width()));
    QCOMPARE(page->mapToScene({0, page->height()}).y(), bar->mapToScene({0, 0}).y());
    QCOMPARE(page->mapToScene({0, 0}).y(), qreal(0));
    // Left to right.
    QStringList ids = {"open-settings", "open-backends", "open-accounts", "refresh"};
    QStringList labels = {"Settings", "Configure backends", "Accounts", "Refresh"};
    // Starts left of the window, so a first button at x = 0 passes too; after that each button
    // must start to the right of the one before.
    qreal x = -1;
    for (qsizetype i = 0; i < ids.size(); ++i) {
      QQuickItem* button = find_visible(h.window(), ids[i]);
      QVERIFY2(button, qPrintable(ids[i]));
      QCOMPARE(text_of(button), labels[i]);
      QVERIFY(button->mapToScene({0, 0}).x() > x);
      x = button->mapToScene({0, 0}).x();
    }
  }

  void refreshSendsAndStaysDisabledUntilTheLastLoadingRowEnds() {
    WindowHarness h;
    open_main_view(h);
    QQuickItem* refresh = shown(h.window(), "refresh");
    QVERIFY(refresh);
    // No backends: enabled, and a click still asks.
    auto sent = commands_after(h, [&] { testing::click_item(refresh); });
    QCOMPARE(sent.size(), size_t(1));
    QVERIFY(std::holds_alternative<backend_command::Refresh>(sent[0]));

    // Taken while the button is enabled, to compare with the colour it has once disabled.
    const QColor enabled_text = label_colour(refresh);
    using S = CatalogStatus;
    // Two rows are loading, so that one can end while the other still holds the button disabled.
    h.events.send(backends({S::Loaded, S::Loading, S::Loading}));
    QVERIFY(process_until([&] { return text_of(refresh) == "Refreshing..."; }));
    QVERIFY(!refresh->isEnabled());
    // It looks disabled too.
    QVERIFY(label_colour(refresh) != enabled_text);
    QVERIFY(commands_after(h, [&] { testing::click_item(refresh); }).empty());

    h.events.send(backends({S::Loaded, S::Failed, S::Loading}));
    // The label is the same before and after this event, so waiting for the text would succeed at
    // once. The model's second row shows that the event has arrived.
    QVERIFY(process_until([&] { return h.handles().backends->backends()[1].status == S::Failed; }));
    QCOMPARE(text_of(refresh), QString("Refreshing..."));
    QVERIFY(!refresh->isEnabled());
    QVERIFY(commands_after(h, [&] { testing::click_item(refresh); }).empty());

    // Failed and Offline count as ended just as Loaded does: what disables the button is a row in
    // the Loading state.
    h.events.send(backends({S::Loaded, S::Failed, S::Offline}));
    QVERIFY(process_until([&] { return text_of(refresh) == "Refresh"; }));
    QVERIFY(refresh->isEnabled());
    // The same button all along, relabelled in place.
    QCOMPARE(find_visible(h.window(), "refresh"), refresh);
    sent = commands_after(h, [&] { testing::click_item(refresh); });
    QCOMPARE(sent.size(), size_t(1));
    QVERIFY(std::holds_alternative<backend_command::Refresh>(sent[0]));
  }

  // A bar button takes the focus from the keyboard (with its frame) or from
  // a click (without one), and Space presses it.
  void barButtonAnswersTheKeyboard() {
    WindowHarness h;
    open_main_view(h);
    QQuickItem* refresh = shown(h.window(), "refresh");
    QVERIFY(refresh);
    // The reason matters: a button focused by Tab draws its frame, while one focused by the mouse
    // does not, as the click further down shows.
    refresh->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(refresh->hasActiveFocus());
    QCOMPARE(focus_frame_width(refresh), 2);
    // The key goes to the window, which passes it to the item with the active focus, so the button
    // must have the focus first.
    auto sent = commands_after(h, [&] { QTest::keyClick(h.window(), Qt::Key_Space); });
    QCOMPARE(sent.size(), size_t(1));
    QVERIFY(std::holds_alternative<backend_command::Refresh>(sent[0]));
    // Return is not Space.
    QVERIFY(commands_after(h, [&] { QTest::keyClick(h.window(), Qt::Key_Return); }).empty());

    QQuickItem* settings = shown(h.window(), "open-settings");
    testing::click_item(settings);
    QVERIFY(settings->hasActiveFocus());
    // 0 and not -1: the border is there but has no width.
    QCOMPARE(focus_frame_width(settings), 0);
    // The click did its usual work as well as moving the focus.
    QVERIFY(h.frontend->page_host().page().global_settings_open);
  }

  void panelButtonsToggleThePageState() {
    WindowHarness h;
    open_main_view(h);
    PageHost& host = h.frontend->page_host();
    InstancesPage& page = host.page();
    // Set by hand, without opening the dialog, to see which of the two the bar's buttons clear.
    page.details_instance_id = "survival";
    page.pending_delete_id = "creative";

    // Opening a panel closes the details dialog by clearing its instance id.
    testing::click_item(shown(h.window(), "open-accounts"));
    QVERIFY(page.accounts_open);
    QVERIFY(!page.details_instance_id);
    // This flag belongs to the accounts panel's content. Switching to another panel closes
    // accounts_open but must leave this one as it was.
    page.advanced_accounts_open = true;
    testing::click_item(shown(h.window(), "open-settings"));
    QVERIFY(page.global_settings_open && !page.accounts_open && page.advanced_accounts_open);
    testing::click_item(shown(h.window(), "open-backends"));
    QVERIFY(page.backend_settings_open && !page.global_settings_open);
    // The second click on the same button closes the panel it opened.
    testing::click_item(shown(h.window(), "open-backends"));
    QVERIFY(!page.backend_settings_open);
    // The armed delete belongs to the details dialog; the bar leaves it.
    QCOMPARE(page.pending_delete_id, std::optional<std::string>("creative"));
    // No command for a panel.
    QVERIFY(h.sent().empty());
  }

  void failedShowsItsTextAndProceedBringsTheMainView() {
    WindowHarness h;
    // Started without open_main_view, which would send UpToDate and leave the update page at once.
    h.start();
    QVERIFY(shown(h.window(), "update-page"));
    // Checking offers no way back.
    QVERIFY(!find_visible(h.window(), "update-proceed"));
    // No event has been sent yet: checking is the state the page starts in.
    QCOMPARE(text_of(shown(h.window(), "update-line")), QString("Checking for updates..."));

    // With `network` false the message becomes part of the line; the next test sets it to true and
    // expects a fixed text without the message.
    h.events.send(update(UpdateStatus{.kind = UpdateStatus::Kind::Failed,
                                      .network = false,
                                      .message = share_text("checksum mismatch")}));
    QQuickItem* proceed = shown(h.window(), "update-proceed");
    QVERIFY(proceed);
    QCOMPARE(text_of(proceed), QString("Proceed to launcher"));
    QCOMPARE(text_of(find_visible(h.window(), "update-line")),
             QString("Update failed: checksum mismatch"));
    QVERIFY(!find_visible(h.window(), "update-progress"));

    // The click only sends a command. The page changes when the backend's Skipped status comes
    // back, so a frontend that switched by itself would fail the check after this.
    auto sent = commands_after(h, [&] { testing::click_item(proceed); });
    QCOMPARE(sent.size(), size_t(1));
    QVERIFY(std::holds_alternative<backend_command::ProceedAfterUpdate>(sent[0]));
    // The page stays until the backend answers.
    QVERIFY(find_visible(h.window(), "update-page"));
    h.events.send(update(UpdateStatus::Kind::Skipped));
    QVERIFY(shown(h.window(), "main-view"));
    QVERIFY(!find_visible(h.window(), "update-page"));
  }

  void networkFailureAndReadOnlyOfferTheWayBack() {
    WindowHarness h;
    h.start();
    h.events.send(update(UpdateStatus{.kind = UpdateStatus::Kind::Failed,
                                      .network = true,
                                      .message = share_text("tcp connect error")}));
    // The line is on the page from the start, so the wait is for its text and not for the item.
    QVERIFY(process_until([&] {
      return text_of(find_visible(h.window(), "update-line")) ==
             "Cannot reach the update server. Check your network connection.";
    }));
    QVERIFY(find_visible(h.window(), "update-proceed"));
    // Applying takes the button away first. Without this step the button left from the failure
    // could pass for the one that ReadOnlyFilesystem has to bring.
    h.events.send(update(UpdateStatus::Kind::Applying));
    QVERIFY(process_until([&] { return !find_visible(h.window(), "update-proceed"); }));
    h.events.send(update(UpdateStatus::Kind::ReadOnlyFilesystem));
    QVERIFY(shown(h.window(), "update-proceed"));
    auto sent =
        commands_after(h, [&] { testing::click_item(shown(h.window(), "update-proceed")); });
    QCOMPARE(sent.size(), size_t(1));
    QVERIFY(std::holds_alternative<backend_command::ProceedAfterUpdate>(sent[0]));
  }

  void downloadingDrawsAHalfFullBar() {
    WindowHarness h;
    h.start();
    // A megabyte here is 1,048,576 bytes: 1'572'864 is 1.5 of them and 3'145'728 is 3.0, which
    // puts the fill at 170 of the track's 340 pixels.
    h.events.send(update(UpdateStatus{
        .kind = UpdateStatus::Kind::Downloading, .downloaded = 1'572'864, .total = 3'145'728}));
    QQuickItem* text = shown(h.window(), "update-progress-text");
    QVERIFY(text);
    QCOMPARE(text_of(text), QString("1.5 / 3.0 MB"));
    QQuickItem* track = find_visible(h.window(), "update-progress-track");
    QQuickItem* fill = find_visible(h.window(), "update-progress-fill");
    QVERIFY(track && fill);
    QCOMPARE(track->width(), qreal(340));
    QCOMPARE(fill->width(), track->width() / 2);
    QCOMPARE(text_of(find_visible(h.window(), "update-line")), QString("Downloading update..."));
    QVERIFY(!find_visible(h.window(), "update-proceed"));

    // Past the total: a full bar, the figure as reported.
    h.events.send(update(UpdateStatus{
        .kind = UpdateStatus::Kind::Downloading, .downloaded = 4'194'304, .total = 3'145'728}));
    QVERIFY(process_until([&] { return text_of(text) == "4.0 / 3.0 MB"; }));
    // 4 of 3 would be 453 pixels wide; the fill stops at the track's 340.
    QCOMPARE(fill->width(), track->width());
    // The same items, changed in place.
    QCOMPARE(find_visible(h.window(), "update-progress-text"), text);
  }

  void signInPromptImageIsServedAtItsPixelSize() {
    WindowHarness h;
    open_main_view(h);
    // With the cache off, Image does not keep the picture in Qt's pixmap cache. Its source is
    // bound, so it follows each new prompt without help from the test.
    QQuickItem* image =
        make_item(h.window(),
                  "import QtQuick\nimport Korvel.Shell\n"
                  "Image { objectName: \"qr\"; source: AuthQr.source; cache: false }");
    QVERIFY(image);
    // Without a prompt there is no source, so the provider is not asked for anything.
    QCOMPARE(image->property("source").toString(), QString());

    std::string url = "https://login.example/dev?c=x";  // 29 characters: 29 modules of 7 px
    h.events.send(AuthPromptReceived{AuthTargetAddAccount{}, AuthPromptLink{url}});
    QVERIFY(process_until([&] { return h.handles().auth->qr_image() != nullptr; }));
    const QImage& built = *h.handles().auth->qr_image();
    QCOMPARE(built.size(), QSize(203, 203));
    // Kept for later: the second prompt must change it, and its key must then stop working.
    QString first = image->property("source").toString();
    QVERIFY(first.startsWith("image://authqr/"));
    // Status 1 is Image.Ready: the provider has answered and the picture is loaded.
    QVERIFY(process_until([&] { return image->property("status").toInt() == 1; }));
    // The source size is that of the picture itself, so 203 shows that it was not scaled on its
    // way.
    QCOMPARE(image->property("sourceSize").toSize(), QSize(203, 203));

    // The engine returns the base class of its providers and keeps ownership, so the pointer is
    // cast and not deleted.
    auto* provider = dynamic_cast<QQuickImageProvider*>(
        qmlEngine(h.window())->imageProvider(QString::fromLatin1(kAuthQrProvider)));
    QVERIFY(provider);
    QSize size;
    QImage served =
        provider->requestImage(first.mid(QString("image://authqr/").size()), &size, QSize());
    QCOMPARE(size, QSize(203, 203));
    QCOMPARE(served, built);

    // The same link again is a new image under a new key; the old key
    // serves nothing.
    h.events.send(AuthPromptReceived{AuthTargetAddAccount{}, AuthPromptLinkCode{url, "AB12"}});
    QVERIFY(process_until([&] { return image->property("source").toString() != first; }));
    QVERIFY(provider->requestImage(first.mid(QString("image://authqr/").size()), &size, QSize())
                .isNull());

    h.events.send(AuthPromptCleared{});
    QVERIFY(process_until([&] { return image->property("source").toString().isEmpty(); }));
    // The window does not own this item, so it is deleted here, before the harness goes.
    delete image;
  }

  void tooLongALinkGivesNoImage() {
    WindowHarness h;
    open_main_view(h);
    // 18 + 2400 = 2418 bytes. The x's fit byte mode only and take 19,200 bits by themselves, more
    // than the 18,672 of version 40 at level M.
    h.events.send(AuthPromptReceived{
        AuthTargetAddAccount{}, AuthPromptLink{"https://a.example/" + std::string(2400, 'x')}});
    // There is no image to wait for, so the stored prompt is the sign that the event was handled.
    // The prompt stays even though its link has no code.
    QVERIFY(process_until([&] { return h.handles().auth->prompt().has_value(); }));
    QCOMPARE(h.handles().auth->qr_image(), nullptr);
    // The object behind AuthQr in QML, reached through a property of the engine; its empty source
    // is what the QML would see.
    QObject* qr = qmlEngine(h.window())->property("korvelAuthQr").value<QObject*>();
    QVERIFY(qr);
    QCOMPARE(qr->property("source").toString(), QString());
  }

  // Every label of the bar and of the update page in Russian, read in the
  // first frame drawn after the settings arrived.
  void languageSwitchRelabelsAtTheNextFrame() {
    WindowHarness h;
    h.start();
    // The read-only state shows both a line and a button, so one switch checks both labels of the
    // page.
    h.events.send(update(UpdateStatus::Kind::ReadOnlyFilesystem));
    QVERIFY(shown(h.window(), "update-proceed"));
    const QStringList update_ids = {"update-line", "update-proceed"};
    const QStringList update_ru = {"Невозможно обновить: файловая система только для чтения.",
                                   "Перейти к лаунчеру"};
    QCOMPARE(relabelled_at_next_frame(h, update_ids, "ru"), update_ru);

    h.events.send(update(UpdateStatus::Kind::Skipped));
    QVERIFY(shown(h.window(), "main-view"));
    // A loading row gives the refresh button its second label, so that one is translated as well.
    h.events.send(backends({CatalogStatus::Loading}));
    QVERIFY(process_until([&] { return !h.handles().backends->backends().empty(); }));
    const QStringList bar_ids = {"open-settings", "open-backends", "open-accounts", "refresh"};
    // Read without a switch: the language was already Russian when the main view came up. The
    // switch back to English below is the one that relabels the bar while it is shown.
    QCOMPARE(labels(h, bar_ids),
             (QStringList{"Настройки", "Настроить бэкенды", "Аккаунты", "Обновление..."}));
    QCOMPARE(relabelled_at_next_frame(h, bar_ids, "en"),
             (QStringList{"Settings", "Configure backends", "Accounts", "Refreshing..."}));
  }

  // Snapshot after snapshot, each one drawn, changes the rows in place: the
  // delegates stay.
  void progressRowsChangeInPlace() {
    WindowHarness h;
    open_main_view(h);
    // Has no owner yet; it is handed to the column once that exists.
    auto* cards = new KeyedListModel({"tasks"});
    // Both cards keep their keys in each call, so if a row is made anew, the cause is the new
    // snapshot and not a new card.
    auto set_cards = [&](TaskSnapshot a, TaskSnapshot b) {
      cards->set_rows({{"alpha", {TaskProgressModel::wrap(std::move(a))}},
                       {"beta", {TaskProgressModel::wrap(std::move(b))}}});
    };
    // Stage 0 is finished and gets no row, which leaves 1 and 3. The download is at 1,048,576 of
    // 10,485,760 bytes, a tenth, so its fill is 30 of the 300 pixels.
    set_cards(snapshot({task(0, "Generating instance metadata", 1, 1, true),
                        task(1, "Checking install files", 40, 120),
                        task(3, "Downloading install files", 1'048'576, 10'485'760, false, Bytes)}),
              snapshot({}));
    QQuickItem* column = make_item(h.window(),
                                   "import QtQuick\nimport Korvel.Shell\n"
                                   "Column { width: 300; property var cards\n"
                                   "  Repeater { model: cards\n"
                                   "    delegate: TaskProgressList { required property string key\n"
                                   "      required property var tasks\n"
                                   "      idPrefix: key + \"-task-\"; snapshot: tasks } } }");
    QVERIFY(column);
    // The column now owns the model, so deleting the column at the end frees both.
    cards->setParent(column);
    column->setProperty("cards", QVariant::fromValue(static_cast<QObject*>(cards)));

    QVERIFY(process_until(
        [&] { return testing::visible_names(h.window(), "alpha-task-").size() == 2; }));
    QCOMPARE(testing::visible_names(h.window(), "alpha-task-"),
             (QStringList{"alpha-task-1", "alpha-task-3"}));
    QVERIFY(testing::visible_names(h.window(), "beta-task-").isEmpty());
    // These pointers are the reference for the rest of the test: a delegate built anew would be
    // another item under the same name.
    QQuickItem* checking = find_visible(h.window(), "alpha-task-1");
    QQuickItem* download = find_visible(h.window(), "alpha-task-3");
    QCOMPARE(checking->width(), qreal(300));
    QVERIFY(checking->height() >= 22);
    QCOMPARE(text_of(child(checking, "task-progress-text")),
             QString("Checking install files · 40/120"));
    QCOMPARE(text_of(child(download, "task-progress-text")),
             QString("Downloading install files · 1.0 / 10.0 MB"));
    // Width times fraction is a floating-point product, so it is rounded before it is compared.
    QCOMPARE(qRound(child(download, "task-progress-fill")->width()), 30);

    // Only stage 1 of the first card moves. The second card gets its first row in the same loop,
    // which must not disturb the rows of the first.
    for (uint64_t done = 41; done <= 50; ++done) {
      set_cards(
          snapshot({task(0, "Generating instance metadata", 1, 1, true),
                    task(1, "Checking install files", done, 120),
                    task(3, "Downloading install files", 1'048'576, 10'485'760, false, Bytes)}),
          snapshot({task(0, "Copying files", done, 100)}));
      // Each snapshot shown and drawn before the next; the row looked up
      // afresh, as one made anew would be.
      const QString shown_done = QString("Checking install files · %1/120").arg(done);
      QVERIFY(process_until([&] {
        QQuickItem* row = find_visible(h.window(), "alpha-task-1");
        return row && text_of(child(row, "task-progress-text")) == shown_done;
      }));
      // Lets the frame be drawn, so that the next snapshot does not simply replace this one before
      // it was shown.
      testing::settle_frames(h.window());
      QCOMPARE(find_visible(h.window(), "alpha-task-1"), checking);
      QCOMPARE(find_visible(h.window(), "alpha-task-3"), download);
    }
    QCOMPARE(text_of(child(checking, "task-progress-text")),
             QString("Checking install files · 50/120"));
    QVERIFY(find_visible(h.window(), "beta-task-0"));

    // A finished stage leaves; the rest stay.
    set_cards(snapshot({task(1, "Checking install files", 120, 120, true),
                        task(3, "Downloading install files", 2'097'152, 10'485'760, false, Bytes)}),
              snapshot({}));
    // Waits for the finished row to go; the download is now at a fifth, 60 of 300 pixels.
    QVERIFY(process_until([&] { return !find_visible(h.window(), "alpha-task-1"); }));
    QCOMPARE(find_visible(h.window(), "alpha-task-3"), download);
    QCOMPARE(qRound(child(download, "task-progress-fill")->width()), 60);
    QVERIFY(!find_visible(h.window(), "beta-task-0"));
    delete column;
  }

  // A row puts its counts together from glyphs learnt once; what it draws
  // must be what shaping the whole line gives, kerning included ("07").
  void progressTextIsDrawnAsTheLineShapes() {
    WindowHarness h;
    open_main_view(h);
    const QFont font = task_progress_font();
    // Each text takes its own way through the row's shaping: labels in two scripts with counts to
    // put together, a text without a dot, one with two dots that is cut at the last, letters after
    // the dot that were not learnt, a right-to-left label that is shaped whole, a second blank
    // after the dot, and an empty text.
    const QStringList texts = {"Downloading install files · 1.5 / 3.0 MB",
                               "Загрузка файлов установки · 0.7 / 70.1 MB",
                               "Checking files · 107/170",
                               "Checking files · 4/4",
                               "Checking Java",
                               "A · B · 12/40",
                               "Files · 12/ab",
                               "קבצים · 3/10",
                               "Files ·  7/7",
                               QString()};
    for (const QString& text : texts) {
      // The reference: the whole text laid out directly, past the row's cache and its learnt
      // glyphs. QTextLayout creates lines only between beginLayout and endLayout.
      QTextLayout layout(text, font);
      layout.beginLayout();
      QTextLine line = layout.createLine();
      layout.endLayout();
      const QList<QGlyphRun> want = line.isValid() ? layout.glyphRuns() : QList<QGlyphRun>();
      // Runs may be split differently; the glyphs, places and fonts agree.
      auto flat = [](const QList<QGlyphRun>& runs) {
        QList<std::tuple<quint32, qreal, qreal, QString>> out;
        for (const QGlyphRun& run : runs) {
          const QList<quint32> glyphs = run.glyphIndexes();
          const QList<QPointF> at = run.positions();
          for (qsizetype i = 0; i < glyphs.size(); ++i)
            out.push_back({glyphs[i], at[i].x(), at[i].y(), run.rawFont().familyName()});
        }
        return out;
      };
      // The tuples are compared with ==, so a glyph that is off by a fraction of a pixel fails
      // too.
      QCOMPARE(flat(task_progress_glyphs(text)), flat(want));
    }
  }

  void longLabelIsCutAtTheRowsEdge() {
    WindowHarness h;
    open_main_view(h);
    auto* model = new TaskProgressModel();
    QQuickItem* list = make_item(h.window(),
                                 "import QtQuick\nimport Korvel.Shell\n"
                                 "TaskProgressList { width: 120 }");
    QVERIFY(list);
    // The list owns the model and frees it when it is deleted at the end.
    model->setParent(list);
    list->setProperty("progress", QVariant::fromValue(model));
    // Set after the model was given to the list, so the row comes from a change the list has to
    // notice.
    model->set_tasks(snapshot({task(7, "Downloading install files for a long while", 3, 10)}));
    QQuickItem* row = shown(h.window(), "task-progress-7");
    QVERIFY(row);
    QQuickItem* text = child(row, "task-progress-text");
    QVERIFY(row->clip());
    QCOMPARE(text->property("lineCount").toInt(), 1);
    // The implicit width is the text's natural one, not cut to the row; it has to exceed the row
    // for the next check to mean anything.
    QVERIFY(text->property("implicitWidth").toReal() > row->width());
    // The row's padding. A text of this width would start at a negative x if it were centred, and
    // its beginning would be cut off.
    QCOMPARE(text->x(), qreal(8));
    delete list;
  }

 private:
  // Looks once, without waiting, and by name only: unlike find_visible it takes a parent, which
  // tells apart the equally named parts of different rows.
  static QQuickItem* child(QQuickItem* parent, const QString& name) {
    std::vector<QQuickItem*> items;
    testing::collect_items(parent, items);
    for (QQuickItem* item : items) {
      if (item->objectName() == name) return item;
    }
    return nullptr;
  }

  static QStringList labels(WindowHarness& h, const QStringList& ids) {
    QStringList out;
    // A missing item adds an empty text, so the list keeps one entry for each id and the
    // comparison shows which one is absent.
    for (const auto& id : ids) out << text_of(find_visible(h.window(), id));
    return out;
  }

  // Sends the language and returns the labels as the first frame after it
  // draws them.
  QStringList relabelled_at_next_frame(WindowHarness& h, const QStringList& ids,
                                       const std::string& language) {
    QStringList seen;
    bool applied = false;
    // The entries' own signal marks the moment the new language has reached the frontend.
    auto c = connect(h.handles().settings.get(), &LauncherSettingsEntries::changed, this,
                     [&] { applied = true; });
    auto f = connect(h.window(), &QQuickWindow::frameSwapped, this, [&] {
      // A frame swapped before that may still show the old language and is passed over. Only the
      // first one after it counts: a label that follows a frame later is read too early and fails
      // the test.
      if (applied && seen.isEmpty()) seen = labels(h, ids);
    });
    h.events.send(LauncherSettings{language, false, false});
    // Asks for a frame, since a window with nothing to change may draw none.
    h.window()->update();
    // If no such frame comes, the list stays empty and the caller's comparison fails.
    process_until([&] { return !seen.isEmpty(); });
    // Both handlers hold references to local variables, so they must be cut off before this
    // function returns.
    disconnect(c);
    disconnect(f);
    return seen;
  }
};

}  // namespace korvel

// Supplies main() and the application object. As the test class with its Q_OBJECT is defined in a
// .cpp, moc's output for it is included right after.
QTEST_MAIN(korvel::LauncherUiTest)
#include "launcher_ui_qt_test.moc"
