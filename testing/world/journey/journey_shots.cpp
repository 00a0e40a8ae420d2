// Runs the player's journey through the whole launcher on the loopback test
// world, once per language, and saves the window after each step and at the
// moments inside one worth a look, as
// "journey-{en|ru}-{NN}-{step}[-{moment}].png" in the output directory.
//
// Usage: world_journey_shots OUT_DIR [en|ru ...]   (both when none is named;
// scripts/screenshots.sh runs it on a virtual display)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/qt_support.hpp"
#include "testing/world/journey/journey.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

// Lets queued events finish, then waits for two more frames, so the
// picture shows what the last change drew.
void settle(QQuickWindow* window) {
  testing::process_for(60);
  testing::settle_frames(window);
}

// One language's journey; false when a step failed or a picture could not
// be saved.
bool run_journey(const QString& out_dir, const std::string& lang) {
  // English until the settings say otherwise, as at a real start.
  set_ui_language(UiLanguage::English);
  testing::TestWorld world;
  // The update check waits for its picture.
  testing::HeldPath update_check(world, "/launcher/linux/version.txt", "application/octet-stream");
  testing::WindowLauncher launcher(world, lang);
  bool saved = true;
  std::string step_label;
  auto shot = [&](const std::string& moment) {
    QQuickWindow* window = launcher.window();
    settle(window);
    QImage image = window->grabWindow();
    std::string name =
        "journey-" + lang + "-" + step_label + (moment.empty() ? "" : "-" + moment) + ".png";
    QString path = QDir(out_dir).filePath(QString::fromStdString(name));
    if (image.isNull() || !image.save(path)) {
      std::fprintf(stderr, "could not save %s\n", path.toLocal8Bit().constData());
      saved = false;
      return;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    std::fflush(stdout);
    if (moment == "update-page") update_check.release();
  };
  testing::Journey journey(world, launcher, lang == "ru", shot);
  const auto& steps = testing::Journey::steps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    step_label = (i + 1 < 10 ? "0" : "") + std::to_string(i + 1) + "-" + steps[i].name;
    if (!journey.run(i)) {
      std::fprintf(stderr, "journey (%s), step %s: %s\n", lang.c_str(), step_label.c_str(),
                   journey.failure().toLocal8Bit().constData());
      shot("failed");
      return false;
    }
    shot("");
  }
  return saved;
}

}  // namespace
}  // namespace korvel

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR [en|ru ...]\n", argv[0]);
    return 2;
  }
  // The test's locale, so that only the seeded settings make a run Russian.
  qputenv("LC_ALL", "en_US.UTF-8");
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);
  QString out = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "cannot make %s\n", argv[1]);
    return 2;
  }
  std::vector<std::string> langs(argv + 2, argv + argc);
  if (langs.empty()) langs = {"en", "ru"};
  bool ok = true;
  for (const auto& lang : langs) {
    if (lang != "en" && lang != "ru") {
      std::fprintf(stderr, "no language %s (en or ru)\n", lang.c_str());
      return 2;
    }
    ok &= korvel::run_journey(out, lang);
  }
  return ok ? 0 : 1;
}
