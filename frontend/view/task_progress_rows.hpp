#pragma once
// The progress rows of an instance's running operation: one per unfinished
// stage, a bar filled by the stage's fraction with its label and counts over
// it. Shared by the instance card and the details dialog.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bridge/task_entry.hpp"

namespace korvel {

// done / total in 32-bit floats, at most 1; 0 when there is no total.
float progress_fraction(uint64_t done, uint64_t total);

// "1.5 / 3.0 MB": both byte counts in MiB with one decimal, as given.
std::string megabyte_counts(uint64_t done, uint64_t total);

struct TaskProgressRow {
  // The stage's id within its task list, which keeps a row in place while
  // the list is republished.
  uint64_t key = 0;
  std::string text;
  float fraction = 0;

  bool operator==(const TaskProgressRow&) const = default;
};

TaskProgressRow task_progress_row(const TaskEntry& entry);

// One row per unfinished entry, in list order.
std::vector<TaskProgressRow> task_progress_rows(std::span<const TaskEntry> tasks);
std::vector<TaskProgressRow> task_progress_rows(const TaskSnapshot& tasks);

}  // namespace korvel
