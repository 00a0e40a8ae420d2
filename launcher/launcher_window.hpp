#pragma once
// The launcher proper: the backend on its runtime, the window loop on the
// main thread, and the shutdown in that order's reverse.

#include <filesystem>
#include <optional>
#include <string>

#include "backend/backend_task.hpp"
#include "utils/platform/platform.hpp"

namespace korvel {

// Why no window can be shown: neither a display (DISPLAY, WAYLAND_DISPLAY)
// nor a chosen Qt platform (QT_QPA_PLATFORM). None when one is there.
std::optional<std::string> missing_display_error(const platform::EnvLookup& env);

// Returns the process exit code. SIGINT and SIGTERM end the window loop.
int run_launcher_window(int& argc, char** argv, const std::filesystem::path& data_dir,
                        BackendOptions options = {});

}  // namespace korvel
