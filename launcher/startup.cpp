/*
 * Takes the process from its environment to a running launcher. run_launcher picks the data
 * directory, locks it, installs logging and then calls the given callback; a failure in the
 * locking or logging step goes to the error stream and gives exit code 1. The lock and the logging
 * are locals of run_launcher, so both last until the callback has returned.
 */
#include "launcher/startup.hpp"

#include <system_error>

#include "utils/paths.hpp"

namespace korvel {

namespace {
constexpr std::string_view kTarget = "launcher";
}  // namespace

// Works in two passes over bytes, so a UTF-8 letter outside ASCII first becomes several dashes.
// "Ünï 2" maps to "--n---2", and the second pass makes that "n-2".
std::string product_dir_name(std::string_view product_name) {
  std::string mapped;
  for (char c : product_name) {
    if (c >= 'A' && c <= 'Z') {
      mapped.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      mapped.push_back(c);
    } else {
      mapped.push_back('-');
    }
  }
  std::string out;
  for (char c : mapped) {
    // Drops leading dashes and repeats, so at most one is left at the end for the trim below.
    if (c == '-' && (out.empty() || out.back() == '-')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "launcher" : out;
}

DataDirSources DataDirSources::system() {
  return DataDirSources{
      platform::process_env(),
      [] { return platform::user_data_dir(); },
      [] { return platform::current_dir(); },
  };
}

std::filesystem::path resolve_data_dir(const DataDirSources& sources) {
  // A relative override stays relative, and the product directory name is not added to it.
  if (auto dir = sources.env(kDataDirEnv); dir && !dir->empty()) {
    return std::filesystem::path(*dir);
  }
  std::optional<std::filesystem::path> base = sources.user_data_dir();
  if (!base) base = sources.current_dir();
  if (!base) base = std::filesystem::path(".");
  return *base / product_dir_name(kProductName);
}

Result<DataDirHold, GeneralError> hold_data_dir(const std::filesystem::path& data_dir,
                                                const DataDirHandover& handover) {
  // With an error code the call does not throw for file system errors, and a directory that
  // already exists is no error.
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) {
    return Err(with_context(
        IoError(ec), fmt::format("failed to create data directory {}", path_display(data_dir))));
  }
  for (int attempt = 1;; ++attempt) {
    auto locked = platform::try_lock_dir(data_dir, data_dir_lock_name());
    // A system that cannot lock there must not keep the launcher from
    // starting, as it never did.
    if (!locked) return DataDirHold{platform::DirLock(), std::move(locked.error())};
    if (auto* lock = std::get_if<platform::DirLock>(&*locked)) {
      return DataDirHold{std::move(*lock), std::nullopt};
    }
    auto holder = std::get<platform::DirLockBusy>(*locked).holder;
    // Only a holder that is the parent is worth waiting for; another or an unknown one fails at
    // once. The last attempt does not pause, so the default 500 attempts make at most 499 pauses
    // of 20 ms, about 10 seconds.
    if (holder && *holder == handover.parent_process_id() && attempt < handover.attempts) {
      handover.pause();
      continue;
    }
    std::string by = holder ? fmt::format(" (process {})", *holder) : std::string();
    return Err(general_error_msg("the data directory {} is in use by another running launcher{}",
                                 path_display(data_dir), by));
  }
}

StartupLogging::~StartupLogging() {
  // The id is still 0 when set_up_logging gave up before installing the output.
  if (output_id_ != 0) remove_log_output(output_id_);
}

Result<std::unique_ptr<StartupLogging>, GeneralError> set_up_logging(
    const std::filesystem::path& data_dir, const platform::EnvLookup& env, std::FILE* console) {
  auto logs = data_dir / logs_dir_name();
  std::error_code ec;
  std::filesystem::create_directories(logs, ec);
  if (ec) {
    return Err(with_context(IoError(ec),
                            fmt::format("failed to create log directory {}", path_display(logs))));
  }
  // The constructor is private and open to this friend alone, so std::make_unique could not call
  // it.
  std::unique_ptr<StartupLogging> logging(new StartupLogging());
  logging->log_file_ = logs / "launcher.log";
  auto file = FileLogSink::open_append(logging->log_file_);
  if (!file) {
    return Err(with_context(
        file.error(), fmt::format("failed to open log file {}", path_display(logging->log_file_))));
  }
  apply_log_filter(parse_log_filter(env(kLogLevelEnv)));
  logging->output_id_ = add_line_output({std::make_shared<ConsoleLogSink>(console), *file});
  return logging;
}

int run_launcher(const DataDirSources& sources, std::FILE* out, std::FILE* err,
                 const std::function<int(const std::filesystem::path&)>& run,
                 const DataDirHandover& handover) {
  auto fail = [err](const GeneralError& error) {
    std::string text = fmt::format("Error: {:?}\n", error);
    std::fwrite(text.data(), 1, text.size(), err);
    std::fflush(err);
    return 1;
  };
  auto data_dir = resolve_data_dir(sources);
  // Before the log: a second launcher on the same data writes nothing.
  auto held = hold_data_dir(data_dir, handover);
  if (!held) return fail(held.error());
  // Declared after the lock and so destroyed before it: the log output is removed while the
  // directory is still held.
  auto logging = set_up_logging(data_dir, sources.env, out);
  if (!logging) return fail(logging.error());
  log_info(kTarget, "{} {} starting with data directory {}", kProductName, kLauncherVersion,
           path_display(data_dir));
  // Kept back until now because the log did not exist when the lock was tried.
  if (held->unlocked) {
    log_warn(kTarget, "Could not lock the data directory {}: {}; another launcher could use it too",
             path_display(data_dir), held->unlocked->display());
  }
  return run ? run(data_dir) : 0;
}

}  // namespace korvel
