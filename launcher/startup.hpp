#pragma once
// Process start-up: where the data lives and how logging is set up.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "utils/error.hpp"
#include "utils/logging.hpp"
#include "utils/platform/dir_lock.hpp"
#include "utils/platform/platform.hpp"
#include "utils/product.hpp"

namespace korvel {

// Overrides the data directory when set and not empty.
inline constexpr const char* kDataDirEnv = "KORVEL_LAUNCHER_DATA_DIR";

// ASCII letters lower-cased, digits kept, everything else "-", runs of "-"
// collapsed and trimmed; "launcher" when nothing is left.
std::string product_dir_name(std::string_view product_name);

// Where the data directory's default base comes from; injectable for tests.
struct DataDirSources {
  platform::EnvLookup env;
  std::function<std::optional<std::filesystem::path>()> user_data_dir;
  std::function<std::optional<std::filesystem::path>()> current_dir;

  static DataDirSources system();
};

// The override taken unchanged, else the base (user data folder, else the
// current directory, else ".") joined with the product directory name.
std::filesystem::path resolve_data_dir(const DataDirSources& sources);

// How a start that finds the data directory held waits for the launcher
// that started it (a restart after an update or after deleting all data)
// to end: that holder is its parent, and it exits right after the start.
// Injectable for tests.
struct DataDirHandover {
  std::function<uint32_t()> parent_process_id = platform::parent_process_id;
  // Between two attempts, at most `attempts` of them.
  std::function<void()> pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  int attempts = 500;
};

// The data directory held for this run (created on a first start), or the
// failure to start: another launcher holds it ("the data directory {} is in
// use by another running launcher", with its process when known), or the
// directory cannot be created. When the system cannot lock it at all, the
// run goes on unlocked, with `unlocked` telling why.
struct DataDirHold {
  platform::DirLock lock;
  std::optional<IoError> unlocked;
};
Result<DataDirHold, GeneralError> hold_data_dir(const std::filesystem::path& data_dir,
                                                const DataDirHandover& handover = {});

// Logging installed for one run: the console and `logs/launcher.log`.
class StartupLogging {
 public:
  ~StartupLogging();
  StartupLogging(const StartupLogging&) = delete;
  StartupLogging& operator=(const StartupLogging&) = delete;

  const std::filesystem::path& log_file() const { return log_file_; }

 private:
  friend Result<std::unique_ptr<StartupLogging>, GeneralError> set_up_logging(
      const std::filesystem::path&, const platform::EnvLookup&, std::FILE*);
  StartupLogging() = default;
  std::filesystem::path log_file_;
  int output_id_ = 0;
};

// Creates `<data>/logs`, opens `launcher.log` for appending and installs the
// line output at the level the log-level variable names.
Result<std::unique_ptr<StartupLogging>, GeneralError> set_up_logging(
    const std::filesystem::path& data_dir, const platform::EnvLookup& env, std::FILE* console);

// The whole start-up as far as it exists; returns the process exit code.
// Start-up failures are written to `err` as "Error: " and the report form;
// a data directory held by another launcher ends the start so before
// anything is written. `run` then runs the launcher proper on the data
// directory, held meanwhile, and gives the exit code; without it start-up
// ends after the start line with 0.
int run_launcher(const DataDirSources& sources, std::FILE* out, std::FILE* err,
                 const std::function<int(const std::filesystem::path&)>& run = {},
                 const DataDirHandover& handover = {});

}  // namespace korvel
