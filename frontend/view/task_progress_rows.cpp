/*
 * Turns task entries into the text and fill of progress bars. The list overloads skip finished
 * entries and pass the others one by one to task_progress_row, which uses the two number helpers;
 * a null snapshot gives no rows.
 */
#include "frontend/view/task_progress_rows.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace korvel {

namespace {

// Multiplying by 2^-20 divides by 1,048,576, so 1,572,864 bytes give 1.5.
float mebibytes(uint64_t bytes) { return static_cast<float>(bytes) * 0x1p-20f; }

}  // namespace

float progress_fraction(uint64_t done, uint64_t total) {
  // Without this, 0 of 0 would give NaN, and any other count infinity, which the cap would turn
  // into a full bar.
  if (total == 0) return 0;
  return std::min(static_cast<float>(done) / static_cast<float>(total), 1.0f);
}

std::string megabyte_counts(uint64_t done, uint64_t total) {
  return fmt::format("{:.1f} / {:.1f} MB", mebibytes(done), mebibytes(total));
}

TaskProgressRow task_progress_row(const TaskEntry& entry) {
  TaskProgressRow row{.key = entry.id, .fraction = progress_fraction(entry.done, entry.total)};
  std::string_view label = entry.label ? std::string_view(*entry.label) : std::string_view();
  // Without a total, counts such as "5/0" would mean nothing, so the label stands alone.
  if (entry.total == 0) {
    row.text = label;
    return row;
  }
  // The counts never claim more than the total; the bar above is full then.
  uint64_t shown = std::min(entry.done, entry.total);
  std::string counts = entry.byte_progress ? megabyte_counts(shown, entry.total)
                                           : fmt::format("{}/{}", shown, entry.total);
  row.text = fmt::format("{} \u00b7 {}", label, counts);
  return row;
}

std::vector<TaskProgressRow> task_progress_rows(std::span<const TaskEntry> tasks) {
  std::vector<TaskProgressRow> rows;
  for (const auto& entry : tasks) {
    if (!entry.finished) rows.push_back(task_progress_row(entry));
  }
  return rows;
}

std::vector<TaskProgressRow> task_progress_rows(const TaskSnapshot& tasks) {
  if (!tasks) return {};
  return task_progress_rows(std::span<const TaskEntry>(*tasks));
}

}  // namespace korvel
