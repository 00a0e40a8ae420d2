/*
 * Checks how a task entry becomes a progress row and which entries of a list get one. The first
 * tests look at a single row's text, fraction and key; the later ones pass whole lists, including
 * an empty one and a null snapshot.
 */
#include "frontend/view/task_progress_rows.hpp"

#include <gtest/gtest.h>

#include "testing/frontend/instance_cards.hpp"

namespace korvel {
namespace {

constexpr uint64_t kMiB = 1'048'576;

using testing::task;
using testing::TaskUnit;

// A task counting bytes or things.
TaskEntry entry(uint64_t id, std::string label, uint64_t done, uint64_t total, bool bytes,
                bool finished = false) {
  // The unit decides how the counts are written: Bytes gives "1.0 / 10.0 MB", Count gives "3/10".
  return task(id, std::move(label), done, total, finished,
              bytes ? TaskUnit::Bytes : TaskUnit::Count);
}

TEST(TaskProgressRowTest, TextAndFraction) {
  struct Case {
    uint64_t done, total;
    bool bytes;
    const char* text;
    float fraction;
  };
  const Case cases[] = {
      {3, 10, false, "Copying files · 3/10", 0.3f},
      // The counts stop at the total; the bar is full.
      {12, 10, false, "Copying files · 10/10", 1.0f},
      {0, 7, false, "Copying files · 0/7", 0.0f},
      {1'048'576, 10'485'760, true, "Copying files · 1.0 / 10.0 MB", 0.1f},
      {1'572'864, 3'145'728, true, "Copying files · 1.5 / 3.0 MB", 0.5f},
      {20 * kMiB, 10 * kMiB, true, "Copying files · 10.0 / 10.0 MB", 1.0f},
      // Mebibytes, not millions of bytes: 1,500,000 bytes are 1.43.
      {1'500'000, 3'000'000, true, "Copying files · 1.4 / 2.9 MB", 0.5f},
      // No total: the label alone over an empty bar, whatever was done.
      {5, 0, false, "Copying files", 0.0f},
      {5'242'880, 0, true, "Copying files", 0.0f},
      {0, 0, true, "Copying files", 0.0f},
  };
  // The id 4 is the same for all cases and must come back as the row's key, whatever the progress
  // is.
  for (const auto& c : cases) {
    auto row = task_progress_row(entry(4, "Copying files", c.done, c.total, c.bytes));
    EXPECT_EQ(row.text, c.text) << c.done << " of " << c.total;
    // EXPECT_FLOAT_EQ allows a few units in the last place, so decimal literals such as 0.3f can
    // stand for the computed quotient.
    EXPECT_FLOAT_EQ(row.fraction, c.fraction) << c.done << " of " << c.total;
    EXPECT_EQ(row.key, 4u);
  }
}

TEST(TaskProgressRowTest, LabelKeepsItsLanguage) {
  // The label comes with the entry and is not translated here, so Cyrillic text must pass through
  // formatting unchanged.
  auto row = task_progress_row(entry(0, "Загрузка файлов установки", 2, 5, false));
  EXPECT_EQ(row.text, "Загрузка файлов установки · 2/5");
}

TEST(TaskProgressRowsTest, OneRowPerUnfinishedEntryInOrder) {
  std::vector<TaskEntry> tasks = {
      entry(0, "Generating instance metadata", 1, 1, false, true),
      entry(1, "Checking install files", 40, 120, false),
      entry(2, "Copying files", 0, 0, false, true),
      entry(3, "Downloading install files", kMiB, 4 * kMiB, true),
  };
  // Entries 0 and 2 are finished and drop out. The remaining rows keep their own ids, 1 and 3,
  // rather than being numbered by position.
  auto rows = task_progress_rows(std::span<const TaskEntry>(tasks));
  std::vector<TaskProgressRow> expected = {
      {.key = 1, .text = "Checking install files · 40/120", .fraction = 40.0f / 120.0f},
      {.key = 3, .text = "Downloading install files · 1.0 / 4.0 MB", .fraction = 0.25f},
  };
  // The defaulted operator== compares fractions exactly. That works because 40.0f / 120.0f repeats
  // the division the code makes, and 0.25 has an exact float value.
  EXPECT_EQ(rows, expected);
}

TEST(TaskProgressRowsTest, NothingUnfinishedGivesNoRows) {
  std::vector<TaskEntry> finished = {entry(0, "a", 1, 1, false, true),
                                     entry(1, "b", 0, 0, true, true)};
  // Three ways to end up without rows: only finished entries, a snapshot of an empty list, and a
  // null snapshot, which must not be dereferenced.
  EXPECT_TRUE(task_progress_rows(std::span<const TaskEntry>(finished)).empty());
  EXPECT_TRUE(task_progress_rows(std::make_shared<const std::vector<TaskEntry>>()).empty());
  EXPECT_TRUE(task_progress_rows(TaskSnapshot()).empty());
}

}  // namespace
}  // namespace korvel
