#pragma once
// Runs the backend on the asynchronous runtime with the UI side played by
// the main thread: until the window exists, the process stays headless and
// ends on SIGINT or SIGTERM, closing the command channel as the UI would.

#include <filesystem>
#include <string>
#include <vector>

#include "backend/backend_handlers.hpp"
#include "backend/backend_task.hpp"

namespace korvel {

// Handlers of this process: everything the backend cannot do itself yet.
class ProcessHandlers : public BackendHandlers {};

// Returns the process exit code.
int run_backend_headless(const std::filesystem::path& data_dir, BackendOptions options = {});

}  // namespace korvel
