#pragma once
// An exclusive hold on a directory, for one process at a time: a lock on a
// file in it that the system lets go of when the holder ends, however it
// ends, so a dead holder never blocks the next one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

#include "utils/error.hpp"
#include "utils/platform/file.hpp"

namespace korvel::platform {

// Held until dropped or the process ends.
class DirLock {
 public:
  DirLock() = default;
  explicit DirLock(File file) : file_(std::move(file)) {}
  bool held() const { return file_.is_open(); }

 private:
  File file_;
};

// Another holder has the lock: another process, or another `DirLock` of
// this one.
struct DirLockBusy {
  // The holder's process id, as it wrote it into the file.
  std::optional<uint32_t> holder;
};

// Takes the lock of the existing directory `dir`: the file `name` in it,
// created when missing (never through a link). Once held, the file holds
// this process's id; a busy lock is only read, so nothing is written.
Result<std::variant<DirLock, DirLockBusy>, IoError> try_lock_dir(const std::filesystem::path& dir,
                                                                 std::string_view name);

// The id of the process that started this one.
uint32_t parent_process_id();

}  // namespace korvel::platform
