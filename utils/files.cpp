#include "utils/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "utils/bounded_parallel.hpp"
#include "utils/debug_format.hpp"
#include "utils/logging.hpp"

namespace korvel {

namespace {

constexpr std::string_view kLogTarget = "utils::files";
constexpr size_t kCopyParallelism = 8;
constexpr size_t kCompareBuffer = 65536;

// Time since 1970 by the wall clock; 0 for a clock set earlier.
template <class Unit>
uint64_t since_epoch() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  if (d.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<Unit>(d).count());
}

fs::path with_suffix(const fs::path& p, const std::string& suffix) {
  fs::path::string_type text = p.native();
  text += suffix;
  return fs::path(std::move(text));
}

Result<void, IoError> from_ec(const std::error_code& ec) {
  if (ec) return Err(IoError(ec));
  return {};
}

// Writes all of `data` to a fresh (or truncated) file and flushes it to
// stable storage. Removes the file on failure.
Result<void, IoError> write_file_synced(const fs::path& path, const std::string& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Err(IoError::last());
  auto fail = [&](int err) -> Result<void, IoError> {
    ::close(fd);
    ::unlink(path.c_str());
    return Err(IoError::from_errno(err));
  };
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    off += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    return Err(IoError::from_errno(err));
  }
  return {};
}

// Reads until `buf` is full or the file ends; the count read, or -1.
ssize_t read_full(int fd, char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// True when both files hold the same bytes.
Result<bool, IoError> same_contents(const fs::path& a, const fs::path& b) {
  Fd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
  if (fa.get() < 0) return Err(IoError::last());
  Fd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
  if (fb.get() < 0) return Err(IoError::last());
  std::vector<char> ba(kCompareBuffer);
  std::vector<char> bb(kCompareBuffer);
  for (;;) {
    ssize_t na = read_full(fa.get(), ba.data(), ba.size());
    if (na < 0) return Err(IoError::last());
    ssize_t nb = read_full(fb.get(), bb.data(), bb.size());
    if (nb < 0) return Err(IoError::last());
    if (na != nb) return false;
    if (na == 0) return true;
    if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) return false;
  }
}

enum class CopyDecision { Identical, Copy };

Result<CopyDecision, CopyError> decide_copy(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  auto src = fs::status(source, ec);
  if (ec) return Err(CopyError(IoError(ec)));
  if (!fs::is_regular_file(src)) return Err(CopyError(CopyError::SourceNotFile{source}));
  auto dst = fs::status(target, ec);
  if (ec) {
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
  return with_suffix(target, fmt::format(".tmp.{}.{}", static_cast<uint32_t>(::getpid()),
                                         since_epoch<std::chrono::nanoseconds>()));
}

Task<Result<void, IoError>> replace_file(fs::path source, fs::path target) {
  // rename(2) replaces the target atomically: readers see the old file or
  // the new one, never none, and a failure leaves the old one.
  co_return co_await run_blocking([&]() -> Result<void, IoError> {
    if (::rename(source.c_str(), target.c_str()) != 0) return Err(IoError::last());
    return {};
  });
}

Result<void, IoError> create_dir_all_now(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  return from_ec(ec);
}

Result<void, IoError> create_parent_dirs_now(const fs::path& target) {
  if (!target.has_parent_path()) return {};
  return create_dir_all_now(target.parent_path());
}

Task<Result<void, IoError>> create_dir_all(fs::path dir) {
  co_return co_await run_blocking([&] { return create_dir_all_now(dir); });
}

Task<Result<void, IoError>> write_atomic(fs::path target, std::string contents) {
  auto made = co_await run_blocking([&] { return create_parent_dirs_now(target); });
  if (!made) co_return made;
  fs::path tmp = temp_file_path(target);
  auto written = co_await run_blocking([&] { return write_file_synced(tmp, contents); });
  if (!written) co_return written;
  auto replaced = co_await replace_file(tmp, target);
  if (!replaced) {
    // The old target is still in place; do not leave the new bytes behind.
    co_await run_blocking([&] { ::unlink(tmp.c_str()); });
  }
  co_return replaced;
}

Task<Result<std::optional<fs::path>, IoError>> quarantine_corrupt_file(fs::path file) {
  co_return co_await run_blocking([&]() -> Result<std::optional<fs::path>, IoError> {
    std::error_code ec;
    [[maybe_unused]] auto st = fs::status(file, ec);
    if (ec) return std::optional<fs::path>();
    fs::path aside =
        with_suffix(file, fmt::format(".corrupt-{}", since_epoch<std::chrono::seconds>()));
    if (::rename(file.c_str(), aside.c_str()) != 0) return Err(IoError::last());
    return std::optional<fs::path>(std::move(aside));
  });
}

TempFileGuard::~TempFileGuard() {
  if (armed_) {
    std::error_code ec;
    fs::remove(path_, ec);
  }
}

TempFileGuard::TempFileGuard(TempFileGuard&& other) noexcept
    : path_(std::move(other.path_)), armed_(other.armed_) {
  other.armed_ = false;
}

TempFileGuard& TempFileGuard::operator=(TempFileGuard&& other) noexcept {
  if (this != &other) {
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
  path_.reset();
  std::error_code ec;
  fs::remove(p, ec);
}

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
    return {};
  });
}

namespace {

Result<void, IoError> list_dir_blocking(const fs::path& dir, std::vector<DirEntryInfo>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return Err(IoError(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    // The entry's own type comes from the listing; a link is asked where it
    // points only to tell links to directories apart.
    auto own = entry.symlink_status(ec);
    if (ec) return Err(IoError(ec));
    DirEntryInfo info{entry.path(), fs::is_directory(own), fs::is_symlink(own)};
    if (info.is_symlink) {
      std::error_code target_ec;
      info.is_dir = fs::is_directory(entry.status(target_ec)) && !target_ec;
    }
    out.push_back(std::move(info));
  }
  if (ec) return Err(IoError(ec));
  return {};
}

Result<std::vector<DirEntryInfo>, IoError> walk_blocking(const fs::path& root) {
  std::vector<DirEntryInfo> entries;
  auto first = list_dir_blocking(root, entries);
  if (!first) return Err(first.error());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].is_dir || entries[i].is_symlink) continue;
    fs::path sub = entries[i].path;
    auto listed = list_dir_blocking(sub, entries);
    if (!listed) return Err(listed.error());
  }
  return entries;
}

std::vector<fs::path> regular_files(const std::vector<DirEntryInfo>& entries) {
  std::vector<fs::path> files;
  for (const auto& e : entries) {
    if (!e.is_dir && !e.is_symlink) files.push_back(e.path);
  }
  return files;
}

}  // namespace

Task<Result<void, IoError>> list_dir(fs::path dir, std::vector<DirEntryInfo>& out) {
  co_return co_await run_blocking([&] { return list_dir_blocking(dir, out); });
}

Task<Result<std::vector<DirEntryInfo>, IoError>> list_dir_if_exists(fs::path dir) {
  std::vector<DirEntryInfo> entries;
  auto listed = co_await list_dir(dir, entries);
  if (!listed) {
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
  co_return regular_files(*walked);
}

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
    if (!excluded.contains(f)) kept.push_back(std::move(f));
  }
  co_return kept;
}

// ---- Copying ----

Task<Result<bool, CopyError>> copy_file_if_changed(fs::path source, fs::path target) {
  auto decision = co_await run_blocking([&] { return decide_copy(source, target); });
  if (!decision) co_return Err(decision.error());
  if (*decision == CopyDecision::Identical) co_return false;

  fs::path tmp = temp_file_path(target);
  auto copied = co_await run_blocking([&]() -> Result<void, IoError> {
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
  handle.set_total(tasks.size());
  std::optional<CopyError> failure;
  co_await run_bounded<Result<bool, CopyError>>(
      tasks.size(), kCopyParallelism,
      [&](size_t i) { return copy_file_if_changed(tasks[i].source, tasks[i].target); },
      [&](size_t, Result<bool, CopyError> r) {
        if (!r) {
          failure.emplace(std::move(r.error()));
          return false;
        }
        handle.add_progress(1);
        return true;
      });
  handle.finish();
  if (failure) co_return Err(CopyFilesError(std::move(*failure)));
  co_return Result<void, CopyFilesError>{};
}

// ---- Log lines ----

void log_copy_tasks(std::string_view label, std::string_view instance_id,
                    const std::vector<CopyTask>& tasks) {
  log_info(kLogTarget, "{} for instance '{}': {} copy task(s)", label, instance_id, tasks.size());
  if (!log_enabled(LogLevel::Debug)) return;
  for (size_t i = 0; i < tasks.size(); ++i) {
    log_debug(kLogTarget, "{} for instance '{}' copy[{}]: {} -> {}", label, instance_id, i,
              path_display(tasks[i].source), path_display(tasks[i].target));
  }
}

}  // namespace korvel
