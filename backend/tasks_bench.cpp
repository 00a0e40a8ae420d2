// Progress from many threads into one task list while the loop drains its
// snapshots, beside the same additions on a plain mutex-guarded counter,
// measured in the same run. Both run beside the same receiver, which polls
// its channel without sleeping, so both share the processors with it.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "backend/tasks.hpp"

namespace korvel {
namespace {

using Clock = std::chrono::steady_clock;
// The checks rest on kAdds dividing evenly by both counts: each thread makes 125000 adds and each
// task ends at 250000. Change one of the three only with that in mind.
constexpr int kThreads = 8;
constexpr int kTasks = 4;
constexpr uint64_t kAdds = 1'000'000;

// `allowed` is the upper bound for `snapshots`; it is fractional because part of it comes from the
// elapsed time.
struct Run {
  double ms = 0;
  size_t snapshots = 0;
  bool exact = false;
  double allowed = 0;
};

// Takes every snapshot from `rx` until stopped.
class Receiver {
 public:
  explicit Receiver(JobReceiver rx)
      : rx_(std::move(rx)), thread_([this] {
          for (;;) {
            auto p = rx_.try_receive();
            if (p.value) {
              ++snapshots_;
              last_ = std::get<job_event::InstanceTasks>(*p.value).tasks;
            } else if (done_) {
              return;
            } else {
              std::this_thread::yield();
            }
          }
        }) {}
  // Takes what is left and ends.
  void stop() {
    // Call this exactly once before the receiver goes away: destroying a thread that was not
    // joined ends the program, and joining it twice throws.
    done_ = true;
    thread_.join();
  }
  // The count and the last snapshot are plain members written by the thread, so read them only
  // after stop(), whose join makes the writes visible here.
  size_t snapshots() const { return snapshots_; }
  const TaskSnapshot& last() const { return last_; }

 private:
  JobReceiver rx_;
  std::atomic<bool> done_{false};
  size_t snapshots_ = 0;
  TaskSnapshot last_;
  // Declared last so that the channel, the flag and the results are initialized before the thread
  // that uses them starts.
  std::thread thread_;
};

Run task_list_run() {
  auto [tx, rx] = make_channel<JobEvent>();
  TaskReporter reporter("bench", 1, tx);
  std::vector<TaskHandle> handles;
  for (int t = 0; t < kTasks; ++t) {
    handles.push_back(reporter.start_task(TaskKind::DownloadingInstallFiles, true, "Downloading"));
  }
  Receiver drain(std::move(rx));
  auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < kThreads; ++w) {
    workers.emplace_back([&, w] {
      // Worker w counts into task w % 4, so workers 0 and 4 contend for the same counter.
      const TaskHandle& h = handles[w % kTasks];
      for (uint64_t i = 0; i < kAdds / kThreads; ++i) h.add_progress(1);
    });
  }
  for (auto& t : workers) t.join();
  // The time covers creating and joining the workers, as in the baseline, but not the finishes
  // below.
  auto elapsed = Clock::now() - start;
  for (auto& h : handles) h.finish();
  drain.stop();
  Run r;
  r.ms = std::chrono::duration<double, std::milli>(elapsed).count();
  r.snapshots = drain.snapshots();
  const TaskSnapshot& last = drain.last();
  r.exact = last && last->size() == kTasks;
  // The sums are read from the list itself, so they do not depend on which snapshot the receiver
  // took last.
  for (const auto& e : *reporter.list()->snapshot()) {
    r.exact = r.exact && e.done == kAdds / kTasks && e.finished;
  }
  // One per started 33 ms window, plus the four starts and four finishes.
  r.allowed = r.ms / 33.0 + 1 + 2 * kTasks;
  return r;
}

// The baseline: the same adds, but each one takes a single mutex shared by all counters. Nothing
// is sent on the channel; its receiver is there only for the load of its polling.
double mutex_counter_ms() {
  auto [tx, rx] = make_channel<JobEvent>();
  Receiver drain(std::move(rx));
  std::mutex mutex;
  std::array<uint64_t, kTasks> counters{};
  auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < kThreads; ++w) {
    workers.emplace_back([&, w] {
      for (uint64_t i = 0; i < kAdds / kThreads; ++i) {
        std::lock_guard lock(mutex);
        ++counters[w % kTasks];
      }
    });
  }
  for (auto& t : workers) t.join();
  auto ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  drain.stop();
  for (auto c : counters) {
    // A wrong baseline sum is only printed; it does not change the exit status.
    if (c != kAdds / kTasks) std::printf("baseline counter off: %llu\n", (unsigned long long)c);
  }
  return ms;
}

}  // namespace
}  // namespace korvel

int main(int argc, char** argv) {
  using namespace korvel;
  int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  std::vector<double> list_ms, base_ms;
  size_t max_snapshots = 0;
  bool exact = true, within = true;
  for (int i = 0; i < runs; ++i) {
    // The two kinds of run alternate, so a slow change in the machine's load touches both medians.
    base_ms.push_back(mutex_counter_ms());
    auto r = task_list_run();
    list_ms.push_back(r.ms);
    max_snapshots = std::max(max_snapshots, r.snapshots);
    exact = exact && r.exact;
    // A run of 100 ms allows 100 / 33 + 1 + 8, about 12.03: 12 snapshots pass and 13 do not.
    within = within && r.snapshots <= r.allowed;
  }
  std::sort(list_ms.begin(), list_ms.end());
  std::sort(base_ms.begin(), base_ms.end());
  // The middle of the sorted times: index 3 of seven. An even count takes the upper of the two
  // middle values.
  double list = list_ms[runs / 2], base = base_ms[runs / 2];
  std::printf("task list: %llu add_progress from %d threads on %d tasks, %d runs\n",
              (unsigned long long)kAdds, kThreads, kTasks, runs);
  std::printf("  task list: median %.2f ms (min %.2f, max %.2f)\n", list, list_ms.front(),
              list_ms.back());
  std::printf("  baseline, mutex-guarded counters: median %.2f ms (min %.2f, max %.2f)\n", base,
              base_ms.front(), base_ms.back());
  std::printf(
      "  ratio %.2f (goal <= 4); sums exact: %s; snapshots at most %zu, within one per "
      "33 ms plus starts and finishes: %s\n",
      list / base, exact ? "yes" : "NO", max_snapshots, within ? "yes" : "NO");
  // The ratio is only reported; wrong sums or too many snapshots are what fail the run.
  return exact && within ? 0 : 1;
}
