#pragma once
// The running game: a child process in a group of its own whose standard
// output and standard error both go to the launch log, through one open
// file, so their lines interleave in the order written.
//
// Dropping the handle leaves the game running (the launcher may quit while
// the game plays); stopping it is always explicit, through `kill`.

#include <filesystem>
#include <string>
#include <vector>

#include "backend/job_event.hpp"
#include "backend/launch_errors.hpp"
#include "utils/error.hpp"
#include "utils/platform/file.hpp"
#include "utils/platform/process.hpp"
#include "utils/runtime.hpp"

namespace korvel {

inline constexpr std::string_view kGameLogFile = "latest_minecraft_launch.log";

// Creates the log or empties it (mode 0644), write-only and closed on exec.
Result<platform::File, LaunchError> open_game_log(const std::filesystem::path& path);

class GameProcess {
 public:
  // Starts `java` with `args` in `working_dir`; `log` becomes both output
  // streams (the caller may close it afterwards). Standard input is the
  // null device and the environment the launcher's, with a UTF-8
  // character type where the launcher's has none.
  static Result<GameProcess, LaunchError> spawn(const std::filesystem::path& java,
                                                const std::vector<std::string>& args,
                                                const std::filesystem::path& working_dir,
                                                const platform::File& log);

  GameProcess(GameProcess&&) noexcept = default;
  GameProcess& operator=(GameProcess&& other) noexcept;
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;
  ~GameProcess();

  int pid() const { return child_.pid(); }
  bool running() const { return child_.running(); }

  // The game's end. A cancelled wait leaves the game running, so that the
  // caller can still wait again or kill it.
  Task<Result<platform::ExitStatus, IoError>> wait();
  // SIGKILL to the game's group, then the wait, its outcome ignored. Once
  // it returns the game is gone.
  Task<void> kill();

 private:
  explicit GameProcess(platform::ChildProcess child) : child_(std::move(child)) {}
  platform::ChildProcess child_;
};

// How an exit the launcher did not cause is reported: exit code 0 is a
// success, any other code or a signal (as 128 + the signal) an exit code,
// a failed wait a failed launch with the error's text.
GameExit game_exit_of(const Result<platform::ExitStatus, IoError>& waited);

}  // namespace korvel
