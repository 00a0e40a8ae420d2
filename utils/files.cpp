/*
 * Runs file work on blocking threads for coroutine callers: atomic writes, copies, listings, and
 * the removal of what ended processes left behind. New contents go to a temporary beside the
 * target, which then replaces it by rename. The temporary's name carries the writer's process id,
 * and the clean-up passes parse that id back to tell dead writers from live ones, so the naming
 * and the parsers must change together. Listing leftovers has to come before this process writes
 * its own temporaries, because its own id counts as ended there.
 */
#include "utils/files.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "utils/bounded_parallel.hpp"
#include "utils/debug_format.hpp"
#include "utils/logging.hpp"
#include "utils/platform/dir_walk.hpp"
#include "utils/platform/file.hpp"
#include "utils/platform/platform.hpp"
#include "utils/read_file.hpp"

namespace korvel {

namespace {

constexpr std::string_view kLogTarget = "utils::files";
// Upper bound handed to run_bounded for copies in flight at once.
constexpr size_t kCopyParallelism = 8;
constexpr size_t kCompareBuffer = 65536;
// Bounds the search for a free set-aside name, so that the loop ends with an error instead of
// running on.
constexpr uint32_t kMaxSetAsides = 10000;

// Time since 1970 by the wall clock; 0 for a clock set earlier.
template <class Unit>
uint64_t since_epoch() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  if (d.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<Unit>(d).count());
}

// Appends to the whole name and keeps the extension: "a/b.json" with ".tmp.1.2" becomes
// "a/b.json.tmp.1.2". The result stays in the same directory, so a later rename does not cross
// file systems.
fs::path with_suffix(const fs::path& p, const std::string& suffix) {
  fs::path::string_type text = p.native();
  text += suffix;
  return fs::path(std::move(text));
}

Result<void, IoError> from_ec(const std::error_code& ec) {
  if (ec) return Err(IoError(ec));
  return {};
}

// Writes all of `data` to a new file and flushes it to stable storage.
// Removes the file on failure.
Result<void, IoError> write_file_synced(const fs::path& path, std::string_view data,
                                        uint32_t mode) {
  // Exclusive: a name planted in advance is never written through.
  auto file = platform::open_file(path, platform::for_writing(mode, platform::Create::Exclusive));
  // Returns without removing anything: when the exclusive open fails, a file at that name belongs
  // to someone else.
  if (!file) return Err(file.error());
  auto done = platform::write_all(*file, data);
  // The bytes must be on storage before the caller renames the file. Otherwise the rename could
  // survive a power cut while the data does not.
  if (done) done = platform::flush(*file);
  // Closing can still report a failed write, so its result decides the outcome too.
  if (done) done = file->close();
  if (!done) {
    (void)file->close();
    (void)platform::remove_file(path);
  }
  // Still holds the first error; the results of the clean-up above are dropped.
  return done;
}

// True when both files hold the same bytes.
Result<bool, IoError> same_contents(const fs::path& a, const fs::path& b) {
  auto fa = platform::open_file(a);
  if (!fa) return Err(fa.error());
  auto fb = platform::open_file(b);
  if (!fb) return Err(fb.error());
  std::vector<char> ba(kCompareBuffer);
  std::vector<char> bb(kCompareBuffer);
  for (;;) {
    auto na = platform::read_full(*fa, ba.data(), ba.size());
    if (!na) return Err(na.error());
    auto nb = platform::read_full(*fb, bb.data(), bb.size());
    if (!nb) return Err(nb.error());
    // Comparing counts relies on read_full filling the buffer unless the file ends. Two files of
    // 70000 bytes then pass through as 65536, 4464 and 0 bytes, and the final 0 on both sides
    // proves them equal.
    if (*na != *nb) return false;
    if (*na == 0) return true;
    if (std::memcmp(ba.data(), bb.data(), *na) != 0) return false;
  }
}

enum class CopyDecision { Identical, Copy };

// Runs the cheap checks first and reads contents only when both are regular files of equal length.
// Links are followed on both sides.
Result<CopyDecision, CopyError> decide_copy(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  auto src = fs::status(source, ec);
  if (ec) return Err(CopyError(IoError(ec)));
  if (!fs::is_regular_file(src)) return Err(CopyError(CopyError::SourceNotFile{source}));
  auto dst = fs::status(target, ec);
  if (ec) {
    // A missing target simply means there is something to copy. Other errors are reported, since
    // they say nothing about what the target holds.
    if (IoError(ec).is_not_found()) return CopyDecision::Copy;
    return Err(CopyError(IoError(ec)));
  }
  if (!fs::is_regular_file(dst)) return CopyDecision::Copy;
  auto src_len = fs::file_size(source, ec);
  if (ec) return Err(CopyError(IoError(ec)));
  auto dst_len = fs::file_size(target, ec);
  if (ec) return Err(CopyError(IoError(ec)));
  if (src_len != dst_len) return CopyDecision::Copy;
  auto same = same_contents(source, target);
  if (!same) return Err(CopyError(same.error()));
  return *same ? CopyDecision::Identical : CopyDecision::Copy;
}

}  // namespace

// ---- Atomic writes and quarantine ----

fs::path temp_file_path(const fs::path& target) {
  // For "a.json", process 412 and time 1700 this gives "a.json.tmp.412.1700". temp_file_owner and
  // sweep_stale_siblings read exactly this form.
  return with_suffix(target, fmt::format(".tmp.{}.{}", platform::current_process_id(),
                                         since_epoch<std::chrono::nanoseconds>()));
}

// The paths are taken by value because the lambda refers to them from another thread; the
// coroutine frame keeps them alive while the call is awaited.
Task<Result<void, IoError>> replace_file(fs::path source, fs::path target) {
  // rename(2) replaces the target atomically: readers see the old file or
  // the new one, never none, and a failure leaves the old one.
  co_return co_await run_blocking([&] { return platform::rename_path(source, target); });
}

// A directory that already exists is a success, so callers need not check first.
Result<void, IoError> create_dir_all_now(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  return from_ec(ec);
}

Result<void, IoError> create_parent_dirs_now(const fs::path& target) {
  // A bare name such as "a.json" has no parent, and there is nothing to create for it.
  if (!target.has_parent_path()) return {};
  return create_dir_all_now(target.parent_path());
}

Task<Result<void, IoError>> create_dir_all(fs::path dir) {
  co_return co_await run_blocking([&] { return create_dir_all_now(dir); });
}

// The order matters: parent directories, flushed temporary, rename, directory flush. An error from
// any step before the rename leaves the old target in place, but an error from the last flush
// arrives when the target already holds the new contents.
Task<Result<void, IoError>> write_atomic(fs::path target, std::string contents, uint32_t mode) {
  auto made = co_await run_blocking([&] { return create_parent_dirs_now(target); });
  if (!made) co_return made;
  fs::path tmp = temp_file_path(target);
  auto written = co_await run_blocking([&] { return write_file_synced(tmp, contents, mode); });
  if (!written) co_return written;
  auto replaced = co_await replace_file(tmp, target);
  if (!replaced) {
    // The old target is still in place; do not leave the new bytes behind.
    co_await run_blocking([&] { (void)platform::remove_file(tmp); });
    // Reports why the rename failed, not how the removal went.
    co_return replaced;
  }
  // Until the directory is flushed, a power cut may bring the old file back.
  co_return co_await run_blocking([&] { return platform::flush_dir(target.parent_path()); });
}

// Yields false when the stored bytes already match and true after a replacement, so a caller can
// tell whether the file was touched.
Task<Result<bool, IoError>> write_atomic_if_changed(fs::path target, std::string contents,
                                                    uint32_t mode) {
  const bool same = co_await run_blocking([&] {
    std::error_code ec;
    // The length test avoids reading a file that cannot match. ec is tested last because file_size
    // sets it, and a failed size query must count as different.
    if (!fs::is_regular_file(target, ec) || fs::file_size(target, ec) != contents.size() || ec) {
      return false;
    }
    auto stored = read_file_to_string_blocking(target);
    // A file that cannot be read counts as changed and goes on to be rewritten.
    return stored && *stored == contents;
  });
  if (same) co_return false;
  auto written = co_await write_atomic(std::move(target), std::move(contents), mode);
  if (!written) co_return Err(std::move(written.error()));
  co_return true;
}

// Yields the new path of the file, or an empty optional when there was nothing to move. Callers
// must tell that apart from an error, which means the file is still at its old name.
Task<Result<std::optional<fs::path>, IoError>> quarantine_corrupt_file(fs::path file) {
  co_return co_await run_blocking([&]() -> Result<std::optional<fs::path>, IoError> {
    std::error_code ec;
    [[maybe_unused]] auto st = fs::status(file, ec);
    // Any failure to query the file ends here as nothing to set aside, not only its absence.
    if (ec) return std::optional<fs::path>();
    std::string base = fmt::format(".corrupt-{}", since_epoch<std::chrono::seconds>());
    // A name taken by an earlier set-aside of the same second gets a counter,
    // so no set-aside ever replaces another.
    for (uint32_t n = 1;; ++n) {
      // In second 1700000000, "a.json" first tries "a.json.corrupt-1700000000", then the same name
      // with "-2", "-3" and so on.
      fs::path aside = with_suffix(file, n == 1 ? base : fmt::format("{}-{}", base, n));
      auto moved = platform::rename_if_free(file, aside);
      if (!moved) {
        // Gone meanwhile: there was nothing to set aside after all.
        if (moved.error().is_not_found()) return std::optional<fs::path>();
        return Err(moved.error());
      }
      if (*moved) return std::optional<fs::path>(std::move(aside));
      // Checked after the attempt, so the name numbered 10000 is still tried before giving up.
      if (n == kMaxSetAsides) return Err(IoError::from_errno(EEXIST));
    }
  });
}

// Parses from the back, because the part before ".tmp." may itself hold dots and digits. In
// "a.json.tmp.412.1700" the last digit run starts at 15, the id spans 11 to 14, and ".tmp." sits
// at 6, which gives 412.
std::optional<uint32_t> temp_file_owner(std::string_view name) {
  // Both numbers are plain decimal digits; the pid fits 32 bits.
  auto digits_before = [&](size_t end) {
    size_t start = end;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    // Equals end when no digit comes before it; the callers read that as a missing number.
    return start;
  };
  size_t ns_start = digits_before(name.size());
  // The test for 0 must come before the look at the preceding character, which does not exist for
  // a name made of digits alone.
  if (ns_start == name.size() || ns_start == 0 || name[ns_start - 1] != '.') return std::nullopt;
  size_t pid_end = ns_start - 1;
  size_t pid_start = digits_before(pid_end);
  // Ten digits are enough for 4294967295, and the limit keeps the sum below from overflowing 64
  // bits.
  if (pid_start == pid_end || pid_end - pid_start > 10) return std::nullopt;
  constexpr std::string_view kTmp = ".tmp.";
  // Equality is refused as well: ".tmp.412.1700" has no target name in front. The same test keeps
  // the subtraction from wrapping below zero.
  if (pid_start <= kTmp.size() || name.substr(pid_start - kTmp.size(), kTmp.size()) != kTmp) {
    return std::nullopt;
  }
  uint64_t pid = 0;
  for (char c : name.substr(pid_start, pid_end - pid_start)) pid = pid * 10 + (c - '0');
  // Ten digits can still exceed 32 bits, as 4294967296 does; cutting it down would name a
  // different process.
  if (pid > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(pid);
}

namespace {

// A name's writer is gone: it ended, or it had this process's own id before
// this process (the caller lists before it writes anything itself).
bool left_by_an_ended_process(uint32_t owner) {
  // If an unrelated running process has taken over the id, the file counts as in use and stays.
  return owner == platform::current_process_id() || !platform::process_exists(owner);
}

// Depth 0 looks at dir alone, depth 1 at its direct subdirectories too. An unreadable directory
// adds nothing and does not stop the rest.
void list_leftover_temporaries(const fs::path& dir, size_t depth, std::vector<fs::path>& out) {
  std::vector<fs::path> subdirs;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    // Looks at the entry itself, so links are neither entered nor listed and the walk cannot leave
    // the tree or loop through them.
    auto own = it->symlink_status(entry_ec);
    if (entry_ec) continue;
    if (fs::is_directory(own)) {
      if (depth > 0) subdirs.push_back(it->path());
      continue;
    }
    if (!fs::is_regular_file(own)) continue;
    auto owner = temp_file_owner(it->path().filename().native());
    if (owner && left_by_an_ended_process(*owner)) out.push_back(it->path());
  }
  // Cannot wrap below zero: subdirs is filled only while depth is above 0.
  for (const auto& sub : subdirs) list_leftover_temporaries(sub, depth - 1, out);
}

// The process id in the name of an entry of the temporary directory:
// "dl-<pid>-<n>" (downloads), "java_download.<pid>.<n>.<type>" (Java
// archives), "jvm_args.<pid>.<n>" (installer options).
std::optional<uint32_t> temp_entry_owner(std::string_view name) {
  for (std::string_view prefix : {"dl-", "java_download.", "jvm_args."}) {
    if (!name.starts_with(prefix)) continue;
    auto rest = name.substr(prefix.size());
    uint32_t pid = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // A number that is missing, too large or at the very end of the name gives no owner:
    // "dl-412-3" yields 412, "dl-412" yields nothing.
    if (ec != std::errc() || end == rest.data() || end == rest.data() + rest.size()) break;
    if (*end != '-' && *end != '.') break;
    return pid;
  }
  // Here no owner makes find_leftovers list the entry, whereas a name that temp_file_owner cannot
  // read is left out.
  return std::nullopt;
}

}  // namespace

// Only collects paths; remove_leftovers does the deleting. Below dir just regular files with a
// temporary's name qualify, while in tmp_dir entries of every kind do, without descending into
// them.
Task<std::vector<fs::path>> find_leftovers(fs::path dir, size_t depth, fs::path tmp_dir) {
  co_return co_await run_blocking([&] {
    std::vector<fs::path> out;
    list_leftover_temporaries(dir, depth, out);
    // Every writer of the temporary directory names its entries with its
    // process id; what carries none was left by an earlier launcher too.
    std::error_code ec;
    fs::directory_iterator it(tmp_dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      auto owner = temp_entry_owner(it->path().filename().native());
      if (!owner || left_by_an_ended_process(*owner)) out.push_back(it->path());
    }
    return out;
  });
}

// Yields how many of the paths were removed; a directory counts once, whatever it held. One
// failure is logged and the rest still go on.
Task<size_t> remove_leftovers(std::vector<fs::path> paths) {
  co_return co_await run_blocking([&] {
    size_t removed = 0;
    for (const auto& path : paths) {
      std::error_code ec;
      auto own = fs::symlink_status(path, ec);
      // A path that has vanished since it was listed is skipped and not counted.
      if (ec) continue;
      // A link goes itself, never what it points to.
      if (fs::is_directory(own)) {
        fs::remove_all(path, ec);
      } else {
        fs::remove(path, ec);
      }
      if (ec) {
        log_warn(kLogTarget, "Failed to remove the leftover {}: {}", path_display(path),
                 IoError(ec).display());
        continue;
      }
      ++removed;
      log_info(kLogTarget, "Removed the leftover {}", path_display(path));
    }
    return removed;
  });
}

// Removes temporaries of this one target whose writer no longer runs. Unlike find_leftovers it
// does not treat this process's own id as ended, so temporaries being written here are kept.
Task<size_t> sweep_stale_siblings(fs::path target) {
  co_return co_await run_blocking([&] {
    size_t removed = 0;
    const std::string prefix = target.filename().native() + ".tmp.";
    fs::path dir = target.parent_path();
    // A bare file name has an empty parent, which cannot be opened as a directory.
    if (dir.empty()) dir = ".";
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().native();
      if (!name.starts_with(prefix)) continue;
      // Only "<pid>.<ns>" may follow: a temporary of a temporary is not ours.
      std::string_view rest = std::string_view(name).substr(prefix.size());
      auto dot = rest.find('.');
      auto digits = [](std::string_view t) {
        return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
      };
      // For target "a", the name "a.tmp.1.2.tmp.3.4" leaves "1.2.tmp.3.4"; what follows its first
      // dot is not all digits, so it is skipped.
      if (dot == std::string_view::npos || !digits(rest.substr(0, dot)) ||
          !digits(rest.substr(dot + 1))) {
        continue;
      }
      std::error_code entry_ec;
      if (!fs::is_regular_file(it->symlink_status(entry_ec)) || entry_ec) continue;
      auto owner = temp_file_owner(name);
      // An id too large for 32 bits gives no owner, and the file is kept.
      if (!owner || platform::process_exists(*owner)) continue;
      if (platform::remove_file(it->path())) {
        ++removed;
        log_info(kLogTarget, "Removed the leftover temporary {}", path_display(it->path()));
      }
    }
    return removed;
  });
}

// Uses the error-code form of remove because a destructor must not throw; a failed removal goes
// unreported.
TempFileGuard::~TempFileGuard() {
  if (armed_) {
    std::error_code ec;
    fs::remove(path_, ec);
  }
}

TempFileGuard::TempFileGuard(TempFileGuard&& other) noexcept
    : path_(std::move(other.path_)), armed_(other.armed_) {
  // Exactly one guard may own the file. Were both armed, the emptied one would act on a path it no
  // longer holds.
  other.armed_ = false;
}

TempFileGuard& TempFileGuard::operator=(TempFileGuard&& other) noexcept {
  // Without this test, assigning a guard to itself would delete the file it protects.
  if (this != &other) {
    // The file guarded so far must go before its path is overwritten, or nobody would remove it.
    if (armed_) {
      std::error_code ec;
      fs::remove(path_, ec);
    }
    path_ = std::move(other.path_);
    armed_ = other.armed_;
    other.armed_ = false;
  }
  return *this;
}

void BlockingRemoveFileTask::operator()() {
  if (!path_) return;
  fs::path p = std::move(*path_);
  // Moving out of the optional leaves it engaged, so it is cleared by hand; a second call then
  // does nothing.
  path_.reset();
  std::error_code ec;
  fs::remove(p, ec);
}

// Follows links, so a dangling link counts as absent. So does a path whose status cannot be read,
// for example for lack of permission.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  [[maybe_unused]] auto st = fs::status(path, ec);
  return !ec;
}

// ---- Removing, listing, walking ----

std::string DirEntryInfo::debug(bool pretty) const {
  return DebugStruct("DirEntryInfo", pretty)
      .field("path", path)
      .field("is_dir", is_dir)
      .field("is_symlink", is_symlink)
      .finish();
}

std::string CopyTask::debug(bool pretty) const {
  return DebugStruct("CopyTask", pretty).field("source", source).field("target", target).finish();
}

Task<Result<void, IoError>> remove_path(fs::path path) {
  co_return co_await run_blocking([&]() -> Result<void, IoError> {
    std::error_code ec;
    auto st = fs::status(path, ec);
    // A path that is already gone is a success, which makes repeated removal harmless.
    if (ec) return {};
    if (fs::is_regular_file(st)) {
      fs::remove(path, ec);
      return from_ec(ec);
    }
    if (fs::is_directory(st)) {
      // Removes a link to a directory itself, never what it points to.
      fs::remove_all(path, ec);
      return from_ec(ec);
    }
    // Other kinds, such as sockets, are left in place without an error.
    return {};
  });
}

namespace {

DirEntryInfo entry_info(platform::DirEntry&& entry) {
  bool link = entry.kind == platform::EntryKind::Link;
  return DirEntryInfo{fs::path(std::move(entry.path)),
                      link ? entry.link_to_dir : entry.kind == platform::EntryKind::Directory,
                      link};
}

// Appends to out and does so even on an error, so the entries read before a failure still reach
// the caller. walk_blocking, by contrast, returns no entries when it fails.
Result<void, IoError> list_dir_blocking(const fs::path& dir, std::vector<DirEntryInfo>& out) {
  std::vector<platform::DirEntry> entries;
  auto listed = platform::read_dir(dir.string(), entries);
  out.reserve(out.size() + entries.size());
  for (auto& entry : entries) out.push_back(entry_info(std::move(entry)));
  return listed;
}

Result<std::vector<DirEntryInfo>, IoError> walk_blocking(const fs::path& root) {
  auto walked = platform::walk_dir(root.string());
  if (!walked) return Err(walked.error());
  std::vector<DirEntryInfo> entries;
  entries.reserve(walked->size());
  for (auto& entry : *walked) entries.push_back(entry_info(std::move(entry)));
  return entries;
}

std::vector<fs::path> regular_files(std::vector<DirEntryInfo> entries) {
  std::vector<fs::path> files;
  for (auto& e : entries) {
    // Links are dropped even when they point to a regular file.
    if (!e.is_dir && !e.is_symlink) files.push_back(std::move(e.path));
  }
  return files;
}

}  // namespace

// out is held by reference while another thread fills it, so it must outlive the task and stay
// untouched until the task completes.
Task<Result<void, IoError>> list_dir(fs::path dir, std::vector<DirEntryInfo>& out) {
  co_return co_await run_blocking([&] { return list_dir_blocking(dir, out); });
}

Task<Result<std::vector<DirEntryInfo>, IoError>> list_dir_if_exists(fs::path dir) {
  std::vector<DirEntryInfo> entries;
  auto listed = co_await list_dir(dir, entries);
  if (!listed) {
    // Only absence becomes an empty list; other errors still reach the caller.
    if (listed.error().is_not_found()) co_return std::vector<DirEntryInfo>{};
    co_return Err(listed.error());
  }
  co_return entries;
}

Task<Result<std::vector<DirEntryInfo>, IoError>> walk_dir_entries(fs::path root) {
  // One blocking call walks the whole tree: the steps are strictly serial,
  // and one hop to the pool per directory would only add latency.
  co_return co_await run_blocking([&] { return walk_blocking(root); });
}

Task<Result<std::vector<fs::path>, ListFilesError>> list_files_recursive(fs::path root) {
  auto walked = co_await walk_dir_entries(root);
  if (!walked) co_return Err(ListFilesError(walked.error()));
  co_return regular_files(std::move(*walked));
}

// Follows a link given as path itself, although links found during the walk are dropped. A missing
// path, or one that is neither file nor directory, gives an empty list.
Task<Result<std::vector<fs::path>, ListFilesError>> collect_files(fs::path path) {
  auto st = co_await run_blocking([&]() -> std::optional<fs::file_status> {
    std::error_code ec;
    auto s = fs::status(path, ec);
    if (ec) return std::nullopt;
    return s;
  });
  if (!st) co_return std::vector<fs::path>{};
  if (fs::is_regular_file(*st)) co_return std::vector<fs::path>{path};
  if (fs::is_directory(*st)) co_return co_await list_files_recursive(path);
  co_return std::vector<fs::path>{};
}

// An empty result may also mean that dir is missing or the walk failed; no error is reported.
Task<std::vector<fs::path>> list_files_except(fs::path dir, std::set<fs::path> excluded) {
  bool is_dir = co_await run_blocking([&] {
    std::error_code ec;
    auto s = fs::status(dir, ec);
    return !ec && fs::is_directory(s);
  });
  if (!is_dir) co_return std::vector<fs::path>{};
  auto files = co_await list_files_recursive(dir);
  if (!files) co_return std::vector<fs::path>{};
  std::vector<fs::path> kept;
  for (auto& f : *files) {
    // Paths compare by their text, so an excluded path must be spelled the way the walk spells it.
    if (!excluded.contains(f)) kept.push_back(std::move(f));
  }
  co_return kept;
}

// ---- Copying ----

Task<Result<bool, CopyError>> copy_file_if_changed(fs::path source, fs::path target) {
  // Decides first, so that an identical target is not rewritten and the caller gets false.
  auto decision = co_await run_blocking([&] { return decide_copy(source, target); });
  if (!decision) co_return Err(decision.error());
  if (*decision == CopyDecision::Identical) co_return false;

  fs::path tmp = temp_file_path(target);
  auto copied = co_await run_blocking([&]() -> Result<void, IoError> {
    // The temporary lives beside the target, so the directory must exist before the copy starts.
    if (auto made = create_parent_dirs_now(target); !made) return made;
    std::error_code ec;
    fs::copy_file(source, tmp, fs::copy_options::overwrite_existing, ec);
    return from_ec(ec);
  });
  if (!copied) co_return Err(CopyError(copied.error()));
  auto replaced = co_await replace_file(tmp, target);
  if (!replaced) co_return Err(CopyError(replaced.error()));
  co_return true;
}

Task<Result<void, CopyFilesError>> copy_files(std::vector<CopyTask> tasks, TaskHandle handle) {
  co_return co_await copy_files(std::move(tasks), std::move(handle), copy_file_if_changed);
}

// copy_one does the work for each pair, so another copier can be passed in. It is called with the
// paths of tasks, which this coroutine keeps alive.
Task<Result<void, CopyFilesError>> copy_files(std::vector<CopyTask> tasks, TaskHandle handle,
                                              CopyOneFile copy_one) {
  handle.set_total(tasks.size());
  std::optional<CopyError> failure;
  co_await run_bounded<Result<bool, CopyError>>(
      tasks.size(), kCopyParallelism,
      [&](size_t i) { return copy_one(tasks[i].source, tasks[i].target); },
      [&](size_t, Result<bool, CopyError> r) {
        if (!r) {
          // Replaces an error stored earlier, so if several copies fail, the last one reported is
          // returned.
          failure.emplace(std::move(r.error()));
          return false;
        }
        // A file found identical counts as progress too, so the count reaches the total when
        // nothing fails.
        handle.add_progress(1);
        return true;
      });
  // Runs after a failure as well, before the error is returned.
  handle.finish();
  if (failure) co_return Err(CopyFilesError(std::move(*failure)));
  co_return Result<void, CopyFilesError>{};
}

// ---- Log lines ----

void log_copy_tasks(std::string_view label, std::string_view instance_id,
                    const std::vector<CopyTask>& tasks) {
  log_info(kLogTarget, "{} for instance '{}': {} copy task(s)", label, instance_id, tasks.size());
  // Leaves before the loop, so paths are not formatted for lines that would not be logged.
  if (!log_enabled(LogLevel::Debug)) return;
  for (size_t i = 0; i < tasks.size(); ++i) {
    log_debug(kLogTarget, "{} for instance '{}' copy[{}]: {} -> {}", label, instance_id, i,
              path_display(tasks[i].source), path_display(tasks[i].target));
  }
}

}  // namespace korvel
