#pragma once
// A task sink for tests: records every call made through handles of it, and
// keeps each entry's total, done count and finished flag the way the task
// list does (saturating progress, finish raising a smaller total).

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "utils/task_handle.hpp"

namespace korvel::testing {

struct TaskCall {
  enum class Kind { SetTotal, AddProgress, SubProgress, Finish, SetLabel };
  Kind kind;
  uint64_t entry_id;
  uint64_t amount;  // 0 for Finish and SetLabel
  friend bool operator==(const TaskCall&, const TaskCall&) = default;
};

struct TaskEntryState {
  uint64_t total = 0;
  uint64_t done = 0;
  bool finished = false;
};

class RecordingTaskSink : public TaskSink, public std::enable_shared_from_this<RecordingTaskSink> {
 public:
  static std::shared_ptr<RecordingTaskSink> create() {
    return std::make_shared<RecordingTaskSink>();
  }

  TaskHandle handle(uint64_t entry_id = 1, std::string instance_id = "test") {
    return TaskHandle(shared_from_this(), std::move(instance_id), entry_id);
  }

  void set_total(uint64_t id, uint64_t total) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({TaskCall::Kind::SetTotal, id, total});
    entries_[id] = TaskEntryState{total, 0, false};
  }
  void add_progress(uint64_t id, uint64_t amount) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({TaskCall::Kind::AddProgress, id, amount});
    auto& e = entries_[id];
    e.done = e.done > UINT64_MAX - amount ? UINT64_MAX : e.done + amount;
  }
  void sub_progress(uint64_t id, uint64_t amount) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({TaskCall::Kind::SubProgress, id, amount});
    auto& e = entries_[id];
    e.done = e.done < amount ? 0 : e.done - amount;
  }
  void set_label(uint64_t id, std::string label) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({TaskCall::Kind::SetLabel, id, 0});
    labels_[id] = std::move(label);
  }
  std::string label(uint64_t id = 1) const {
    std::lock_guard lock(mutex_);
    auto it = labels_.find(id);
    return it == labels_.end() ? std::string() : it->second;
  }
  void finish(uint64_t id) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({TaskCall::Kind::Finish, id, 0});
    auto& e = entries_[id];
    if (e.total != 0 && e.total < e.done) e.total = e.done;
    e.finished = true;
  }

  std::vector<TaskCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The calls of the given kinds only, in order.
  std::vector<TaskCall> calls_of(std::initializer_list<TaskCall::Kind> kinds) const {
    std::lock_guard lock(mutex_);
    std::vector<TaskCall> out;
    for (const auto& c : calls_) {
      if (std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end()) out.push_back(c);
    }
    return out;
  }
  TaskEntryState entry(uint64_t id = 1) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    return it == entries_.end() ? TaskEntryState{} : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<TaskCall> calls_;
  std::map<uint64_t, TaskEntryState> entries_;
  std::map<uint64_t, std::string> labels_;
};

}  // namespace korvel::testing
