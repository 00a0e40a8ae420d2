// The main window on a screen that a scale factor of 2 makes smaller than
// the window's usual least size (the offscreen screen, 800 x 800 pixels, is
// 400 x 400 then): it opens within the screen's work area, its minimum cut
// to it, so its action bar stays on the screen.

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include "testing/frontend/ui_test.hpp"
#include "testing/frontend/window_harness.hpp"
#include "testing/qt_support.hpp"

namespace korvel {

class WindowScaleTest : public testing::UiTestCase {
  Q_OBJECT

 private slots:
  void windowStaysWithinASmallWorkArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QCOMPARE(screen->devicePixelRatio(), 2.0);
    QRect work = screen->availableGeometry();
    // Smaller than the usual 720 x 420, or this proves nothing.
    QVERIFY(work.width() < 720 && work.height() < 420);

    WindowHarness h;
    h.start();
    QQuickWindow* window = h.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    h.events.send(backend_event::UpdateState{UpdateStatus{.kind = UpdateStatus::Kind::UpToDate}});
    QQuickItem* bar = testing::wait_shown(window, "action-bar");
    QVERIFY(bar);
    testing::settle_frames(window);

    // The frame, which the offscreen platform adds too, aside.
    QCOMPARE(window->minimumSize(), work.size());
    QVERIFY2(window->width() <= work.width() && window->height() <= work.height(),
             qPrintable(QString("window %1x%2 on %3x%4")
                            .arg(window->width())
                            .arg(window->height())
                            .arg(work.width())
                            .arg(work.height())));
    // The bar along the window's bottom edge, all of it.
    QCOMPARE(bar->mapToScene(QPointF(0, bar->height())).y(), qreal(window->height()));
  }
};

}  // namespace korvel

int main(int argc, char** argv) {
  // Before the application reads it.
  qputenv("QT_SCALE_FACTOR", "2");
  QGuiApplication app(argc, argv);
  korvel::WindowScaleTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_scale_qt_test.moc"
