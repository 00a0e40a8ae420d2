/*
 * Keeps the task list of one operation and sends copies of it to the job channel. The mutex guards
 * the entries, while the done counters live in separate blocks that never move, so progress can be
 * counted without the lock. Starting, relabelling, resizing or finishing a task publishes at once;
 * progress steps publish only when kTaskPublishInterval has passed since the last publication. A
 * task has to be started before its id counts for anything: calls with an unknown id are ignored.
 */
#include "backend/tasks.hpp"

#include <bit>
#include <limits>
#include <utility>

namespace korvel {

namespace {

using Ticks = std::chrono::steady_clock::rep;

Ticks ticks_of(std::chrono::steady_clock::time_point t) { return t.time_since_epoch().count(); }

std::chrono::steady_clock::time_point time_of(Ticks ticks) {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

// The block of an id and its place there, block b holding `first` << b ids.
std::pair<size_t, uint64_t> block_place(uint64_t entry_id, uint64_t first) {
  // Adding `first` makes the highest set bit tell the block, which needs `first` to be a power of
  // two. With `first` 4, ids 0 to 3 lie in block 0 and ids 4 to 11 in block 1: id 5 gives n = 9,
  // bit widths 4 and 3, so block 1 and place 9 - 8 = 1.
  uint64_t n = entry_id + first;
  size_t block = static_cast<size_t>(std::bit_width(n) - std::bit_width(first));
  return {block, n - (first << block)};
}

}  // namespace

TaskList::TaskList(std::string key, OpId op, JobSender jobs, MonotonicClock clock)
    : key_(std::move(key)), op_(op), jobs_(std::move(jobs)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

TaskList::~TaskList() {
  // Blocks are freed only here, so a counter reference stays good as long as the list lives.
  // Deleting a null block does nothing.
  for (auto& b : blocks_) delete[] b.load();
}

// The id must belong to a started task, as the block of a later id may not be allocated yet.
TaskList::Done& TaskList::done_of(uint64_t entry_id) const {
  auto [block, place] = block_place(entry_id, kFirstBlock);
  return blocks_[block].load(std::memory_order_acquire)[place];
}

std::shared_ptr<const std::vector<TaskEntry>> TaskList::copy_entries() const {
  // Call with the mutex held. The entries themselves keep `done` at 0; the real count is filled in
  // from the counters, which may move on during the copy.
  auto out = std::make_shared<std::vector<TaskEntry>>(entries_);
  for (auto& e : *out) e.done = done_of(e.id).value.load(std::memory_order_relaxed);
  return out;
}

TaskSnapshot TaskList::snapshot() const {
  std::lock_guard lock(mutex_);
  return copy_entries();
}

uint64_t TaskList::start(TaskKind kind, bool byte_progress, std::string label) {
  auto text = std::make_shared<const std::string>(std::move(label));
  std::lock_guard lock(mutex_);
  // Entries are never removed: an entry's id is its place.
  const uint64_t id = entries_.size();
  auto [block, place] = block_place(id, kFirstBlock);
  // Place 0 is the first id of a block, so each block is allocated exactly when its first task
  // starts.
  if (place == 0) blocks_[block].store(new Done[kFirstBlock << block], std::memory_order_release);
  entries_.push_back(TaskEntry{.label = std::move(text),
                               .id = id,
                               .done = 0,
                               .total = 0,
                               .kind = kind,
                               .byte_progress = byte_progress,
                               .finished = false});
  // Comes after the block is stored. A progress step that reads this value with acquire also sees
  // the block, so it can use the counter without the lock.
  started_.store(id + 1, std::memory_order_release);
  publish();
  return id;
}

void TaskList::set_label(uint64_t entry_id, std::string label) {
  auto text = std::make_shared<const std::string>(std::move(label));
  std::lock_guard lock(mutex_);
  TaskEntry* e = find(entry_id);
  if (!e) return;
  e->label = std::move(text);
  publish();
}

// Also restarts the task: the count returns to 0 and a finished entry is open again. Progress
// added before this call is lost.
void TaskList::set_total(uint64_t entry_id, uint64_t total) {
  std::lock_guard lock(mutex_);
  TaskEntry* e = find(entry_id);
  if (!e) return;
  e->total = total;
  done_of(entry_id).value.store(0, std::memory_order_relaxed);
  e->finished = false;
  publish();
}

// Progress steps read the clock first and take the lock only to publish; a
// reading older than a publication made meanwhile only means this step
// does not publish. The counters saturate at both ends.
void TaskList::add_progress(uint64_t entry_id, uint64_t amount) {
  auto now = clock_();
  // Checks against started_ and not entries_, whose size and storage may change under another
  // thread's lock.
  if (entry_id >= started_.load(std::memory_order_acquire)) return;
  auto& done = done_of(entry_id).value;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t seen = done.load(std::memory_order_relaxed);
  // Comparing with kMax - amount avoids the overflow that seen + amount could cause: for amount
  // 10, a count above kMax - 10 becomes kMax. A failed exchange reloads `seen`, so the sum is
  // worked out anew.
  while (!done.compare_exchange_weak(seen, seen > kMax - amount ? kMax : seen + amount,
                                     std::memory_order_relaxed)) {
  }
  progress_stepped(now);
}

void TaskList::sub_progress(uint64_t entry_id, uint64_t amount) {
  auto now = clock_();
  if (entry_id >= started_.load(std::memory_order_acquire)) return;
  auto& done = done_of(entry_id).value;
  uint64_t seen = done.load(std::memory_order_relaxed);
  // Taking 5 from a count of 3 gives 0 and does not wrap around.
  while (!done.compare_exchange_weak(seen, seen < amount ? 0 : seen - amount,
                                     std::memory_order_relaxed)) {
  }
  progress_stepped(now);
}

void TaskList::progress_stepped(std::chrono::steady_clock::time_point now) {
  // The test without the lock keeps most frequent steps cheap. publish_throttled repeats it under
  // the lock, so of two threads that both found a publication due, the second sees the first one's
  // time and stays quiet.
  if (!publish_due(now)) return;
  std::lock_guard lock(mutex_);
  publish_throttled(now);
}

void TaskList::finish(uint64_t entry_id) {
  std::lock_guard lock(mutex_);
  TaskEntry* e = find(entry_id);
  if (!e) return;
  uint64_t done = done_of(entry_id).value.load(std::memory_order_relaxed);
  // Raises a total that progress has overrun: 120 done of 100 becomes 120 of 120. A total of 0
  // stays 0, and a count below the total is left as it is.
  if (e->total != 0 && e->total < done) e->total = done;
  e->finished = true;
  publish();
}

TaskEntry* TaskList::find(uint64_t entry_id) {
  // Ids count up from 0 and entries never leave, so an id is its index.
  return entry_id < entries_.size() ? &entries_[entry_id] : nullptr;
}

bool TaskList::publish_due(std::chrono::steady_clock::time_point now) const {
  Ticks last = last_published_.load(std::memory_order_relaxed);
  if (last == kNever) return true;
  // A clock that went backwards cannot tell how long it has been.
  return ticks_of(now) >= last && now - time_of(last) >= kTaskPublishInterval;
}

void TaskList::publish_throttled(std::chrono::steady_clock::time_point now) {
  if (publish_due(now)) publish_at(now);
}

// Ignores the interval but restarts it, so a progress step right afterwards does not publish.
// Needs the mutex, as publish_at does.
void TaskList::publish() { publish_at(clock_()); }

void TaskList::publish_at(std::chrono::steady_clock::time_point now) {
  // Callers hold the mutex through the copy and the send, so snapshots enter the channel in the
  // order in which they were taken.
  last_published_.store(ticks_of(now), std::memory_order_relaxed);
  std::shared_ptr<const std::vector<TaskEntry>> tasks = copy_entries();
  // A closed channel means the loop is gone; the list still keeps the change.
  jobs_.send(JobEvent{job_event::InstanceTasks{key_, std::move(tasks), op_}});
}

TaskHandle TaskReporter::start_task(TaskKind kind, bool byte_progress, std::string label) const {
  uint64_t id = list_->start(kind, byte_progress, std::move(label));
  return TaskHandle(list_, list_->key(), id);
}

}  // namespace korvel
