#pragma once
// Starting child processes without a console window and collecting what
// they print.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "utils/error.hpp"

namespace korvel::platform {

struct ProcessOutput {
  int exit_code = -1;  // -1 when killed by a signal or the time limit
  std::string stdout_text;
  std::string stderr_text;
};

// Runs `program` with `args` (no shell), waits at most `limit`, and returns
// its exit code and output. Blocking: call it on the blocking pool.
Result<ProcessOutput, IoError> run_and_capture(const std::filesystem::path& program,
                                               const std::vector<std::string>& args,
                                               std::chrono::milliseconds limit);

}  // namespace korvel::platform
