#pragma once
// The handle of one entry of a job's task list, as file routines see it.
// Copies share the same entry; dropping a copy never changes the entry. The
// task list itself implements `TaskSink`; a handle without a sink does
// nothing, which suits callers that report no progress.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace korvel {

class TaskSink {
 public:
  virtual ~TaskSink() = default;
  // Sinks that show no labels ignore relabelling.
  virtual void set_label(uint64_t /*entry_id*/, std::string /*label*/) {}
  virtual void set_total(uint64_t entry_id, uint64_t total) = 0;
  virtual void add_progress(uint64_t entry_id, uint64_t amount) = 0;
  virtual void sub_progress(uint64_t entry_id, uint64_t amount) = 0;
  virtual void finish(uint64_t entry_id) = 0;
};

class TaskHandle {
 public:
  TaskHandle() = default;
  TaskHandle(std::shared_ptr<TaskSink> sink, std::string instance_id, uint64_t entry_id)
      : sink_(std::move(sink)), instance_id_(std::move(instance_id)), entry_id_(entry_id) {}

  void set_label(std::string label) const {
    if (sink_) sink_->set_label(entry_id_, std::move(label));
  }
  void set_label_str(std::string_view label) const {
    if (sink_) sink_->set_label(entry_id_, std::string(label));
  }
  void set_total(uint64_t total) const {
    if (sink_) sink_->set_total(entry_id_, total);
  }
  void add_progress(uint64_t amount) const {
    if (sink_) sink_->add_progress(entry_id_, amount);
  }
  void sub_progress(uint64_t amount) const {
    if (sink_) sink_->sub_progress(entry_id_, amount);
  }
  void finish() const {
    if (sink_) sink_->finish(entry_id_);
  }

  const std::string& instance_id() const { return instance_id_; }
  uint64_t entry_id() const { return entry_id_; }
  const std::shared_ptr<TaskSink>& sink() const { return sink_; }

 private:
  std::shared_ptr<TaskSink> sink_;
  std::string instance_id_;
  uint64_t entry_id_ = 0;
};

}  // namespace korvel
