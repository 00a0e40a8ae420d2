/*
 * Checks the directory lock against real files in a temporary directory: who gets it, what the
 * lock file then says, and that a link in its place is refused. One process plays both holders,
 * which works because each call opens the file anew and the lock belongs to that opening. The last
 * test covers the parent's process id.
 */
#include "utils/platform/dir_lock.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testing/temp_dir.hpp"
#include "utils/platform/platform.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(DirLockTest, OneHolderAtATimeEvenWithinAProcess) {
  testing::TempDir dir;
  // Leftover text without a lock must neither block the first taker nor survive next to its id.
  std::ofstream(dir / "launcher.lock") << "stale 99";
  auto first = try_lock_dir(dir.path(), "launcher.lock");
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_TRUE(std::holds_alternative<DirLock>(*first));
  EXPECT_EQ(read_file(dir / "launcher.lock"), std::to_string(current_process_id()) + "\n");

  auto second = try_lock_dir(dir.path(), "launcher.lock");
  ASSERT_TRUE(second) << second.error().display();
  ASSERT_TRUE(std::holds_alternative<DirLockBusy>(*second));
  EXPECT_EQ(std::get<DirLockBusy>(*second).holder, current_process_id());

  // Dropping the holder frees it.
  *first = DirLock();
  // The assignment above closed the old descriptor, and the lock went with it.
  auto third = try_lock_dir(dir.path(), "launcher.lock");
  ASSERT_TRUE(third);
  EXPECT_TRUE(std::holds_alternative<DirLock>(*third));
}

TEST(DirLockTest, NeverThroughALink) {
  testing::TempDir dir;
  std::ofstream(dir / "elsewhere") << "not a lock";
  fs::create_symlink(dir / "elsewhere", dir / "launcher.lock");
  auto locked = try_lock_dir(dir.path(), "launcher.lock");
  EXPECT_FALSE(locked);
  // The link's target keeps its text: the open fails before anything is emptied or written.
  EXPECT_EQ(read_file(dir / "elsewhere"), "not a lock");
}

TEST(DirLockTest, ParentIsTheProcessThatStartedThisOne) {
  EXPECT_EQ(parent_process_id(), static_cast<uint32_t>(::getppid()));
  EXPECT_NE(parent_process_id(), current_process_id());
}

}  // namespace
}  // namespace korvel::platform
