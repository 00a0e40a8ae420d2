// The whole launcher on the test world's vanilla-shaped instance grown to
// the asset objects of a real game (as world_bench grows it): the real
// backend started as the launcher starts it, and the real window on the
// offscreen platform. Each figure beside a baseline of the same run:
//   the install, clicked on "install-{key}" and timed to the frame that
//     shows the card installed, its progress rows drawn meanwhile, beside
//     the same install with no window (the commands the click sends, timed
//     to the event that carries the card installed); the two take turns,
//     each on an empty data directory, 20 ms added per request. Printed
//     with the longest gap between two frames of the window's install and
//     the longest stretch its thread was busy (how late a 1 ms timer on it
//     came), over the install and within that gap;
//   the click on "play-{key}" to the frame that shows the card running,
//     beside `java -version` of the machine's JDK run right after it (and
//     the same launch with no window, by its command).
// The first session of each kind warms the caches and is not counted.
// Ratios are medians of the ratios within a round (paired).
//
// Usage: window_bench [rounds=5] [asset-index.json|""] [latency-ms] [trace]
//        (offscreen unless a platform is chosen). With "trace", what the
// window showed (frames) and what the backend published (events) around
// each install's longest gap.

#include <fmt/format.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/file_tree.hpp"
#include "testing/files.hpp"
#include "testing/qt_support.hpp"
#include "testing/world/bench_args.hpp"
#include "testing/world/bench_support.hpp"
#include "testing/world/journey/window_launcher.hpp"
#include "testing/world/test_world.hpp"
#include "utils/platform/process.hpp"
#include "utils/runtime.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::cpu_seconds;
using testing::find_visible;
using testing::kWorldVanilla;
using testing::load_average;
using testing::maximum;
using testing::median;
using testing::minimum;
using testing::percentile;

constexpr int kLaunches = 5;  // launches per session
constexpr int kSetupLimitMs = 60000;
constexpr int kInstallLimitMs = 300000;
constexpr const char* kNickname = "Steve";
constexpr const char* kDownloadStep = "Downloading install files";

// With "trace": what each install showed around its longest gap.
bool g_trace = false;

[[noreturn]] void die(const std::string& what) {
  fmt::print(stderr, "window_bench: {}\n", what);
  std::exit(1);
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double java_version_ms(const fs::path& java) {
  auto start = Clock::now();
  auto child = platform::ChildProcess::spawn({java, {"-version"}, std::nullopt, {}, {}});
  if (!child) die("java -version: " + child.error().display());
  auto status = block_on(child->wait());
  if (!status || !status->success()) die("java -version failed");
  return ms_between(start, Clock::now());
}

// What one install with the window open showed meanwhile.
struct WindowInstall {
  double ms = 0;
  double longest_frame_gap_ms = 0;
  double gap_at_ms = 0;  // where the longest gap ended, since the click
  // The GUI thread's longest busy stretch, over the install and within its
  // longest frame gap (a small one there: the window was idle, waiting on
  // the backend).
  double longest_busy_ms = 0;
  double busy_in_gap_ms = 0;
  int frames = 0;
  double cpu_s = 0, window_cpu_s = 0;  // of the process, of the window's thread
  // The longest gap after a frame that showed the step as its last
  // progress row ("" when the rows were gone).
  std::map<std::string, double> gap_by_step;
};

// The step a frame shows last in its progress rows: its label.
std::string step_of(const std::string& rows) {
  std::string last =
      rows.substr(rows.rfind(" | ") == std::string::npos ? 0 : rows.rfind(" | ") + 3);
  return last.substr(0, last.find(" · "));
}

// The launcher on the world as the journey's tests open it, with the real
// window holding the UI's ends, or with none (this reads the events
// itself). Commands that are not measured clicks go through a copy of the
// UI's command end.
class Session {
 public:
  Session(const testing::TestWorld& world, bool with_window)
      : launcher_(world, std::nullopt, with_window),
        key_(world.key(kWorldVanilla)),
        card_name_(QString::fromStdString("instance-card-" + key_)) {
    if (!with_window) {
      launcher_.events().set_notify([this] {
        std::lock_guard lock(mutex_);
        ++wakes_;
        cv_.notify_one();
      });
    }
    commands().send(backend_command::AddOfflineAccount{kNickname});
    commands().send(backend_command::AddBackend{world.manifest()});
    if (with_window) {
      if (!testing::process_until(
              [&] {
                return find_visible(window(), "main-view") && clickable("install-") &&
                       card_property("accountText").toString() == kNickname;
              },
              kSetupLimitMs))
        die("the window never offered the install");
    } else {
      await_card(
          [](const InstanceCard& c) {
            return c.status.kind == InstanceStatusKind::Available && c.account_name &&
                   *c.account_name == kNickname;
          },
          kSetupLimitMs);
    }
  }

  fs::path data() const { return launcher_.data(); }

  // From the click on Install to the frame that shows the card installed.
  WindowInstall install_in_window() {
    QQuickItem* install = clickable("install-");
    if (!install) die("no install button");
    WindowInstall out;
    FrameWatch watch(window());
    const auto start = Clock::now();
    watch.from(start);
    watch.describe = [this] { return progress_text(); };
    watch.shown_now = [this] { return pill().toStdString(); };
    const double cpu_at = cpu_seconds(RUSAGE_SELF), thread_at = cpu_seconds(RUSAGE_THREAD);
    testing::click_item(install);
    // What the click on the card's tick box would send, sent the same way
    // by the run without a window.
    commands().send(backend_command::SetLaunchAfterInstall{key_, false});
    const auto end =
        watch.until([&] { return pill() == "Installed" || pill() == "Failed"; }, kInstallLimitMs);
    if (pill() != "Installed") die("the install ended " + pill().toStdString());
    out.cpu_s = cpu_seconds(RUSAGE_SELF) - cpu_at;
    out.window_cpu_s = cpu_seconds(RUSAGE_THREAD) - thread_at;
    out.ms = ms_between(start, end);
    out.longest_frame_gap_ms = watch.longest_gap_ms;
    out.gap_at_ms = ms_between(start, watch.longest_gap_end);
    out.longest_busy_ms = watch.longest_busy_ms();
    out.busy_in_gap_ms =
        watch.longest_busy_ms(watch.longest_gap_end - watch.longest_gap, watch.longest_gap_end);
    out.frames = watch.frames;
    std::string step = "(the click)";
    Clock::time_point last = start;
    for (const auto& [at, rows] : watch.shots) {
      double& gap = out.gap_by_step[step];
      gap = std::max(gap, ms_between(last, at));
      last = at;
      step = step_of(rows);
    }
    if (g_trace) print_around(start, watch.shots, watch.longest_gap_end);
    return out;
  }

  // The same install by the commands the click sends, to the event with
  // the card installed.
  double install_alone(double* cpu_s) {
    const double cpu_at = cpu_seconds(RUSAGE_SELF);
    const auto start = Clock::now();
    if (g_trace) trace_events_ = true;
    events_seen_.clear();
    commands().send(backend_command::Install{key_, InstallMode::InstallThenLaunch, false});
    commands().send(backend_command::SetLaunchAfterInstall{key_, false});
    await_card(
        [](const InstanceCard& c) {
          if (c.status.kind == InstanceStatusKind::Failed) die("the install failed");
          return c.status.kind == InstanceStatusKind::Installed;
        },
        kInstallLimitMs);
    const auto end = Clock::now();
    *cpu_s = cpu_seconds(RUSAGE_SELF) - cpu_at;
    if (trace_events_) {
      trace_events_ = false;
      events_seen_.push_back({end, "(installed)"});
      Clock::time_point gap_end = start, last = start;
      Clock::duration longest{};
      for (const auto& [at, what] : events_seen_) {
        if (at - last > longest) {
          longest = at - last;
          gap_end = at;
        }
        last = at;
      }
      fmt::print("    longest gap between the backend's events: {:.1f} ms\n",
                 ms_between(Clock::time_point{}, Clock::time_point{} + longest));
      print_around(start, events_seen_, gap_end);
    }
    return ms_between(start, end);
  }

  // The game sleeps until stopped, so the card stays running.
  void game_sleeps() {
    testing::write_text(
        data() / "instances" / std::string(kWorldVanilla) / "minecraft" / "fake_mode", "sleep");
  }

  // From the click on Play to the frame that shows the card running; the
  // game is stopped and the card back to Play before this returns.
  double launch_in_window() {
    QQuickItem* play = nullptr;
    if (!testing::process_until([&] { return (play = clickable("play-")) != nullptr; },
                                kSetupLimitMs))
      die("no play button");
    FrameWatch watch(window());
    watch.shown_now = [this] { return pill().toStdString(); };
    const auto start = Clock::now();
    testing::click_item(play);
    const auto end =
        watch.until([&] { return pill() == "Running" || pill() == "Failed"; }, kSetupLimitMs);
    if (pill() != "Running") die("the launch ended " + pill().toStdString());
    commands().send(backend_command::StopInstance{key_});
    if (!testing::process_until([&] { return pill() == "Installed"; }, kSetupLimitMs))
      die("the game never ended");
    return ms_between(start, end);
  }

  // The same launch by its command, to the event with the card running.
  double launch_alone() {
    const auto start = Clock::now();
    commands().send(backend_command::Launch{std::nullopt, key_});
    await_card(
        [](const InstanceCard& c) {
          if (c.status.kind == InstanceStatusKind::Failed) die("the launch failed");
          return c.status.kind == InstanceStatusKind::Running;
        },
        kSetupLimitMs);
    const double took = ms_between(start, Clock::now());
    commands().send(backend_command::StopInstance{key_});
    await_card([](const InstanceCard& c) { return c.status.kind == InstanceStatusKind::Installed; },
               kSetupLimitMs);
    return took;
  }

 private:
  // Frames of the window from now on, and how long its thread was busy at
  // a stretch; `until` turns the loop as the launcher's does (waiting when
  // there is nothing to do) until a frame shows what is awaited.
  //
  // Busy: a precise 1 ms timer on the window's thread can only fire when
  // the thread is back in its loop, so how late a tick comes after the one
  // before is how long the thread was held (by events, bindings, a frame
  // drawn on it) at a stretch. The event dispatcher's awake/aboutToBlock
  // pair read 0 ms here whatever the loop did, so it is not used.
  struct FrameWatch {
    explicit FrameWatch(QQuickWindow* w) : window(w) {
      ticker.setTimerType(Qt::PreciseTimer);
      ticker.setInterval(kTickMs);
      connections = {QObject::connect(window, &QQuickWindow::frameSwapped, &loop,
                                      [this] {
                                        const auto now = Clock::now();
                                        ++frames;
                                        if (last_frame) {
                                          const double gap = ms_between(*last_frame, now);
                                          if (gap > longest_gap_ms) {
                                            longest_gap_ms = gap;
                                            longest_gap = now - *last_frame;
                                            longest_gap_end = now;
                                          }
                                        }
                                        last_frame = now;
                                        if (describe) shots.push_back({now, describe()});
                                        if (awaited && !shown && awaited()) {
                                          shown = now;
                                          loop.quit();
                                        }
                                      }),
                     QObject::connect(&ticker, &QTimer::timeout, &loop, [this] {
                       const auto now = Clock::now();
                       ticks.push_back({now, ms_between(last_tick, now) - kTickMs});
                       last_tick = now;
                     })};
    }
    ~FrameWatch() {
      for (auto& c : connections) QObject::disconnect(c);
    }
    void from(Clock::time_point start) { last_frame = start; }

    // The longest the thread was held, in ms past a tick's due time, of the
    // stretches that overlap `from` to `to`.
    double longest_busy_ms(Clock::time_point from = Clock::time_point::min(),
                           Clock::time_point to = Clock::time_point::max()) const {
      double most = 0;
      for (const auto& [at, late] : ticks) {
        const auto held_from = at - std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double, std::milli>(kTickMs + late));
        if (at > from && held_from < to) most = std::max(most, late);
      }
      return most;
    }

    Clock::time_point until(std::function<bool()> condition, int limit_ms) {
      awaited = std::move(condition);
      QTimer deadline;
      deadline.setSingleShot(true);
      QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
      deadline.start(limit_ms);
      last_tick = Clock::now();
      ticker.start();
      if (!shown) loop.exec();
      ticker.stop();
      if (!shown) die("no frame showed the awaited card in time; it showed " + shown_now());
      return *shown;
    }

    QQuickWindow* window;
    QEventLoop loop;
    std::function<bool()> awaited;
    std::function<std::string()> shown_now = [] { return std::string("?"); };
    std::optional<Clock::time_point> shown;
    std::optional<Clock::time_point> last_frame;
    static constexpr int kTickMs = 1;
    QTimer ticker;
    Clock::time_point last_tick{};
    std::vector<std::pair<Clock::time_point, double>> ticks;  // when, how late
    Clock::time_point longest_gap_end{};
    Clock::duration longest_gap{};
    double longest_gap_ms = 0;
    int frames = 0;
    std::vector<QMetaObject::Connection> connections;
    // When set, what each frame showed.
    std::function<std::string()> describe;
    std::vector<std::pair<Clock::time_point, std::string>> shots;
  };

  QQuickWindow* window() const { return launcher_.window(); }
  CommandSender& commands() { return launcher_.commands(); }

  // A list may keep a delegate it no longer shows, hidden or showing
  // another card, so the one remembered is checked each time.
  QQuickItem* shown_item(QPointer<QQuickItem>& cached, const QString& name) {
    if (!cached || !cached->isVisible() || cached->objectName() != name)
      cached = find_visible(window(), name);
    return cached;
  }
  QQuickItem* card() { return shown_item(card_, card_name_); }
  QVariant card_property(const char* name) {
    QQuickItem* c = card();
    return c && c->isVisible() ? c->property(name) : QVariant();
  }
  QString pill() { return card_property("pillLabel").toString(); }

  // The card's button `prefix`{key} when it is shown, enabled and inside
  // the window.
  QQuickItem* clickable(const char* prefix) {
    QQuickItem* item = find_visible(window(), QString::fromStdString(prefix + key_));
    if (!item || !item->isEnabled()) return nullptr;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    return QRectF(0, 0, window()->width(), window()->height()).contains(centre) ? item : nullptr;
  }

  // Reads events until one carries the card as `done` wants it.
  void await_card(const std::function<bool(const InstanceCard&)>& done, int limit_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      auto polled = launcher_.events().try_receive();
      if (polled.status == EventReceiver::Status::Closed) die("the backend ended");
      if (polled.status == EventReceiver::Status::Empty) {
        std::unique_lock lock(mutex_);
        if (wakes_ == seen_wakes_ &&
            !cv_.wait_until(lock, deadline, [&] { return wakes_ != seen_wakes_; }))
          die("no card in the awaited state in time");
        seen_wakes_ = wakes_;
        continue;
      }
      if (trace_events_) note_event(*polled.value);
      auto* cards = std::get_if<backend_event::InstanceCards>(&*polled.value);
      if (!cards) continue;
      for (const auto& c : *cards->cards)
        if (c.key == key_ && done(c)) return;
    }
  }

  // The texts of the card's progress rows.
  std::string progress_text() {
    QQuickItem* rows = shown_item(progress_, QString::fromStdString("progress-" + key_));
    if (!rows) return {};
    std::vector<QQuickItem*> items;
    testing::collect_items(rows, items);
    QStringList texts;
    for (QQuickItem* item : items) {
      const QVariant t = item->property("text");
      if (item->isVisible() && t.typeId() == QMetaType::QString && !t.toString().isEmpty())
        texts << t.toString();
    }
    return texts.join(" | ").toStdString();
  }

  void note_event(const BackendEvent& e) {
    std::string what;
    if (auto* tasks = std::get_if<backend_event::InstanceTasks>(&e)) {
      if (tasks->instance_id != key_ || !tasks->tasks) return;
      for (const auto& t : *tasks->tasks)
        what += fmt::format("{} {}/{}{}; ", t.label ? *t.label : "", t.done, t.total,
                            t.finished ? " done" : "");
    } else if (std::get_if<backend_event::InstanceCards>(&e)) {
      what = "(cards)";
    } else {
      return;
    }
    events_seen_.push_back({Clock::now(), what});
  }

  // The records before and after the one at `gap_end`, times since `start`.
  static void print_around(Clock::time_point start,
                           const std::vector<std::pair<Clock::time_point, std::string>>& shots,
                           Clock::time_point gap_end) {
    for (size_t i = 0; i < shots.size(); ++i) {
      if (shots[i].first != gap_end) continue;
      for (size_t j = i >= 4 ? i - 4 : 0; j < std::min(shots.size(), i + 3); ++j)
        fmt::print("    +{:8.1f} ms {:.200}\n", ms_between(start, shots[j].first), shots[j].second);
    }
  }

  // Declared first, so the notifier's counts outlive it.
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t wakes_ = 0, seen_wakes_ = 0;
  testing::WindowLauncher launcher_;
  bool trace_events_ = false;
  std::vector<std::pair<Clock::time_point, std::string>> events_seen_;
  std::string key_;
  QString card_name_;
  QPointer<QQuickItem> card_;
  QPointer<QQuickItem> progress_;
};

void print_row(const char* name, const std::vector<double>& ours, const std::vector<double>& base,
               const char* unit, double scale) {
  fmt::print("| {} | {:.1f} / {:.1f} {} | {:.1f} / {:.1f} {} | {:.2f} |\n", name,
             minimum(ours) * scale, median(ours) * scale, unit, minimum(base) * scale,
             median(base) * scale, unit, median(ours) / median(base));
}

int run(int argc, char** argv) {
  const auto args = testing::read_bench_args("window_bench", argc, argv);
  const int rounds = args.rounds;
  const auto latency = args.latency;
  const auto& java = args.java;
  g_trace = args.trace;
  set_ui_language(UiLanguage::English);

  const auto built = Clock::now();
  testing::TestWorld world(args.options);
  fmt::print("world: {} asset objects, {:.1f} MB, built in {:.1f} s; {} ms added per request\n",
             args.options.vanilla_asset_sizes.size(), args.asset_bytes / 1e6,
             ms_between(built, Clock::now()) / 1e3, latency.count());
  fmt::print("platform {}; load average at the start: {}\n",
             QGuiApplication::platformName().toStdString(), load_average());

  std::vector<double> windowed, alone, gaps, download_gaps, busy, install_ratios;
  std::vector<std::string> gap_and_busy;  // per install, its longest gap and the busy within
  std::map<std::string, std::vector<double>> slow_steps;  // gaps over 100 ms, by step
  std::vector<double> clicks, first_clicks, versions, launches, click_ratios;
  auto window_session = [&](bool counted) {
    Session s(world, true);
    world.server().set_latency(latency);
    const WindowInstall w = s.install_in_window();
    world.server().set_latency(std::chrono::milliseconds(0));
    s.game_sleeps();
    std::vector<double> own_clicks, own_versions;
    for (int i = 0; i < kLaunches; ++i) {
      own_clicks.push_back(s.launch_in_window());
      own_versions.push_back(java_version_ms(java));
    }
    fmt::print(
        "  window: install {:.2f} s (CPU {:.2f} s, the window's thread {:.2f} s), {} frames, "
        "longest gap {:.1f} ms (ending {:.2f} s after the "
        "click; the window's thread busy at most {:.1f} ms within it), longest busy stretch "
        "{:.1f} ms; clicks to Running {:.1f} ms, java -version {:.1f} ms\n",
        w.ms / 1e3, w.cpu_s, w.window_cpu_s, w.frames, w.longest_frame_gap_ms, w.gap_at_ms / 1e3,
        w.busy_in_gap_ms, w.longest_busy_ms, fmt::join(own_clicks, " "),
        fmt::join(own_versions, " "));
    for (const auto& [step, gap] : w.gap_by_step)
      fmt::print("    longest gap after a frame showing \"{}\": {:.1f} ms\n", step, gap);
    if (!counted) return 0.0;
    for (const auto& [step, gap] : w.gap_by_step) {
      if (step == kDownloadStep)
        download_gaps.push_back(gap);
      else if (gap > 100)
        slow_steps[step].push_back(gap);
    }
    gaps.push_back(w.longest_frame_gap_ms);
    busy.push_back(w.longest_busy_ms);
    gap_and_busy.push_back(
        fmt::format("{:.1f} ({:.1f})", w.longest_frame_gap_ms, w.busy_in_gap_ms));
    first_clicks.push_back(own_clicks.front());
    for (int i = 0; i < kLaunches; ++i) {
      clicks.push_back(own_clicks[i]);
      versions.push_back(own_versions[i]);
      click_ratios.push_back(own_clicks[i] / own_versions[i]);
    }
    windowed.push_back(w.ms);
    return w.ms;
  };
  auto alone_session = [&](bool counted) {
    Session s(world, false);
    world.server().set_latency(latency);
    double cpu = 0;
    const double ms = s.install_alone(&cpu);
    world.server().set_latency(std::chrono::milliseconds(0));
    s.game_sleeps();
    std::vector<double> own;
    for (int i = 0; i < kLaunches; ++i) own.push_back(s.launch_alone());
    fmt::print("  no window: install {:.2f} s (CPU {:.2f} s); launches to Running {:.1f} ms\n",
               ms / 1e3, cpu, fmt::join(own, " "));
    if (!counted) return 0.0;
    launches.insert(launches.end(), own.begin(), own.end());
    alone.push_back(ms);
    return ms;
  };

  fmt::print("warm-up (not counted):\n");
  window_session(false);
  alone_session(false);
  for (int round = 0; round < rounds; ++round) {
    const bool window_first = round % 2 == 0;
    fmt::print("round {} ({} first), load {}:\n", round + 1, window_first ? "window" : "no window",
               load_average());
    double w = 0, a = 0;
    if (window_first) {
      w = window_session(true);
      a = alone_session(true);
    } else {
      a = alone_session(true);
      w = window_session(true);
    }
    install_ratios.push_back(w / a);
  }

  fmt::print(
      "\n| figure | ours min / median | baseline min / median | ratio of medians |\n"
      "|---|---|---|---:|\n");
  print_row("install, window open vs no window", windowed, alone, "s", 1e-3);
  print_row("click on play to Running shown vs java -version", clicks, versions, "ms", 1);
  print_row("the same, first click of a session", first_clicks, versions, "ms", 1);
  print_row("launch with no window vs java -version", launches, versions, "ms", 1);
  fmt::print(
      "\ninstall with the window / without, paired: median {:.3f} (rounds {:.3f} to {:.3f}); "
      "longest frame gap per install: median {:.1f} ms, worst {:.1f} ms; longest busy stretch "
      "of the window's thread (a 1 ms timer's lateness): median {:.1f} ms, worst {:.1f} ms\n",
      median(install_ratios), minimum(install_ratios), maximum(install_ratios), median(gaps),
      maximum(gaps), median(busy), maximum(busy));
  fmt::print(
      "longest frame gap of each install, ms (in brackets the window's thread's longest busy "
      "stretch within it): {}\n",
      fmt::join(gap_and_busy, ", "));
  fmt::print(
      "longest frame gap while the rows showed the downloads: median {:.1f} ms, worst {:.1f} ms\n",
      median(download_gaps), maximum(download_gaps));
  for (const auto& [step, list] : slow_steps)
    fmt::print("gaps over 100 ms after a frame showing \"{}\": {} of {} installs, {:.1f} ms\n",
               step, list.size(), windowed.size(), fmt::join(list, " "));
  fmt::print(
      "clicks on play to Running shown: {} clicks, median {:.1f} ms, 90th percentile {:.1f} ms, "
      "maximum {:.1f} ms\n",
      clicks.size(), median(clicks), percentile(clicks, 0.9), maximum(clicks));
  fmt::print(
      "goals: install with the window <= 1.05 x without: {:.3f}; longest frame gap < 100 ms: "
      "{:.1f} ms (worst); every click to Running < 150 ms: {:.1f} ms (the maximum of {}), "
      "<= 1.5 x java -version: {:.2f} (medians; paired {:.2f})\n",
      median(install_ratios), maximum(gaps), maximum(clicks), clicks.size(),
      median(clicks) / median(versions), median(click_ratios));
  fmt::print("load average at the end: {}\n", load_average());
  return 0;
}

}  // namespace
}  // namespace korvel

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A frame as soon as one is asked for: without this the platform waits
  // 5 ms before each, which would be measured as the window's.
  if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
  qputenv("LC_ALL", "en_US.UTF-8");
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);
  return korvel::run(argc, argv);
}
