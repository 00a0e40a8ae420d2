/*
 * Opens the launch log, starts the game as a child writing to it, and turns the child's end into a
 * GameExit. A caller opens the log, spawns, then waits; kill may follow a cancelled wait.
 */
#include "backend/launch/game_process.hpp"

#include <utility>

namespace korvel {

Result<platform::File, LaunchError> open_game_log(const std::filesystem::path& path) {
  auto file = platform::open_file(path, platform::for_writing(0644));
  if (!file) return Err(LaunchError(std::move(file.error())));
  return std::move(*file);
}

Result<GameProcess, LaunchError> GameProcess::spawn(const std::filesystem::path& java,
                                                    const std::vector<std::string>& args,
                                                    const std::filesystem::path& working_dir,
                                                    const platform::File& log) {
  // One descriptor for both streams: they share the file's position.
  auto output = platform::ChildOutput::file(log.native());
  platform::ProcessSpec spec{java, args, working_dir, output, output};
  // A Cyrillic nickname or home directory must reach the game as it is.
  if (auto entry = platform::utf8_locale_entry()) spec.env_set.push_back(std::move(*entry));
  auto child = platform::ChildProcess::spawn(spec);
  if (!child) return Err(LaunchError(std::move(child.error())));
  return GameProcess(std::move(*child));
}

GameProcess& GameProcess::operator=(GameProcess&& other) noexcept {
  if (this != &other) {
    // The game held so far is let go before its handle is overwritten, so assigning, like
    // destroying, does not end it. The self-assignment check keeps a handle from detaching its own
    // game.
    child_.detach();
    child_ = std::move(other.child_);
  }
  return *this;
}

GameProcess::~GameProcess() { child_.detach(); }

Task<Result<platform::ExitStatus, IoError>> GameProcess::wait() {
  return child_.wait(platform::OnCancel::Leave);
}

Task<void> GameProcess::kill() {
  // The signal goes first, as the wait would otherwise last until the game quit by itself. The
  // wait then collects the child.
  child_.kill_group();
  [[maybe_unused]] auto ended = co_await child_.wait(platform::OnCancel::Kill);
}

GameExit game_exit_of(const Result<platform::ExitStatus, IoError>& waited) {
  // The error must be handled first, because a failed wait has no status to read a code from.
  if (!waited) return {GameExit::Kind::LaunchFailed, 0, waited.error().display()};
  const int code = waited->shell_code();
  if (code == 0) return {GameExit::Kind::Success, 0, {}};
  return {GameExit::Kind::ExitCode, code, {}};
}

}  // namespace korvel
