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

// The command line, kept for restarting the launcher.
void set_restart_arguments(std::vector<std::string> argv);

// Handlers of this process: everything the backend cannot do itself yet,
// plus restarting the executable with its arguments.
class ProcessHandlers : public BackendHandlers {
 public:
  Result<void, IoError> restart_launcher() override;
};

// Returns the process exit code.
int run_backend_headless(const std::filesystem::path& data_dir, BackendOptions options = {});

}  // namespace korvel
