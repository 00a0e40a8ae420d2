// The whole launcher as a player uses it: the real backend on its runtime
// against the loopback test world, and the real window on the offscreen
// platform, driven only by clicks and typing and judged by what the window
// shows and what ends up on disk.

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "frontend/lib.hpp"
#include "launcher/backend_host.hpp"
#include "testing/http_server.hpp"
#include "testing/qt_support.hpp"
#include "testing/temp_dir.hpp"
#include "testing/world/world_backend.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::find_visible;
using testing::process_until;

constexpr int kStepLimitMs = 30000;

// The launcher on a fresh data directory: the backend started as the
// launcher starts it, every endpoint on the world, the built-in backend on
// a closed port of "localhost" (so its label differs from the world's).
class Launcher {
 public:
  explicit Launcher(const testing::TestWorld& world) {
    handlers_ = std::make_shared<testing::WorldHandlers>(world);
    BackendOptions options;
    options.handlers = handlers_;
    testing::point_at_world(options, world);
    options.launcher_server_base =
        *Url::parse("http://localhost:" + std::to_string(closed_.port()) + "/");
    backend_ = std::make_unique<BackendHost>(data(), std::move(options));
    frontend_ = start_frontend(
        FrontendStartData{data(), backend_->take_commands(), backend_->take_events()});
  }
  ~Launcher() {
    frontend_.reset();
    backend_->stop();
  }

  fs::path data() const { return dir_ / "data"; }
  QQuickWindow* window() const { return frontend_->window(); }
  testing::WorldHandlers& handlers() { return *handlers_; }

  // Waits until the item is shown; says what the window showed otherwise.
  QQuickItem* await_item(const QString& name, int limit_ms = kStepLimitMs) {
    QQuickItem* item = nullptr;
    process_until([&] { return (item = find_visible(window(), name)) != nullptr; }, limit_ms);
    if (!item) {
      qWarning().noquote() << "never shown:" << name << "; shown:" << shown().join(", ");
    }
    return item;
  }

  // The names of every shown item, for failure messages.
  QStringList shown() const { return testing::visible_names(window(), ""); }

 private:
  testing::TempDir dir_{"korvel-window-world"};
  testing::ClosedPort closed_;
  std::shared_ptr<testing::WorldHandlers> handlers_;
  std::unique_ptr<BackendHost> backend_;
  std::unique_ptr<Frontend> frontend_;
};

}  // namespace

class WorldWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qputenv("LC_ALL", "en_US.UTF-8");
    set_ui_language(UiLanguage::English);
  }

  void playerJourney() {
    testing::TestWorld world;
    Launcher launcher(world);

    // 1. First start: the update check, then the main view.
    QVERIFY(launcher.await_item("update-page", 5000) ||
            find_visible(launcher.window(), "main-view"));
    QVERIFY(launcher.await_item("main-view"));
    QVERIFY(fs::exists(launcher.data() / "data_format"));
  }
};

}  // namespace korvel

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  korvel::WorldWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "world_window_qt_test.moc"
