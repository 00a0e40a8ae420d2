// The task list: what each change publishes, under the progress throttle,
// on a clock the test moves by hand; and snapshots from several threads.

#include "backend/tasks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// Used to bring a counter next to its upper limit in the saturation case.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Drains every snapshot sent so far.
std::vector<TaskSnapshot> received(JobReceiver& rx) {
  std::vector<TaskSnapshot> out;
  for (;;) {
    auto p = rx.try_receive();
    // No value means that nothing is waiting, which ends the drain without blocking.
    if (!p.value) return out;
    auto* tasks = std::get_if<job_event::InstanceTasks>(&*p.value);
    EXPECT_NE(tasks, nullptr);
    // An event of another type fails the test but is skipped, so the rest of the channel is still
    // drained.
    if (!tasks) continue;
    EXPECT_EQ(tasks->key, "key");
    out.push_back(tasks->tasks);
  }
}

// One value for each change a handle or the reporter can make to the list.
enum class Op { Start, Label, Total, Add, Sub, Finish };

// One call and what it must send. The instants are absolute readings, not gaps between steps, so a
// case can also move the clock backwards.
struct Step {
  std::chrono::nanoseconds at;  // clock reading during the call
  Op op;
  uint64_t id = 0;   // the handle's entry id (Start: ignored)
  uint64_t arg = 0;  // amount or total
  bool publishes = false;
};

struct Expected {
  uint64_t done, total;
  bool finished;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  // Entry 0 at the end, in the list and (when the last step published) in
  // the last snapshot received.
  Expected last;
};

// Runs each case on a fresh list and checks after every step whether exactly one snapshot or none
// was sent. The interval is inclusive: 32999999 ns after the last publication an add stays silent,
// at 33 ms it publishes, and that snapshot carries the whole sum, 5 + 7 + 1 = 13.
TEST(TaskListTest, EachChangePublishesPerTheThrottle) {
  // In the third case the start at 50 ms restarts the interval: the step at 80 ms is only 30 ms
  // later and stays silent, the one at 83 ms is due. `done` goes 1, 0, 4, 5. In the saturation
  // cases kMax - 1 plus 5 stops at kMax, and 3 minus 5 stops at 0.
  const std::vector<Case> cases = {
      {"starts, relabels, totals and finishes publish even within 33 ms",
       {{0ms, Op::Start, 0, 0, true},
        {1ms, Op::Start, 0, 0, true},
        {2ms, Op::Label, 0, 0, true},
        {3ms, Op::Total, 0, 10, true},
        {4ms, Op::Finish, 0, 0, true}},
       {0, 10, true}},
      {"two adds within 33 ms publish nothing; their sum shows in the next snapshot",
       {{0ms, Op::Start, 0, 0, true},
        {10ms, Op::Add, 0, 5, false},
        {32999999ns, Op::Add, 0, 7, false},
        {33ms, Op::Add, 0, 1, true}},
       {13, 0, false}},
      {"the throttle counts from the last publication of any kind",
       {{0ms, Op::Start, 0, 0, true},
        {40ms, Op::Add, 0, 1, true},
        {50ms, Op::Start, 0, 0, true},
        {80ms, Op::Sub, 0, 1, false},
        {83ms, Op::Add, 0, 4, true},
        {2s, Op::Add, 0, 1, true}},
       {5, 0, false}},
      {"a clock reading before the last publication publishes nothing",
       {{50ms, Op::Start, 0, 0, true}, {10ms, Op::Add, 0, 3, false}, {90ms, Op::Add, 0, 1, true}},
       {4, 0, false}},
      {"a total resets done and clears finished",
       {{0ms, Op::Start, 0, 0, true},
        {40ms, Op::Add, 0, 40, true},
        {41ms, Op::Finish, 0, 0, true},
        {42ms, Op::Total, 0, 100, true}},
       {0, 100, false}},
      {"finish raises a total below done",
       {{0ms, Op::Start, 0, 0, true},
        {1ms, Op::Total, 0, 100, true},
        {40ms, Op::Add, 0, 120, true},
        {41ms, Op::Finish, 0, 0, true}},
       {120, 120, true}},
      {"finish keeps a total above done",
       {{0ms, Op::Start, 0, 0, true},
        {1ms, Op::Total, 0, 100, true},
        {40ms, Op::Add, 0, 50, true},
        {41ms, Op::Finish, 0, 0, true}},
       {50, 100, true}},
      {"finish leaves a total of 0",
       {{0ms, Op::Start, 0, 0, true}, {40ms, Op::Add, 0, 5, true}, {41ms, Op::Finish, 0, 0, true}},
       {5, 0, true}},
      {"adding saturates at the largest value",
       {{0ms, Op::Start, 0, 0, true},
        {40ms, Op::Add, 0, kMax - 1, true},
        {80ms, Op::Add, 0, 5, true}},
       {kMax, 0, false}},
      {"subtracting saturates at 0",
       {{0ms, Op::Start, 0, 0, true}, {40ms, Op::Add, 0, 3, true}, {80ms, Op::Sub, 0, 5, true}},
       {0, 0, false}},
      {"an unknown id changes and sends nothing",
       {{0ms, Op::Start, 0, 0, true},
        {100ms, Op::Label, 1, 0, false},
        {200ms, Op::Total, 1, 9, false},
        {300ms, Op::Add, 1, 9, false},
        {400ms, Op::Sub, 1, 9, false},
        {500ms, Op::Finish, 1, 0, false}},
       {0, 0, false}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = make_channel<JobEvent>();
    // The reporter's clock reads this variable by reference, so it is declared first and outlives
    // the reporter.
    Clock::time_point now{};
    TaskReporter reporter("key", tx, [&now] { return now; });
    std::vector<TaskHandle> handles;
    TaskSnapshot last_sent;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(i);
      now = Clock::time_point(s.at);
      // The handle is built from the step's id instead of taken from `handles`, so a case can name
      // an entry that was never started, such as id 1 in a list that holds only entry 0.
      TaskHandle h(reporter.list(), "key", s.id);
      switch (s.op) {
        case Op::Start:
          handles.push_back(reporter.start_task(TaskKind::CheckingInstallFiles, false, "Label"));
          // Ids count up from 0 in the order of the starts, which lets the steps name entries by
          // number.
          EXPECT_EQ(handles.back().entry_id(), handles.size() - 1);
          break;
        case Op::Label: h.set_label_str("Other"); break;
        case Op::Total: h.set_total(s.arg); break;
        case Op::Add: h.add_progress(s.arg); break;
        case Op::Sub: h.sub_progress(s.arg); break;
        case Op::Finish: h.finish(); break;
      }
      // Draining after every step ties each snapshot to the step that caused it.
      auto sent = received(rx);
      // A wrong count leaves the whole test, since the lines below index into `sent`; the later
      // cases then do not run.
      ASSERT_EQ(sent.size(), s.publishes ? 1u : 0u);
      // Cleared by a silent step, so that an older snapshot is not compared with the final state.
      last_sent = s.publishes ? sent[0] : nullptr;
      if (s.publishes) {
        // A snapshot holds the whole list, not just the entry that changed.
        EXPECT_EQ(sent[0]->size(), handles.size());
      }
      if (s.publishes && s.op == Op::Label) {
        EXPECT_EQ(*(*sent[0])[0].label, "Other");
      }
    }
    // What was not published is still in the list.
    auto list = reporter.list()->snapshot();
    // The list is checked in every case, the last snapshot only where the final step published;
    // both must show the same entry 0.
    std::vector<const TaskEntry*> ends{&(*list)[0]};
    if (last_sent) ends.push_back(&(*last_sent)[0]);
    for (const TaskEntry* e : ends) {
      EXPECT_EQ(e->done, c.last.done);
      EXPECT_EQ(e->total, c.last.total);
      EXPECT_EQ(e->finished, c.last.finished);
    }
  }
}

// Runs on the real clock: the starts and the relabel publish at once however close together they
// come, so the count of three does not depend on timing.
TEST(TaskListTest, SnapshotsShowEntriesInOrderAndShareLabels) {
  auto [tx, rx] = make_channel<JobEvent>();
  TaskReporter reporter("key", tx);
  auto check = reporter.start_task(TaskKind::CheckingInstallFiles, false, "Preparing to install");
  auto java = reporter.start_task(TaskKind::CheckingJava, true, "Checking Java");
  check.set_label(std::string("Checking install files"));
  auto sent = received(rx);
  ASSERT_EQ(sent.size(), 3u);
  const auto& last = *sent.back();
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(*last[0].label, "Checking install files");
  EXPECT_EQ(last[0].kind, TaskKind::CheckingInstallFiles);
  EXPECT_FALSE(last[0].byte_progress);
  EXPECT_EQ(last[1].id, 1u);
  EXPECT_EQ(*last[1].label, "Checking Java");
  EXPECT_TRUE(last[1].byte_progress);
  // A snapshot copies entries, not their texts; earlier snapshots keep theirs.
  EXPECT_EQ(last[1].label.get(), (*sent[1])[1].label.get());
  // Relabelling gives the entry a new text and leaves the old one unchanged, so a receiver can go
  // on reading a snapshot it already holds.
  EXPECT_EQ(*(*sent[1])[0].label, "Preparing to install");
  java.finish();
  // A finished entry stays in the list.
  EXPECT_EQ(reporter.list()->snapshot()->size(), 2u);
}

TEST(TaskListTest, SnapshotsCarryTheOperationId) {
  auto [tx, rx] = make_channel<JobEvent>();
  TaskReporter reporter("key", 42, tx);
  reporter.start_task(TaskKind::CheckingJava, true, "Checking Java").set_total(10);
  // The start and the total publish one snapshot each, and both must carry the id.
  for (int i = 0; i < 2; ++i) {
    auto p = rx.try_receive();
    ASSERT_TRUE(p.value);
    auto* tasks = std::get_if<job_event::InstanceTasks>(&*p.value);
    ASSERT_NE(tasks, nullptr);
    EXPECT_EQ(tasks->op, 42u);
  }
}

TEST(TaskListTest, AClosedChannelDropsSnapshotsButTheListStillChanges) {
  auto [tx, rx] = make_channel<JobEvent>();
  Clock::time_point now{};
  TaskReporter reporter("key", tx, [&now] { return now; });
  // Closed before the first change, so every publication below meets a closed channel.
  rx.close();
  auto h = reporter.start_task(TaskKind::ExtractingNatives, false, "Extracting native libraries");
  h.set_total(4);
  // Moves past the throttle interval, so that the add also tries to publish instead of being held
  // back.
  now += 1s;
  h.add_progress(3);
  h.finish();
  auto list = reporter.list()->snapshot();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].done, 3u);
  // Finishing at 3 of 4 leaves the total alone; it is only ever raised to `done`, not lowered.
  EXPECT_EQ((*list)[0].total, 4u);
  EXPECT_TRUE((*list)[0].finished);
}

TEST(TaskListTest, EightThreadsAddingAtOnceNeverShowProgressGoingBack) {
  auto [tx, rx] = make_channel<JobEvent>();
  TaskReporter reporter("key", tx);
  constexpr int kThreads = 8;
  constexpr uint64_t kSteps = 20000;
  std::vector<TaskHandle> handles;
  for (int i = 0; i < kThreads; ++i) {
    handles.push_back(reporter.start_task(TaskKind::DownloadingInstallFiles, true, "Downloading"));
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread gets its own copy of the handle and counts into its own entry, but any of them
    // may publish the whole list, the other entries included.
    threads.emplace_back([h = handles[i]] {
      for (uint64_t n = 0; n < kSteps; ++n) h.add_progress(1);
      h.finish();
    });
  }
  for (auto& t : threads) t.join();

  // Read only after the joins; the channel has kept the snapshots in the order they were sent.
  auto sent = received(rx);
  // Eight starts and eight finishes at least.
  ASSERT_GE(sent.size(), 2u * kThreads);
  // The highest `done` seen so far for each entry, indexed by id. A later snapshot with a smaller
  // value would mean that snapshots left out of order.
  std::vector<uint64_t> seen(kThreads, 0);
  for (const auto& snap : sent) {
    for (const auto& e : *snap) {
      ASSERT_LT(e.id, seen.size());
      EXPECT_GE(e.done, seen[e.id]) << "entry " << e.id;
      seen[e.id] = e.done;
    }
  }
  // Every thread finishes its entry after its last add, so the final snapshot comes from the last
  // finish and must show all entries complete.
  for (const auto& e : *sent.back()) {
    EXPECT_EQ(e.done, kSteps);
    EXPECT_TRUE(e.finished);
  }
}

// Entries started on several threads while others count into the entries
// already there: every count lands on its own entry, past the first few
// entries too.
TEST(TaskListTest, EntriesStartedWhileOthersCountKeepEveryCount) {
  auto [tx, rx] = make_channel<JobEvent>();
  TaskReporter reporter("key", tx);
  constexpr int kThreads = 4;
  // Four threads with 60 entries each make 240, which fills the list's first four counter blocks:
  // 16 + 32 + 64 + 128.
  constexpr uint64_t kPerThread = 60;
  // Sized before the threads start and not resized after, so the reference each thread holds to
  // its own element stays valid and needs no lock.
  std::vector<std::vector<std::pair<TaskHandle, uint64_t>>> made(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&reporter, &mine = made[i]] {
      for (uint64_t n = 0; n < kPerThread; ++n) {
        auto h = reporter.start_task(TaskKind::DownloadingInstallFiles, true, "Downloading");
        // Adds n + 2 and takes 1 back, so the entry stands at n + 1, the value recorded below.
        h.add_progress(n + 2);
        h.sub_progress(1);
        // The entries started before, on this thread, count on meanwhile.
        for (auto& [earlier, expected] : mine) {
          earlier.add_progress(1);
          ++expected;
        }
        // Recorded after the loop over the earlier entries, so an entry gets its first extra add
        // in the next round. The first one starts at 1 and gets 59 more, ending at 60.
        mine.emplace_back(h, n + 1);
      }
    });
  }
  for (auto& t : threads) t.join();

  auto list = reporter.list()->snapshot();
  ASSERT_EQ(list->size(), kThreads * kPerThread);
  for (const auto& mine : made) {
    for (const auto& [h, expected] : mine) {
      // Ids depend on how the threads interleave, so each entry is looked up by the id its handle
      // holds.
      EXPECT_EQ((*list)[h.entry_id()].done, expected) << "entry " << h.entry_id();
    }
  }
  (void)received(rx);
}

}  // namespace
}  // namespace korvel
