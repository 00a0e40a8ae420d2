/*
 * Holds a stage's label, progress and kind, and groups stages into immutable snapshots; compare
 * snapshots with same_value, since their own == compares pointers.
 */
#pragma once
// One stage of an instance operation as the UI shows it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/shared.hpp"

namespace korvel {

enum class TaskKind : uint8_t {
  SigningIn = 0,
  DownloadingMetadata = 1,
  CheckingInstallFiles = 2,
  DownloadingInstallFiles = 3,
  CheckingJava = 4,
  ExtractingNatives = 5,
  CopyingFiles = 6,
  GeneratingMetadata = 7,
};

struct TaskEntry {
  SharedText label;
  uint64_t id = 0;
  uint64_t done = 0;
  uint64_t total = 0;
  TaskKind kind = TaskKind::SigningIn;
  bool byte_progress = false;
  bool finished = false;

  // Compares the label by its text. A new field must be added to this list too, or changes to it
  // go unnoticed.
  friend bool operator==(const TaskEntry& a, const TaskEntry& b) {
    return same_members(a, b, &TaskEntry::label, &TaskEntry::id, &TaskEntry::done,
                        &TaskEntry::total, &TaskEntry::kind, &TaskEntry::byte_progress,
                        &TaskEntry::finished);
  }
};

using TaskSnapshot = std::shared_ptr<const std::vector<TaskEntry>>;

}  // namespace korvel
