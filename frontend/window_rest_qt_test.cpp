// The running window at rest draws nothing: once it has shown what it
// holds, no animation runs and no frame follows until something shown
// changes. Animations here move only when the test moves their clock, so a
// running one shows at once, however short or long it is.

#include <QAbstractEventDispatcher>
#include <QAnimationDriver>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>

#include "frontend/controller/instances_page_controller.hpp"
#include "frontend/view/create_local_dialog.hpp"
#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/ui_test.hpp"
#include "testing/frontend/window_harness.hpp"
#include "testing/qt_support.hpp"

namespace korvel {
namespace {

using namespace backend_event;
using testing::find_visible;
using testing::make_card;
using testing::process_until;

// Whether a module's plugin has registered the type: it has loaded.
bool kit_loaded(const char* module, const char* type) {
  return qmlTypeId(module, QT_VERSION_MAJOR, QT_VERSION_MINOR, type) >= 0;
}

QQuickItem* scroll_bar_of(QQuickItem* list) {
  if (!list) return nullptr;
  for (QQuickItem* child : list->childItems()) {
    if (child->inherits("QQuickScrollBar")) return child;
  }
  return nullptr;
}

// The animation clock of the whole program: it stands still between steps.
class SteppedAnimationClock : public QAnimationDriver {
 public:
  qint64 elapsed() const override { return now_; }
  // One frame's worth of animation time.
  void step() {
    now_ += 16;
    advance();
  }

 private:
  qint64 now_ = 0;
};

// The window's frames, counted as they go out.
struct FrameCount {
  explicit FrameCount(QQuickWindow* window) : window(window) {
    connection = QObject::connect(window, &QQuickWindow::frameSwapped, [this] { ++frames; });
  }
  ~FrameCount() { QObject::disconnect(connection); }
  FrameCount(const FrameCount&) = delete;
  FrameCount& operator=(const FrameCount&) = delete;

  // A frame is asked for: the platform window's update request waits on a
  // timer of the window's own.
  bool pending() const {
    return !QAbstractEventDispatcher::instance()->registeredTimers(window).isEmpty();
  }

  // Turns the loop until the window has nothing left to draw: no frame
  // asked for, none drawn in the last turn.
  bool settle() {
    int seen = -1;
    return process_until([&] {
      bool idle = seen == frames && !pending();
      seen = frames;
      return idle;
    });
  }

  QQuickWindow* window;
  int frames = 0;
  QMetaObject::Connection connection;
};

struct Harness : WindowHarness {
  Harness() {
    events.send(UpdateState{UpdateStatus{.kind = UpdateStatus::Kind::UpToDate}});
    // Cards to show: the list has a current line.
    events.send(
        InstanceCards{share_list<InstanceCard>({make_card("a", InstanceStatusKind::Installed),
                                                make_card("b", InstanceStatusKind::Available),
                                                make_card("c", InstanceStatusKind::Installed)})});
    start();
  }
  QQuickItem* shown(const QString& name) const { return find_visible(window(), name); }
};

}  // namespace

class WindowRestTest : public testing::UiTestCase {
  Q_OBJECT

 private slots:
  void initTestCase() {
    clock_.install();
    // A focused field's cursor would blink: a change shown, on a timer.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
  }

  // First in this program: no window has loaded a module before.
  void firstFrameWaitsForNoKit() {
    Harness h;
    bool kit_before_frame = true;
    bool shown_at_frame = false;
    auto at_first = connect(h.window(), &QQuickWindow::frameSwapped, this, [&] {
      if (shown_at_frame) return;
      shown_at_frame = h.shown("action-bar") && h.shown("instances-list");
      kit_before_frame = kit_loaded("QtQuick.Templates", "Button") ||
                         kit_loaded("QtQuick.Dialogs", "FileDialog") ||
                         kit_loaded("QtQuick.Layouts", "RowLayout");
    });
    QVERIFY(process_until([&] { return shown_at_frame; }));
    disconnect(at_first);
    QVERIFY2(!kit_before_frame, "the first frame waited for the kit's modules");
    // Right after it: the parts with their modules, the list's scroll bar.
    QVERIFY(process_until([&] { return kit_loaded("QtQuick.Dialogs", "FileDialog"); }));
    QQuickItem* list = h.shown("instances-list");
    QVERIFY(process_until([&] { return scroll_bar_of(list) != nullptr; }));
    QQuickItem* bar = scroll_bar_of(list);
    QCOMPARE(bar->property("orientation").toInt(), int(Qt::Vertical));
    QCOMPARE(bar->x() + bar->width(), list->width());
    QCOMPARE(bar->height(), list->height());
  }

  void probeSeesAnAskedFrame() {
    // The check below means something only if an asked frame shows.
    Harness h;
    QVERIFY(process_until([&] { return h.shown("instance-card-a") != nullptr; }));
    FrameCount count(h.window());
    QVERIFY(count.settle());
    count.frames = 0;
    h.window()->update();
    QVERIFY(count.pending());
    QVERIFY(count.settle());
    QCOMPARE(count.frames, 1);
  }

  void startedWindowComesToRest() {
    Harness h;
    FrameCount count(h.window());
    QVERIFY(process_until([&] { return count.frames > 0 && h.shown("instance-card-c"); }));
    QVERIFY(count.settle());
    QCOMPARE(frames_while_clock_runs(count), 0);
    QVERIFY2(!clock_.isRunning(), "an animation runs with nothing changing");
  }

  void openPanelComesToRest_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("panel");
    QTest::newRow("details") << "settings-a"
                             << "instance-details";
    QTest::newRow("settings") << "open-settings"
                              << "settings-panel";
    QTest::newRow("backends") << "open-backends"
                              << "backends-panel";
    QTest::newRow("accounts") << "open-accounts"
                              << "accounts-panel";
  }

  void openPanelComesToRest() {
    QFETCH(QString, button);
    QFETCH(QString, panel);
    Harness h;
    FrameCount count(h.window());
    QQuickItem* opener = testing::wait_shown(h.window(), button);
    QVERIFY(opener);
    QVERIFY(count.settle());
    testing::click_item(opener);
    QVERIFY(testing::wait_shown(h.window(), panel));
    QVERIFY(count.settle());
    QCOMPARE(frames_while_clock_runs(count), 0);
    QVERIFY2(!clock_.isRunning(), "an animation runs with nothing changing");
  }

  void openVersionListComesToRest() {
    Harness h;
    FrameCount count(h.window());
    QVERIFY(process_until([&] { return count.frames > 0; }));
    open_create_local(h.frontend->instances_page().page());
    h.frontend->instances_page().mark_changed();
    h.events.send(GameVersions{
        "1.21", share_list<GameVersionEntry>({{"1.21", "release"}, {"1.20.1", "release"}}),
        nullptr});
    QQuickItem* field = testing::wait_shown(h.window(), "create-local-game-version-open");
    QVERIFY(field);
    QVERIFY(count.settle());
    testing::click_item(field);
    QVERIFY(testing::wait_shown(h.window(), "create-local-game-version-option-1.20.1"));
    QVERIFY(count.settle());
    QCOMPARE(frames_while_clock_runs(count), 0);
    QVERIFY2(!clock_.isRunning(), "an animation runs with nothing changing");
  }

 private:
  // Steps the animation clock while anything animates, up to ten seconds'
  // worth, and counts the frames drawn meanwhile.
  int frames_while_clock_runs(FrameCount& count) {
    int before = count.frames;
    for (int i = 0; i < 625 && clock_.isRunning(); ++i) {
      clock_.step();
      if (!count.settle()) return -1;
    }
    return count.frames - before;
  }

  SteppedAnimationClock clock_;
};

}  // namespace korvel

QTEST_MAIN(korvel::WindowRestTest)
#include "window_rest_qt_test.moc"
