#pragma once
// The task list of one instance operation: its stages with their labels and
// progress. Every change is published to the command loop as a snapshot of
// the whole list, built and sent under the list's lock so that snapshots
// leave in the order of the changes; progress steps publish at most once per
// 33 ms per list, everything else at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
  TaskEntry* find(uint64_t entry_id);
  void publish();
  void publish_at(std::chrono::steady_clock::time_point now);
  void publish_throttled(std::chrono::steady_clock::time_point now);

  std::string key_;
  OpId op_ = 0;
  JobSender jobs_;
  MonotonicClock clock_;

  mutable std::mutex mutex_;
  std::vector<TaskEntry> entries_;
  std::optional<std::chrono::steady_clock::time_point> last_published_;
  uint64_t next_id_ = 0;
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
