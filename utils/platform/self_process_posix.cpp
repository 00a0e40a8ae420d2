// The running process on Linux: /proc/self/exe, ELF headers, posix_spawn.
#if !defined(_WIN32)

#include <elf.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "utils/platform/file.hpp"
#include "utils/platform/platform.hpp"
#include "utils/platform/self_process.hpp"

// Handed to posix_spawn in `spawn_detached`, so the child gets this process's environment as it
// stands at that moment.
extern char** environ;

namespace korvel::platform {

namespace fs = std::filesystem;

namespace {

// What `capture_process_start` saw, guarded by `mutex`. Once `captured` is set, either
// `executable` holds the path or `executable_errno` says why it could not be read.
struct StartRecord {
  std::mutex mutex;
  bool captured = false;
  std::optional<fs::path> executable;
  int executable_errno = 0;
  std::vector<std::string> args;
};

StartRecord& start_record() {
  // A function-local static is built on first use, under the language's own locking, so the record
  // is ready however early `main` asks for it.
  static StartRecord record;
  return record;
}

// The kernel keeps this link pointing at the running image. After that file is replaced the link's
// text gains a " (deleted)" suffix, which is why the early capture matters.
Result<fs::path, IoError> read_self_exe() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Err(IoError(ec));
  return path;
}

#if defined(__x86_64__)
constexpr uint16_t kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kHostMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kHostMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kHostMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr uint16_t kHostMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr uint16_t kHostMachine = EM_S390;
#else
#error "no ELF machine known for this architecture"
#endif

constexpr unsigned char kHostClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
// The smallest input worth parsing: 64 bytes for a 64-bit host, 52 for a 32-bit one.
constexpr size_t kHeaderSize = sizeof(void*) == 8 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kHostData = ELFDATA2LSB;
#else
constexpr unsigned char kHostData = ELFDATA2MSB;
#endif

// The header's 16-bit field at `offset`, in the host's byte order (which
// the caller has checked is the image's).
uint16_t half_at(std::string_view bytes, size_t offset) {
  uint16_t v = 0;
  // Copied bytewise because a view's data need not be aligned for a 16-bit read. The caller must
  // have checked that `offset` + 2 lies within `bytes`.
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// Names beside the executable tried for the new image, in turn.
constexpr int kStagingAttempts = 16;

// Creates the new image's file beside `executable`: the first of the
// staging names that nothing (a link, a FIFO, anything) holds.
Result<std::pair<File, fs::path>, IoError> create_staging(const fs::path& executable,
                                                          std::string_view staging, uint32_t mode) {
  // With staging "new_launcher_update" and process id 4242 the names run
  // ".new_launcher_update.4242", then the same with ".1", up to ".15".
  const auto stem = fmt::format(".{}.{}", staging, current_process_id());
  OpenOptions options = for_writing(mode, Create::Exclusive);
  options.no_follow = true;
  for (int n = 0;; ++n) {
    auto path = executable.parent_path() / (n == 0 ? stem : fmt::format("{}.{}", stem, n));
    auto created = open_file(path, options);
    if (created) return std::pair{std::move(*created), std::move(path)};
    // Only a taken name is worth another try; an error such as a read-only directory would repeat
    // for each name. At n = 15 the sixteenth name has failed too, and its file_exists error is
    // returned.
    if (created.error().code() != std::errc::file_exists || n + 1 == kStagingAttempts) {
      return Err(created.error());
    }
  }
}

}  // namespace

void capture_process_start(int argc, const char* const* argv) {
  auto& r = start_record();
  std::lock_guard lock(r.mutex);
  r.captured = true;
  if (auto exe = read_self_exe()) {
    r.executable = std::move(*exe);
  } else {
    // The failure is kept as a plain errno so that `current_executable` can rebuild the same error
    // later.
    r.executable_errno = exe.error().code().value();
  }
  // A repeated call replaces the arguments and does not append to them.
  r.args.clear();
  for (int i = 0; i < argc; ++i) r.args.emplace_back(argv[i] ? argv[i] : "");
}

Result<fs::path, IoError> current_executable() {
  auto& r = start_record();
  {
    std::lock_guard lock(r.mutex);
    if (r.captured) {
      if (r.executable) return *r.executable;
      // A failed capture is reported as it was and not retried, since a fresh read might by now
      // name a replaced image.
      return Err(IoError::from_errno(r.executable_errno));
    }
  }
  return read_self_exe();
}

std::vector<std::string> process_arguments() {
  auto& r = start_record();
  {
    // The inner scope releases the mutex before `current_executable` is called. That function
    // locks the same non-recursive mutex, so holding it here would deadlock.
    std::lock_guard lock(r.mutex);
    if (!r.args.empty()) return r.args;
  }
  auto exe = current_executable();
  // The result has exactly one element on this path, an empty string if the path cannot be read,
  // so a caller can rely on a first element.
  return {exe ? exe->string() : std::string()};
}

bool is_host_executable(std::string_view bytes) {
  // This check comes first because it keeps the fixed offsets read below inside the view, an empty
  // one included.
  if (bytes.size() < kHeaderSize) return false;
  if (std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return false;
  if (static_cast<unsigned char>(bytes[EI_CLASS]) != kHostClass) return false;
  if (static_cast<unsigned char>(bytes[EI_DATA]) != kHostData) return false;
  // The 64-bit layout serves both classes: `e_type` and `e_machine` directly follow the 16
  // identification bytes, at offsets 16 and 18 in either header.
  uint16_t type = half_at(bytes, offsetof(Elf64_Ehdr, e_type));
  // Position-independent executables carry ET_DYN, the type shared libraries use, so both types
  // have to pass.
  if (type != ET_EXEC && type != ET_DYN) return false;
  return half_at(bytes, offsetof(Elf64_Ehdr, e_machine)) == kHostMachine;
}

Result<void, IoError> replace_executable(std::string_view bytes, const fs::path& executable,
                                         std::string_view staging) {
  struct stat st {};
  if (::stat(executable.c_str(), &st) != 0) return Err(IoError::last());
  // 07777 keeps the set-user-ID, set-group-ID and sticky bits along with the nine permission bits,
  // and drops the file type.
  auto mode = static_cast<uint32_t>(st.st_mode & 07777);

  // Beside the executable, so the final step is a rename within one file
  // system.
  auto created = create_staging(executable, staging, mode);
  if (!created) return Err(created.error());
  File file = std::move(created->first);
  const fs::path path = std::move(created->second);
  // Shared exit for failures once the staging file exists. The error is built as the argument, so
  // errno is read before the close and the removal can overwrite it.
  auto fail = [&](IoError e) -> Result<void, IoError> {
    (void)file.close();
    (void)remove_file(path);
    return Err(std::move(e));
  };
  // The process's mask may have narrowed the bits at creation.
  if (::fchmod(file.native(), static_cast<mode_t>(mode)) != 0) return fail(IoError::last());
  if (auto written = write_all(file, bytes); !written) return fail(written.error());
  // The contents must reach the disk before the rename does, or a crash could leave the
  // executable's name on an incomplete file.
  if (auto flushed = flush(file); !flushed) return fail(flushed.error());
  if (auto closed = file.close(); !closed) return fail(closed.error());
  if (auto renamed = rename_path(path, executable); !renamed) return fail(renamed.error());
  // The new name is an entry in the directory, so the rename outlasts a crash only once the
  // directory is flushed too.
  return flush_dir(executable.parent_path());
}

Result<void, IoError> spawn_detached(const fs::path& program,
                                     const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // In the child this closes descriptor 3 and upward, leaving the standard streams. These
  // functions return their error number, so `rc` carries the first failure past the later steps to
  // the shared cleanup.
  int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A fresh start: no signal blocked (the caller's thread may block some)
  // and SIGPIPE at its default.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // The mask and the default set below take effect only if their flags are set here. An ignored
  // SIGPIPE would otherwise stay ignored across the exec.
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &defaults);

  std::string arg0 = program.string();
  // argv needs writable `char*`, hence the copies. They must stay unchanged until the spawn, as
  // `argv` points into them.
  std::vector<std::string> rest = args;
  std::vector<char*> argv;
  // Two extra slots: the program name in front and the null that ends the list.
  argv.reserve(rest.size() + 2);
  argv.push_back(arg0.data());
  for (auto& a : rest) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn takes the path as given and does not search PATH, unlike posix_spawnp.
  if (rc == 0) rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Err(IoError::from_errno(rc));
  return {};
}

}  // namespace korvel::platform

#endif
