#include "backend/tasks.hpp"

#include <limits>
#include <utility>

namespace korvel {

TaskList::TaskList(std::string key, OpId op, JobSender jobs, MonotonicClock clock)
    : key_(std::move(key)), op_(op), jobs_(std::move(jobs)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

TaskSnapshot TaskList::snapshot() const {
  std::lock_guard lock(mutex_);
  return std::make_shared<const std::vector<TaskEntry>>(entries_);
}

uint64_t TaskList::start(TaskKind kind, bool byte_progress, std::string label) {
  auto text = std::make_shared<const std::string>(std::move(label));
  std::lock_guard lock(mutex_);
  uint64_t id = next_id_++;
  entries_.push_back(TaskEntry{.label = std::move(text),
                               .id = id,
                               .done = 0,
                               .total = 0,
                               .kind = kind,
                               .byte_progress = byte_progress,
                               .finished = false});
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

void TaskList::set_total(uint64_t entry_id, uint64_t total) {
  std::lock_guard lock(mutex_);
  TaskEntry* e = find(entry_id);
  if (!e) return;
  e->total = total;
  e->done = 0;
  e->finished = false;
  publish();
}

// Progress steps read the clock before they lock, which keeps the lock short
// in hot loops; a reading older than a publication made meanwhile only
// means this step does not publish.
void TaskList::add_progress(uint64_t entry_id, uint64_t amount) {
  auto now = clock_();
  std::lock_guard lock(mutex_);
  TaskEntry* e = find(entry_id);
  if (!e) return;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  e->done = e->done > kMax - amount ? kMax : e->done + amount;
  publish_throttled(now);
}

void TaskList::sub_progress(uint64_t entry_id, uint64_t amount) {
  auto now = clock_();
  std::lock_guard lock(mutex_);
  TaskEntry* e = find(entry_id);
  if (!e) return;
  e->done = e->done < amount ? 0 : e->done - amount;
  publish_throttled(now);
}

void TaskList::finish(uint64_t entry_id) {
  std::lock_guard lock(mutex_);
  TaskEntry* e = find(entry_id);
  if (!e) return;
  if (e->total != 0 && e->total < e->done) e->total = e->done;
  e->finished = true;
  publish();
}

TaskEntry* TaskList::find(uint64_t entry_id) {
  // Ids count up from 0 and entries never leave, so an id is its index.
  return entry_id < entries_.size() ? &entries_[entry_id] : nullptr;
}

void TaskList::publish_throttled(std::chrono::steady_clock::time_point now) {
  if (last_published_) {
    // A clock that went backwards cannot tell how long it has been.
    if (now < *last_published_ || now - *last_published_ < kTaskPublishInterval) return;
  }
  publish_at(now);
}

void TaskList::publish() { publish_at(clock_()); }

void TaskList::publish_at(std::chrono::steady_clock::time_point now) {
  last_published_ = now;
  auto tasks = std::make_shared<const std::vector<TaskEntry>>(entries_);
  // A closed channel means the loop is gone; the list still keeps the change.
  jobs_.send(JobEvent{job_event::InstanceTasks{key_, std::move(tasks), op_}});
}

TaskHandle TaskReporter::start_task(TaskKind kind, bool byte_progress, std::string label) const {
  uint64_t id = list_->start(kind, byte_progress, std::move(label));
  return TaskHandle(list_, list_->key(), id);
}

}  // namespace korvel
