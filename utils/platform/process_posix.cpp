// Child processes on Linux: posix_spawn, a pidfd per child, and one
// background thread that reaps children nobody waits for any more.
#if !defined(_WIN32)

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "utils/fatal.hpp"
#include "utils/platform/process.hpp"

// Starts children with posix_spawn and holds each one through a pidfd, whose owner has the duty to
// reap the child. That owner is first the ChildProcess handle; abandon and detach pass the
// descriptor on to the Reaper thread, and a pidfd_ of -1 marks a handle with nothing left to kill
// or wait for. run_capture joins these parts: it spawns with two pipes, drains both while it waits
// for the exit, and races all of that against a timer. Until the child is reaped its pid cannot be
// reused, so signals to its group have to come before the reaping.
extern char** environ;

namespace korvel::platform {
namespace {

using asio::experimental::awaitable_operators::operator&&;
using asio::experimental::awaitable_operators::operator||;

// Errors, cancellation included, arrive as a tuple element and not as an exception. The || in
// run_capture depends on this, since it takes a branch that throws as failed and goes on waiting
// for the other.
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

// Resetting to -1 makes a second call harmless; otherwise it could close an unrelated descriptor
// that got the same number.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Owns one descriptor, so that each early return in spawn closes the pipe ends made so far.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { close_fd(fd_); }
  int get() const { return fd_; }
  // Gives up ownership: the caller must close the result, and the destructor then finds -1.
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    close_fd(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Reaps children that were killed or detached: a thread polling their
// pidfds, woken through an eventfd when another child is handed over. It
// lives until the process ends.
class Reaper {
 public:
  // The object is deliberately not destroyed, because the detached thread goes on using its
  // members while the process shuts down.
  static Reaper& get() {
    static Reaper* reaper = new Reaper();
    return *reaper;
  }

  // Takes ownership of the pidfd. It is queued before the wake-up is written, so a thread that
  // consumes the wake-up finds it in pending_ on its next round.
  void adopt(int pidfd) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(pidfd);
    }
    uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

 private:
  Reaper() {
    wake_fd_ = eventfd(0, EFD_CLOEXEC);
    if (wake_fd_ < 0) fatal_error("cannot create the child reaper's eventfd");
    // Started last, once wake_fd_ is valid, since run polls it at once.
    std::thread([this] { run(); }).detach();
  }

  void run() {
    std::vector<int> pidfds;
    std::vector<pollfd> polled;
    for (;;) {
      {
        // The lock covers only the move out of pending_, not the poll, so adopt does not have to
        // wait until some child ends.
        std::lock_guard lock(mutex_);
        pidfds.insert(pidfds.end(), pending_.begin(), pending_.end());
        pending_.clear();
      }
      // Slot 0 is the wake-up descriptor and the children follow from slot 1, which is why the
      // scan below starts at 1. A handover after the lock was released is not lost: the eventfd
      // stays readable until it is read.
      polled.assign(1, pollfd{wake_fd_, POLLIN, 0});
      for (int fd : pidfds) polled.push_back(pollfd{fd, POLLIN, 0});
      // An interrupted poll just starts another round; the children already taken are still in
      // pidfds.
      if (::poll(polled.data(), polled.size(), -1) < 0) continue;
      if (polled[0].revents != 0) {
        uint64_t count = 0;
        // Reading sets the counter back to zero, without which poll would return at once every
        // time. Several handovers may share one wake-up, since the next round takes the whole
        // queue.
        [[maybe_unused]] auto got = ::read(wake_fd_, &count, sizeof count);
      }
      std::vector<int> still;
      for (size_t i = 1; i < polled.size(); ++i) {
        int fd = polled[i].fd;
        if (polled[i].revents != 0) {
          siginfo_t info{};
          int rc = waitid(P_PIDFD, static_cast<id_t>(fd), &info, WEXITED | WNOHANG);
          // With WNOHANG a zero si_pid means that nothing was reaped yet, so the descriptor is
          // kept. ECHILD means there is no such child left to reap, and keeping its descriptor
          // would wake the loop again and again.
          if ((rc == 0 && info.si_pid != 0) || (rc < 0 && errno == ECHILD)) {
            ::close(fd);
            continue;
          }
        }
        still.push_back(fd);
      }
      pidfds.swap(still);
    }
  }

  std::mutex mutex_;
  std::vector<int> pending_;
  int wake_fd_ = -1;
};

// si_status holds the exit code after a normal exit and the signal number otherwise, so exactly
// one of the two fields is set.
ExitStatus status_of(const siginfo_t& info) {
  ExitStatus status;
  if (info.si_code == CLD_EXITED) {
    status.code = info.si_status;
  } else {
    status.signal = info.si_status;
  }
  return status;
}

// Ties the two posix_spawn objects to a scope, so that they are destroyed on every return from
// spawn. Copying is off because two owners would destroy the same objects twice.
struct SpawnState {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnState() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnState() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnState(const SpawnState&) = delete;
  SpawnState& operator=(const SpawnState&) = delete;
};

// Both ends are close-on-exec, so a child started at the same moment elsewhere does not inherit a
// write end and hold back the end of file. The copies dup2 makes in the child lose that flag.
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

using Clock = std::chrono::steady_clock;

// Reads a pipe to its end, keeping at most the capture limit and noting
// when a byte last came. Gives the error that ended the reading (end of
// file included).
Task<std::error_code> drain(asio::posix::stream_descriptor& pipe, std::string& out,
                            Clock::time_point& last_output) {
  std::array<char, 65536> buf;
  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buf), kNoThrow);
    // Bytes beyond the cap count as output too, so a child that prints a lot is not taken for
    // silent.
    if (n > 0) last_output = Clock::now();
    // Past the cap the loop still reads, or the child would block on a full pipe. Of 20000000
    // bytes the first 16777216 are kept.
    if (n > 0 && out.size() < kMaxCapturedBytes) {
      out.append(buf.data(), std::min(n, kMaxCapturedBytes - out.size()));
    }
    if (ec) co_return ec;
  }
}

enum class LimitPassed { None, Total, Silence };

// Which limit passed first; `None` when the wait was cancelled. A silence
// is measured from the last byte the drains noted, so the timer is set
// again whenever output came meanwhile.
Task<LimitPassed> limit_passes(asio::steady_timer& timer, const CaptureLimits& limits,
                               Clock::time_point start, const Clock::time_point& last_output) {
  for (;;) {
    auto deadline = Clock::time_point::max();
    if (limits.total) deadline = start + *limits.total;
    // With silence at 250 ms and a byte at 100 ms, the timer first set for 250 ms wakes, finds 350
    // ms not reached, and is set again. With no limit at all the deadline stays at the maximum and
    // only cancellation ends the wait.
    if (limits.silence) deadline = std::min(deadline, last_output + *limits.silence);
    timer.expires_at(deadline);
    auto [ec] = co_await timer.async_wait(kNoThrow);
    if (ec) co_return LimitPassed::None;
    const auto now = Clock::now();
    // Checked first, so the total wins when both limits have passed by the time the timer wakes.
    if (limits.total && now >= start + *limits.total) co_return LimitPassed::Total;
    if (limits.silence && now >= last_output + *limits.silence) co_return LimitPassed::Silence;
  }
}

// Whole seconds are shortened: 60000 ms gives "60 s", while 1500 ms stays "1500 ms".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 != 0) return std::to_string(d.count()) + " ms";
  return std::to_string(d.count() / 1000) + " s";
}

}  // namespace

// Gathers file actions and attributes, builds argv and the environment, starts the child and opens
// its pidfd. The write ends of the pipes close on return; were one left open here, the reader
// would not see the end of file.
Result<ChildProcess, IoError> ChildProcess::spawn(const ProcessSpec& spec) {
  std::error_code ec;
  // The working directory is entered before the program is looked up.
  auto program = std::filesystem::absolute(spec.program, ec);
  if (ec) return Err(IoError(ec));

  UniqueFd out_read, out_write, err_read, err_write;
  using Kind = ChildOutput::Kind;
  if (spec.stdout_to.kind == Kind::Pipe && !make_pipe(out_read, out_write)) {
    return Err(IoError::last());
  }
  if (spec.stderr_to.kind == Kind::Pipe && !make_pipe(err_read, err_write)) {
    return Err(IoError::last());
  }

  SpawnState st;
  int rc = 0;
  // Keeps the first error only. Later actions are still added, but the check of rc further down
  // returns before anything is started.
  auto step = [&rc](int r) {
    if (rc == 0) rc = r;
  };
  // Copies first, so that a source descriptor below 3 is not overwritten
  // by an open before it is copied.
  auto copy_to = [&](const ChildOutput& to, int pipe_write, int target) {
    if (to.kind == Kind::Pipe)
      step(posix_spawn_file_actions_adddup2(&st.actions, pipe_write, target));
    if (to.kind == Kind::File) {
      step(to.fd < 0 ? EBADF : posix_spawn_file_actions_adddup2(&st.actions, to.fd, target));
    }
  };
  copy_to(spec.stdout_to, out_write.get(), 1);
  copy_to(spec.stderr_to, err_write.get(), 2);
  step(posix_spawn_file_actions_addopen(&st.actions, 0, "/dev/null", O_RDONLY, 0));
  if (spec.stdout_to.kind == Kind::Null) {
    step(posix_spawn_file_actions_addopen(&st.actions, 1, "/dev/null", O_WRONLY, 0));
  }
  if (spec.stderr_to.kind == Kind::Null) {
    step(posix_spawn_file_actions_addopen(&st.actions, 2, "/dev/null", O_WRONLY, 0));
  }
  if (spec.working_dir) {
    step(posix_spawn_file_actions_addchdir_np(&st.actions, spec.working_dir->c_str()));
  }
  // Comes last, because the descriptors copied above may themselves be 3 or higher and must stay
  // open until then.
  step(posix_spawn_file_actions_addclosefrom_np(&st.actions, 3));

  // Its own group; no signal blocked; SIGPIPE back to its default, since
  // the launcher itself ignores it.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  step(posix_spawnattr_setflags(
      &st.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  // Zero makes the child the leader of a new group whose id is its own pid; kill(-pid) relies on
  // that.
  step(posix_spawnattr_setpgroup(&st.attr, 0));
  step(posix_spawnattr_setsigmask(&st.attr, &none));
  step(posix_spawnattr_setsigdefault(&st.attr, &defaults));
  if (rc != 0) return Err(IoError::from_errno(rc));

  // argv needs writable strings, hence the copies. The child sees the program as the caller wrote
  // it, not the absolute path used to start it.
  std::string arg0 = spec.program.string();
  std::vector<std::string> args = spec.args;
  std::vector<char*> argv;
  // Two more than the arguments: the program name in front and the closing null.
  argv.reserve(args.size() + 2);
  argv.push_back(arg0.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The launcher's environment, with the `env_set` entries in place of those
  // of the same name.
  std::vector<std::string> env_entries;
  // Left empty when env_set is empty, in which case the launcher's environ is passed on directly.
  std::vector<char*> envp;
  if (!spec.env_set.empty()) {
    auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      bool replaced =
          std::any_of(spec.env_set.begin(), spec.env_set.end(),
                      [&](const std::string& s) { return name_of(s) == name_of(entry); });
      if (!replaced) env_entries.emplace_back(entry);
    }
    env_entries.insert(env_entries.end(), spec.env_set.begin(), spec.env_set.end());
    // Pointers are taken only once env_entries is complete, since a growing vector would move the
    // strings and leave them dangling.
    for (auto& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  pid_t pid = 0;
  rc = posix_spawn(&pid, program.c_str(), &st.actions, &st.attr, argv.data(),
                   envp.empty() ? environ : envp.data());
  if (rc != 0) return Err(IoError::from_errno(rc));

  // The child is not reaped before this point, so even if it has already ended, its pid still
  // names it.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    // Saved at once, because the kill and wait calls that follow can overwrite errno. Without a
    // pidfd no handle can own the child, so it is killed and reaped right here.
    int e = errno;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Err(IoError::from_errno(e));
  }
  fcntl(pidfd, F_SETFD, FD_CLOEXEC);

  ChildProcess child;
  child.pid_ = pid;
  child.pidfd_ = pidfd;
  child.stdout_pipe_ = out_read.release();
  child.stderr_pipe_ = err_read.release();
  return child;
}

// The source is left with -1 everywhere, so its destructor neither kills the child nor closes a
// pipe.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      stdout_pipe_(std::exchange(other.stdout_pipe_, -1)),
      stderr_pipe_(std::exchange(other.stderr_pipe_, -1)) {}

// The child held so far is killed and handed to the reaper before the new one is taken. The self
// check keeps an assignment to itself from killing its own child.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    abandon();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    stdout_pipe_ = std::exchange(other.stdout_pipe_, -1);
    stderr_pipe_ = std::exchange(other.stderr_pipe_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() { abandon(); }

// The guard matters: after the reaping, pid_ keeps its value but may belong to a stranger.
void ChildProcess::kill_group() {
  if (pidfd_ < 0) return;
  // The group id stays the child's as long as the child is not reaped.
  ::kill(-pid_, SIGKILL);
  // The child itself even when it left its group.
  syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
}

// Closes only the pipe ends not taken yet. A child that goes on writing to such a pipe gets
// SIGPIPE, which spawn has set back to its default.
void ChildProcess::release() {
  close_fd(stdout_pipe_);
  close_fd(stderr_pipe_);
}

// Can be called repeatedly: the exchange leaves -1, and later calls return early. The kill must
// precede the handover, after which the reaper may free the pid at any time.
void ChildProcess::abandon() {
  release();
  if (pidfd_ < 0) return;
  kill_group();
  Reaper::get().adopt(std::exchange(pidfd_, -1));
}

void ChildProcess::detach() {
  release();
  if (pidfd_ >= 0) Reaper::get().adopt(std::exchange(pidfd_, -1));
}

int ChildProcess::take_stdout_pipe() { return std::exchange(stdout_pipe_, -1); }
int ChildProcess::take_stderr_pipe() { return std::exchange(stderr_pipe_, -1); }

Task<Result<ExitStatus, IoError>> ChildProcess::wait(OnCancel on_cancel) {
  return wait_exit(true, on_cancel);
}

// Uses the handle across suspensions, so the handle must neither move nor be destroyed while a
// wait is under way.
Task<Result<ExitStatus, IoError>> ChildProcess::wait_exit(bool reap, OnCancel on_cancel) {
  if (pidfd_ < 0) co_return Err(IoError(std::make_error_code(std::errc::no_child_process)));
  auto executor = co_await asio::this_coro::executor;
  // The reactor gets a copy, so that it never closes the handle's own pidfd.
  int copy = fcntl(pidfd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) co_return Err(IoError::last());
  asio::posix::stream_descriptor exited(executor, copy);
  for (;;) {
    // A pidfd becomes readable when its process ends.
    auto [ec] = co_await exited.async_wait(asio::posix::stream_descriptor::wait_read, kNoThrow);
    if (ec == asio::error::operation_aborted) {
      // With Leave, pidfd_ is untouched and only the copy is closed, so a later wait can start
      // afresh.
      if (on_cancel == OnCancel::Kill) abandon();
      co_return Err(IoError(std::make_error_code(std::errc::operation_canceled)));
    }
    if (ec) {
      abandon();
      co_return Err(IoError(ec));
    }
    siginfo_t info{};
    // WNOHANG keeps the runtime's thread from blocking; WNOWAIT reads the status but leaves the
    // zombie in place.
    int flags = WEXITED | WNOHANG | (reap ? 0 : WNOWAIT);
    if (waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, flags) != 0) {
      if (errno == EINTR) continue;
      auto error = IoError::last();
      abandon();
      co_return Err(std::move(error));
    }
    if (info.si_pid == 0) continue;  // not yet
    // Without reap the pidfd stays open, so the caller can still kill the group and must then reap
    // through reap_exited or abandon.
    if (reap) close_fd(pidfd_);
    co_return status_of(info);
  }
}

// Has no WNOHANG, so it would block the thread on a running child; call it only after
// wait_exit(false) gave a status.
void ChildProcess::reap_exited() {
  if (pidfd_ < 0) return;
  siginfo_t info{};
  while (waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED) != 0 && errno == EINTR) {
  }
  close_fd(pidfd_);
}

Task<Result<CapturedOutput, IoError>> run_capture(ProcessSpec spec, CaptureLimits limits) {
  spec.stdout_to = ChildOutput::pipe();
  spec.stderr_to = ChildOutput::pipe();
  auto spawned = ChildProcess::spawn(spec);
  if (!spawned) co_return Err(std::move(spawned.error()));
  ChildProcess child = std::move(*spawned);

  auto executor = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor out_pipe(executor, child.take_stdout_pipe());
  asio::posix::stream_descriptor err_pipe(executor, child.take_stderr_pipe());
  asio::steady_timer timer(executor);
  CapturedOutput captured;
  const Clock::time_point start = Clock::now();
  Clock::time_point last_output = start;

  // The left side ends only when both pipes are closed and the child has exited, so a grandchild
  // that keeps a pipe open holds it up until a limit passes. All branches write to locals of this
  // coroutine, which outlive them.
  auto outcome = co_await ((drain(out_pipe, captured.stdout_text, last_output) &&
                            drain(err_pipe, captured.stderr_text, last_output) &&
                            child.wait_exit(false, OnCancel::Kill)) ||
                           limit_passes(timer, limits, start, last_output));
  if (outcome.index() == 1) {
    // Needed even if the child has exited: as an unreaped zombie it keeps the group id, so the
    // kill still reaches a grandchild that holds the pipes. If the cancelled wait has already
    // abandoned the child, this does nothing.
    child.abandon();
    const auto timed_out = std::make_error_code(std::errc::timed_out);
    switch (std::get<1>(outcome)) {
      case LimitPassed::Total: co_return Err(IoError(timed_out));
      case LimitPassed::Silence:
        co_return Err(
            IoError(timed_out, "killed after no output for " + duration_text(*limits.silence)));
      case LimitPassed::None: break;
    }
    co_return Err(IoError(std::make_error_code(std::errc::operation_canceled)));
  }
  auto& [out_end, err_end, exit] = std::get<0>(outcome);
  if (!exit) co_return Err(std::move(exit.error()));
  // End of file is the normal end of a stream; anything else means the text may be incomplete, so
  // the run fails.
  for (auto end : {out_end, err_end}) {
    if (end != asio::error::eof) {
      child.abandon();
      co_return Err(IoError(end == asio::error::operation_aborted
                                ? std::make_error_code(std::errc::operation_canceled)
                                : end));
    }
  }
  child.reap_exited();
  captured.status = *exit;
  co_return captured;
}

// The first variable that is set and not empty decides, even if a later one names a UTF-8 locale:
// LC_ALL=POSIX with LANG=C.UTF-8 still gives the entry. newlocale fails for a locale that is not
// installed, which counts as not UTF-8.
std::optional<std::string> utf8_locale_entry(const EnvLookup& env) {
  std::string name = "C";
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (auto value = env(var); value && !value->empty()) {
      name = *value;
      break;
    }
  }
  bool utf8 = false;
  if (locale_t loc = newlocale(LC_CTYPE_MASK, name.c_str(), locale_t(0))) {
    // The view points into data of loc, so it has to be compared before freelocale.
    std::string_view codeset = nl_langinfo_l(CODESET, loc);
    utf8 = codeset == "UTF-8";
    freelocale(loc);
  }
  if (utf8) return std::nullopt;
  return "LC_ALL=C.UTF-8";
}

}  // namespace korvel::platform

#endif
