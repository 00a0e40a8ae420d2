#pragma once
// Programming errors end the process; they are never passed on as values.

#include <string_view>

namespace korvel {

inline constexpr int kFatalExitCode = 101;

// Writes the message and a line feed to standard error and exits with 101.
[[noreturn]] void fatal_error(std::string_view message);

}  // namespace korvel
