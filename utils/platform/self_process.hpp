#pragma once
// The running launcher's own process: where its executable lives, the
// arguments it was started with, putting a new executable in its place and
// starting it. The path and the arguments are captured first thing in
// `main`: once the executable has been replaced, the system's own answer
// names the old, deleted image.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"

namespace korvel::platform {

// Records the executable's path and the command line. Called once, first
// thing in `main`.
void capture_process_start(int argc, const char* const* argv);

// The path the process was started from: the captured one, else the
// system's answer now.
Result<std::filesystem::path, IoError> current_executable();

// The captured command line; the executable's path alone when it was empty
// or never captured.
std::vector<std::string> process_arguments();

// True when `bytes` start like an executable this system runs (on Linux an
// ELF image of the host's class, byte order and machine).
bool is_host_executable(std::string_view bytes);

// Puts `bytes` in place of `executable`. They go to a new file beside it,
// named ".{staging}.{pid}" (a counter follows when something already has
// that name), created exclusively without following a link, with the
// executable's permission bits, and flushed; that file is renamed over the
// executable and the directory flushed. No other file is read or written,
// so nothing another user left anywhere can become the new executable. The
// running image stays valid until the process ends. On failure the new
// file is removed and the executable is left as it was.
Result<void, IoError> replace_executable(std::string_view bytes,
                                         const std::filesystem::path& executable,
                                         std::string_view staging);

// Starts `program` with `args` (after the program name) as a new process
// that is not waited for: it inherits the standard streams, the working
// directory and the environment, and no other descriptor.
Result<void, IoError> spawn_detached(const std::filesystem::path& program,
                                     const std::vector<std::string>& args);

}  // namespace korvel::platform
