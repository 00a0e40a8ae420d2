#pragma once
// The whole launcher as a player uses it: the real backend on its runtime
// against the loopback test world, and the real window, driven only by
// clicks and typing and judged by what the window shows and what ends up
// on disk. The end-to-end QTest runs the steps; the screenshot tool runs
// the same steps and takes a picture at each moment worth one.

#include <QString>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testing/world/journey/window_launcher.hpp"
#include "testing/world/test_world.hpp"

namespace korvel::testing {

inline constexpr int kJourneyInstallLimitMs = 120000;

// A gate that the world's handlers wait at until it opens; it opens on
// every way out at the latest, so no handler waits for nothing.
class Gate {
 public:
  Gate() = default;
  ~Gate() { open(); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // What a handler waits on (it may outlive the gate).
  std::shared_future<void> waiter() const { return opened_; }
  void open();

 private:
  std::shared_ptr<std::promise<void>> promise_ = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened_ = promise_->get_future().share();
  bool open_ = false;
};

// Holds the world's answer for one path until released, so a moment of a
// step lasts until it has been seen.
class HeldPath {
 public:
  HeldPath(TestWorld& world, const std::string& path, std::string type);
  void release() { gate_.open(); }

 private:
  Gate gate_;
};

// The nine steps, run in order on one launcher. Each check the window's
// texts make is in the language the window shows at that moment: the
// journey's own, until the last step switches to the other one.
class Journey {
 public:
  // Told the name of a moment inside a step worth a picture.
  using Hook = std::function<void(const std::string& moment)>;
  struct Step {
    const char* name;
    bool (Journey::*run)();
  };
  static const std::vector<Step>& steps();

  Journey(TestWorld& world, WindowLauncher& launcher, bool russian, Hook hook = {});

  // Runs the step of that index (steps run in order); false with
  // `failure()` saying which check failed.
  bool run(std::size_t index);
  const QString& failure() const { return failure_; }

  bool first_start();
  bool add_backend();
  bool add_offline_account();
  bool telegram_sign_in();
  bool install_fabric();
  bool install_and_play_vanilla();
  bool details();
  bool add_local_instance();
  bool settings();

 private:
  // The text in the language the window shows now.
  QString text(std::string_view ru, std::string_view en) const;
  QString pill(const QString& key) const;
  void moment(const std::string& name) const {
    if (hook_) hook_(name);
  }
  bool fail(const QString& what, int line);

  TestWorld& world_;
  WindowLauncher& launcher_;
  bool russian_;
  Hook hook_;
  QString failure_;

  QString vanilla_, fabric_, secured_, local_;
  QString builtin_ = "instance-group-backend:http://localhost:";
  QString nickname_ = QStringLiteral("Игрок");
};

}  // namespace korvel::testing
