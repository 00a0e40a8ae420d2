#pragma once
// The task list of one instance operation: its stages with their labels and
// progress. Every change is published to the command loop as a snapshot of
// the whole list, built and sent under the list's lock so that snapshots
// leave in the order of the changes; progress steps publish at most once per
// 33 ms per list, everything else at once. A progress step that publishes
// nothing takes no lock: transfers on several threads count into one list.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "backend/job_event.hpp"
#include "bridge/task_entry.hpp"
#include "utils/task_handle.hpp"

namespace korvel {

// A monotonic clock; tests hand in their own.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Progress steps closer together than this publish nothing.
inline constexpr std::chrono::milliseconds kTaskPublishInterval{33};

class TaskList final : public TaskSink {
 public:
  // An empty list publishing under `key` and the operation id `op` on `jobs`.
  TaskList(std::string key, OpId op, JobSender jobs, MonotonicClock clock = {});
  ~TaskList() override;
  TaskList(const TaskList&) = delete;
  TaskList& operator=(const TaskList&) = delete;
  // The same for a job that belongs to no recorded operation.
  TaskList(std::string key, JobSender jobs, MonotonicClock clock = {})
      : TaskList(std::move(key), 0, std::move(jobs), std::move(clock)) {}

  // The entries in list order.
  TaskSnapshot snapshot() const;

  const std::string& key() const { return key_; }
  OpId op() const { return op_; }

  // Appends an entry (done 0, total 0, not finished) and publishes; result
  // its id.
  uint64_t start(TaskKind kind, bool byte_progress, std::string label);

  // An id that is not in the list changes and publishes nothing.
  void set_label(uint64_t entry_id, std::string label) override;
  void set_total(uint64_t entry_id, uint64_t total) override;
  void add_progress(uint64_t entry_id, uint64_t amount) override;
  void sub_progress(uint64_t entry_id, uint64_t amount) override;
  void finish(uint64_t entry_id) override;

 private:
  // An entry's progress, on a cache line of its own.
  struct alignas(64) Done {
    std::atomic<uint64_t> value{0};
  };
  // The counters live in blocks that never move, block b holding
  // kFirstBlock << b of them, so a step finds its counter without the lock.
  static constexpr uint64_t kFirstBlock = 16;
  static constexpr size_t kBlocks = 40;

  TaskEntry* find(uint64_t entry_id);
  // The counter of an entry that exists.
  Done& done_of(uint64_t entry_id) const;
  std::shared_ptr<const std::vector<TaskEntry>> copy_entries() const;
  void publish();
  void publish_at(std::chrono::steady_clock::time_point now);
  // Whether the throttle lets a publication at `now` through.
  bool publish_due(std::chrono::steady_clock::time_point now) const;
  void publish_throttled(std::chrono::steady_clock::time_point now);
  // Publishes if the throttle allows, taking the lock only then.
  void progress_stepped(std::chrono::steady_clock::time_point now);

  std::string key_;
  OpId op_ = 0;
  JobSender jobs_;
  MonotonicClock clock_;

  mutable std::mutex mutex_;
  // Under the lock; their `done` is kept in the counters.
  std::vector<TaskEntry> entries_;
  // The instant of the last publication (steady clock ticks), read without
  // the lock; kNever before the first.
  static constexpr std::chrono::steady_clock::rep kNever =
      std::numeric_limits<std::chrono::steady_clock::rep>::min();
  std::atomic<std::chrono::steady_clock::rep> last_published_{kNever};
  // Entries whose counter is ready, for steps without the lock.
  std::atomic<uint64_t> started_{0};
  std::array<std::atomic<Done*>, kBlocks> blocks_{};
};

// What a job gets to report its stages. Copies share the list.
class TaskReporter {
 public:
  explicit TaskReporter(std::shared_ptr<TaskList> list) : list_(std::move(list)) {}
  TaskReporter(std::string key, OpId op, JobSender jobs, MonotonicClock clock = {})
      : list_(std::make_shared<TaskList>(std::move(key), op, std::move(jobs), std::move(clock))) {}
  TaskReporter(std::string key, JobSender jobs, MonotonicClock clock = {})
      : TaskReporter(std::move(key), 0, std::move(jobs), std::move(clock)) {}

  TaskHandle start_task(TaskKind kind, bool byte_progress, std::string label) const;

  const std::shared_ptr<TaskList>& list() const { return list_; }
  const std::string& key() const { return list_->key(); }
  OpId op() const { return list_->op(); }

 private:
  std::shared_ptr<TaskList> list_;
};

}  // namespace korvel
