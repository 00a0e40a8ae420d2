// The whole launcher as a player uses it: the real backend on its runtime
// against the loopback test world, and the real window on the offscreen
// platform, driven only by clicks and typing and judged by what the window
// shows and what ends up on disk. The steps themselves are the journey's
// (testing/world/journey/), which the screenshot tool runs too.

#include <QGuiApplication>
#include <QTest>

#include "testing/world/journey/journey.hpp"
#include "utils/ui_language.hpp"

namespace korvel {

class WorldWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qputenv("LC_ALL", "en_US.UTF-8");
    set_ui_language(UiLanguage::English);
  }

  void playerJourney() {
    testing::TestWorld world;
    testing::WindowLauncher launcher(world);
    testing::Journey journey(world, launcher, /*russian=*/false);
    const auto& steps = testing::Journey::steps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const QString what = QString("step %1 (%2): ").arg(i + 1).arg(steps[i].name);
      QVERIFY2(journey.run(i), qPrintable(what + journey.failure()));
    }
  }
};

}  // namespace korvel

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  korvel::WorldWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "world_window_qt_test.moc"
