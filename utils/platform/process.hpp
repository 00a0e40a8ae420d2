#pragma once
// Child processes. A child is started from an argument vector (no shell, no
// search of `PATH`), with standard input from the null device, the
// launcher's environment, only descriptors 0-2, and a process group of its
// own, so that killing it also ends whatever it started. Its exit is awaited
// on the asynchronous runtime, never by blocking a thread.
//
// A child is never left behind as a zombie: a handle that is dropped, or
// whose wait is cancelled, kills the child's group and has it reaped in the
// background; a detached child keeps running and is reaped when it ends.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utils/error.hpp"
#include "utils/platform/platform.hpp"
#include "utils/runtime.hpp"

namespace korvel::platform {

// Where a child's standard output or standard error goes.
struct ChildOutput {
  enum class Kind { Null, Pipe, File };
  Kind kind = Kind::Null;
  // For `File`: a descriptor the caller opened for writing. It stays the
  // caller's; the child gets a copy. One descriptor may serve both streams.
  int fd = -1;

  static ChildOutput null() { return {}; }
  static ChildOutput pipe() { return {Kind::Pipe, -1}; }
  static ChildOutput file(int fd) { return {Kind::File, fd}; }
};

struct ProcessSpec {
  // Started as given; a relative path is taken against the launcher's
  // current directory, whatever `working_dir` says.
  std::filesystem::path program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> working_dir;
  ChildOutput stdout_to;
  ChildOutput stderr_to;
  // "NAME=value" entries that replace or join the launcher's environment.
  std::vector<std::string> env_set = {};
};

// The entry a child needs to read its arguments and paths as UTF-8: none
// when the locale `env` names for character types (LC_ALL, LC_CTYPE, then
// LANG) is a UTF-8 one this machine has, else "LC_ALL=C.UTF-8". Without
// it a JVM falls back to ASCII and turns every other character into "?".
std::optional<std::string> utf8_locale_entry(const EnvLookup& env = process_env());

// How a child ended: an exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;

  bool success() const { return code == 0; }
  // The code as a shell reports it: the exit code, or 128 + the signal.
  int shell_code() const { return code ? *code : 128 + signal.value_or(0); }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// What a captured run printed; each stream keeps at most
// `kMaxCapturedBytes`, the rest is read and dropped.
struct CapturedOutput {
  ExitStatus status;
  std::string stdout_text;
  std::string stderr_text;
};
inline constexpr size_t kMaxCapturedBytes = size_t{16} << 20;

// What a cancelled wait does with the child.
enum class OnCancel : uint8_t {
  // Kills the group and hands the child to the background reaper.
  Kill,
  // Leaves the child running and the handle as it was, to be waited for again.
  Leave,
};

// The limits of a captured run; an absent one does not apply.
struct CaptureLimits {
  // From the start to the exit.
  std::optional<std::chrono::milliseconds> total;
  // The longest time in which neither stream carries a byte.
  std::optional<std::chrono::milliseconds> silence;
};

class ChildProcess {
 public:
  // Starts the child. A program that is missing, not executable or a
  // directory is an error here, and nothing keeps running.
  static Result<ChildProcess, IoError> spawn(const ProcessSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills the group and hands the child to the background reaper unless it
  // was waited for or detached.
  ~ChildProcess();

  int pid() const { return pid_; }
  // False once the child was reaped, detached or handed to the reaper.
  bool running() const { return pidfd_ >= 0; }

  // Waits for the exit and reaps the child. A cancelled wait gives
  // `operation_canceled` and does with the child what `on_cancel` says.
  Task<Result<ExitStatus, IoError>> wait(OnCancel on_cancel = OnCancel::Kill);
  // Sends SIGKILL to the child's group; the handle still reaps it.
  void kill_group();
  // Leaves the child running and gives up the handle; the child is reaped
  // in the background when it ends. Its pipes, if any, are closed here.
  void detach();

  // The read ends of the stream pipes (the caller takes them over), -1
  // when that stream is not a pipe or was taken already.
  int take_stdout_pipe();
  int take_stderr_pipe();

 private:
  friend Task<Result<CapturedOutput, IoError>> run_capture(ProcessSpec spec, CaptureLimits limits);
  ChildProcess() = default;
  // Waits for the exit; with `reap` false the child stays a zombie, so
  // its group id cannot be taken by another process meanwhile.
  Task<Result<ExitStatus, IoError>> wait_exit(bool reap, OnCancel on_cancel);
  // Reaps a child that has exited already.
  void reap_exited();
  void release();
  void abandon();  // kill the group, then the reaper takes over

  int pid_ = -1;
  int pidfd_ = -1;
  int stdout_pipe_ = -1;
  int stderr_pipe_ = -1;
};

// Runs a child with both streams piped (`stdout_to` and `stderr_to` are
// ignored), reading both at once until both end and the child has exited.
// When a limit passes first, the group is killed and the result is an error
// of kind `timed_out` (a silence says so in its text); a cancelled run kills
// the group too.
Task<Result<CapturedOutput, IoError>> run_capture(ProcessSpec spec, CaptureLimits limits);

// As above with `limit` for the whole run.
inline Task<Result<CapturedOutput, IoError>> run_capture(ProcessSpec spec,
                                                         std::chrono::milliseconds limit) {
  return run_capture(std::move(spec), CaptureLimits{limit, std::nullopt});
}

}  // namespace korvel::platform
