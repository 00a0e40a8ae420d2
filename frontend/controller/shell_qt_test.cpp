// The main window as it runs, on the offscreen platform, with the test
// holding the backend's ends of both channels.

#include <QFontInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "frontend/lib.hpp"
#include "testing/frontend/ui_test.hpp"
#include "testing/frontend/window_harness.hpp"
#include "testing/qt_support.hpp"

namespace korvel {
namespace {

using namespace backend_event;
using testing::find_visible;
using testing::process_until;
using testing::visible_names;

Notice error_notice(std::string text) {
  return Notice{share_text(std::move(text)), NotificationSeverity::Error};
}

// Only the kind is set; the other fields of the status keep their defaults.
UpdateState update(UpdateStatus::Kind kind) { return UpdateState{UpdateStatus{.kind = kind}}; }

// One launcher window and the backend's ends of its channels.
struct Harness : WindowHarness {
  // Names of the toasts visible now, such as "notification-0"; the number is the notice's id,
  // counted from 0.
  QStringList toasts() const { return visible_names(window(), "notification-"); }
};

}  // namespace

// Each test builds its own harness, sends events as the backend would and looks at the resulting
// window. Sent events take effect only as the event loop runs, so the checks wait in
// `process_until` instead of looking straight after `send`.
class ShellTest : public testing::UiTestCase {
  Q_OBJECT

 private slots:
  void firstFrameShowsTheUpdatePage() {
    Harness h;
    h.start();
    QQuickWindow* w = h.window();
    QCOMPARE(w->title(), QString("Korvel Launcher"));
    QCOMPARE(QGuiApplication::desktopFileName(), QString("com.vaskerholm42.korvel_launcher"));
    QCOMPARE(QCoreApplication::applicationName(), QString("com.vaskerholm42.korvel_launcher"));
    QCOMPARE(w->minimumSize(), QSize(720, 420));
    QCOMPARE(QFontInfo(QGuiApplication::font()).family(), QString("Inter"));

    // Both flags start at the opposite of what is expected, so the test cannot pass unless the
    // frame handler has set them.
    bool update_page = false;
    bool main_view = true;
    int frames = 0;
    connect(w, &QQuickWindow::frameSwapped, this, [&] {
      // Only the first frame is judged; a wrong page flashing up there would go unnoticed if later
      // frames could overwrite the flags.
      if (frames++ > 0) return;
      update_page = find_visible(w, "update-page") != nullptr;
      main_view = find_visible(w, "main-view") != nullptr;
    });
    QVERIFY(process_until([&] { return frames > 0; }));
    QVERIFY(update_page);
    QVERIFY(!main_view);
  }

  void upToDateBringsTheMainView() {
    Harness h;
    h.start();
    h.events.send(update(UpdateStatus::Kind::UpToDate));
    QVERIFY(process_until([&] { return find_visible(h.window(), "main-view") != nullptr; }));
    QVERIFY(!find_visible(h.window(), "update-page"));
    // The page follows the status in both directions: a failure after the main view was shown
    // brings the update page back.
    h.events.send(update(UpdateStatus::Kind::Failed));
    QVERIFY(process_until([&] { return find_visible(h.window(), "update-page") != nullptr; }));
  }

  // Sent before the window, sent after: all applied, in order, once.
  void queuedEventsAreAppliedInOrderOnce() {
    Harness h;
    h.events.send(update(UpdateStatus::Kind::UpToDate));
    h.events.send(error_notice("before 1"));
    h.events.send(error_notice("before 2"));
    h.events.send(LauncherSettings{"ru", false, true});
    h.start();
    // The drain has run before the start returned.
    const FrontendHandles& handles = h.frontend->handles();
    // The two notices sent so far took ids 0 and 1, so the next is 2.
    QCOMPARE(handles.notifications->next_id(), 2u);
    QCOMPARE(handles.settings->value().language, std::string("ru"));
    // Being up to date is held as no status at all, while the `Checking` sent below gives one.
    QVERIFY(!handles.update->status());

    h.events.send(error_notice("after 1"));
    h.events.send(update(UpdateStatus::Kind::Checking));
    h.events.send(error_notice("after 2"));
    QVERIFY(process_until([&] { return handles.notifications->next_id() == 4; }));
    // Runs whatever is still queued, so that a notice applied a second time would push `next_id`
    // past 4 and fail the check below.
    QVERIFY(testing::run_queued());
    std::vector<std::string> messages;
    for (const auto& n : handles.notifications->notifications()) messages.push_back(n.message);
    QCOMPARE(messages, (std::vector<std::string>{"before 1", "before 2", "after 1", "after 2"}));
    QCOMPARE(handles.notifications->next_id(), 4u);
    QVERIFY(handles.update->status());
    QVERIFY(process_until([&] { return h.toasts().size() == 4; }));
    QVERIFY(find_visible(h.window(), "update-page"));
  }

  void closedChannelLeavesTheLastState() {
    Harness h;
    h.events.send(update(UpdateStatus::Kind::UpToDate));
    h.start();
    h.events.send(error_notice("last words"));
    // Assigning an empty sender gives up the backend's end and so closes the channel. The notice
    // sent just before must still arrive.
    h.events = EventSender();
    QVERIFY(process_until([&] { return h.frontend->pump().ended(); }));
    QVERIFY(process_until([&] { return h.toasts().size() == 1; }));
    QVERIFY(find_visible(h.window(), "main-view"));
    // A closed channel alone is no request to quit, unlike the `Quit` event.
    QCOMPARE(h.quits, 0);
    // The window keeps working on its own state.
    testing::click_item(find_visible(h.window(), "dismiss-notification-0"));
    QVERIFY(process_until([&] { return h.toasts().isEmpty(); }));
  }

  void sixNoticesLeaveFiveToasts() {
    Harness h;
    h.start();
    // The notices get ids 0 to 5; with room for five toasts the oldest, 0, gives way and 1 to 5
    // stay.
    for (int i = 0; i < 6; ++i) h.events.send(error_notice("notice " + std::to_string(i)));
    QVERIFY(process_until([&] { return h.toasts().size() == 5; }));
    QCOMPARE(h.toasts(), (QStringList{"notification-1", "notification-2", "notification-3",
                                      "notification-4", "notification-5"}));
    // Oldest at the top.
    QQuickItem* top = find_visible(h.window(), "notification-1");
    QQuickItem* bottom = find_visible(h.window(), "notification-5");
    QVERIFY(top->mapToScene({0, 0}).y() < bottom->mapToScene({0, 0}).y());
    // Each has its shadow: the nine-patch image loaded.
    QQuickItem* shadow = find_visible(h.window(), "toast-shadow");
    QVERIFY(shadow);
    QCOMPARE(shadow->property("status").toInt(), 1);

    QQuickItem* dismiss = find_visible(h.window(), "dismiss-notification-3");
    QVERIFY(dismiss);
    QCOMPARE(dismiss->property("text").toString(), QString("Dismiss"));
    // Dismissing one from the middle takes away that toast alone: the others keep their order, and
    // the displaced notice 0 does not come back.
    testing::click_item(dismiss);
    QVERIFY(process_until([&] { return h.toasts().size() == 4; }));
    QCOMPARE(h.toasts(),
             (QStringList{"notification-1", "notification-2", "notification-4", "notification-5"}));
  }

  void languageSwitchRelabelsTheToasts() {
    Harness h;
    h.start();
    h.events.send(error_notice("Сообщение"));
    QVERIFY(process_until([&] { return h.toasts().size() == 1; }));
    // Taken before the switch, so that the lookup at the end can show whether the item is still
    // the same object.
    QQuickItem* dismiss = find_visible(h.window(), "dismiss-notification-0");
    h.events.send(LauncherSettings{"ru", false, false});
    QVERIFY(
        process_until([&] { return dismiss->property("text").toString() == QString("Закрыть"); }));
    // The same delegate, relabelled in place.
    QCOMPARE(find_visible(h.window(), "dismiss-notification-0"), dismiss);
  }

  void altF4QuitsWhereverTheFocusIs() {
    Harness h;
    h.start();
    // The window has to be on show before simulated keys are sent to it.
    QVERIFY(QTest::qWaitForWindowExposed(h.window()));
    QTest::keyClick(h.window(), Qt::Key_F4, Qt::AltModifier);
    // The harness counts quit requests and the window lives on, which lets the test ask again with
    // another focus.
    QCOMPARE(h.quits, 1);
    h.events.send(error_notice("focus here"));
    QVERIFY(process_until([&] { return h.toasts().size() == 1; }));
    QQuickItem* button = find_visible(h.window(), "dismiss-notification-0");
    // With the focus on a button the key press goes to that item first, and the shortcut must
    // still work from there.
    button->forceActiveFocus();
    QVERIFY(button->hasActiveFocus());
    QTest::keyClick(h.window(), Qt::Key_F4, Qt::AltModifier);
    QCOMPARE(h.quits, 2);
    // F4 alone is no quit key.
    QTest::keyClick(h.window(), Qt::Key_F4);
    QCOMPARE(h.quits, 2);
  }

  void backendQuitQuits() {
    Harness h;
    h.start();
    h.events.send(backend_event::Quit{});
    QVERIFY(process_until([&] { return h.quits == 1; }));
  }

  // The typing helper of these tests reaches a text field with Cyrillic.
  void typesCyrillic() {
    Harness h;
    h.start();
    QVERIFY(QTest::qWaitForWindowExposed(h.window()));
    // Uses the engine the window already runs on, so the field is made in the same QML
    // environment.
    QQmlComponent component(qmlEngine(h.window()));
    component.setData("import QtQuick\nTextInput { objectName: \"typed\"; width: 200; height: 20 }",
                      QUrl());
    auto* input = qobject_cast<QQuickItem*>(component.create());
    QVERIFY(input);
    // A created item belongs to no scene until it has a visual parent; without this it could not
    // take the window's focus or receive its keys.
    input->setParentItem(h.window()->contentItem());
    input->forceActiveFocus();
    testing::type_text(h.window(), QString::fromUtf8("Привет, мир! ё"));
    QCOMPARE(input->property("text").toString(), QString::fromUtf8("Привет, мир! ё"));
    // The caller owns what `create` returns, and a visual parent does not take that over. It is
    // deleted here, while the window and engine still exist.
    delete input;
  }
};

}  // namespace korvel

// The macro supplies `main`, which runs each private slot as a test. The .moc include after it is
// needed because a `Q_OBJECT` class is declared in this source file.
QTEST_MAIN(korvel::ShellTest)
#include "shell_qt_test.moc"
