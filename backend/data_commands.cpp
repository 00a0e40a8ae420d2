/*
 * Wipes the launcher's data directory and then restarts the launcher. delete_all_data refuses
 * while an operation runs, stops a pending sign-in, and awaits delete_data_entries, which does the
 * file work through run_blocking and gives back the first failure it meets. A restart is tried
 * only after a complete deletion. A failed deletion and a failed restart share one log line and
 * one notice.
 */
#include "backend/inline_commands.hpp"
#include "backend/notices.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher_backend";
using Sev = NotificationSeverity;

// Deletes in listing order, but only in a directory that carries the
// launcher's marker, so an override pointing at a home or other populated
// directory is never wiped.
Task<Result<void, GeneralError>> delete_data_entries(std::filesystem::path data_dir) {
  // Capturing data_dir by reference holds because it is a by-value parameter, kept in the
  // coroutine frame until the awaited work ends.
  co_return co_await run_blocking([&]() -> Result<void, GeneralError> {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(data_dir / "data_format", ec)) {
      return Err(general_error_msg("{} does not look like a launcher data directory",
                                   path_display(data_dir)));
    }
    std::filesystem::directory_iterator it(data_dir, ec);
    if (ec) return Err(general_error_from(IoError(ec)));
    // Paths are gathered first, so nothing is removed while the directory is still being listed.
    std::vector<std::filesystem::path> entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) return Err(general_error_from(IoError(ec)));
      // The lock stays with the running launcher until the restart.
      if (it->path().filename() == "logs" || it->path().filename() == data_dir_lock_name()) {
        continue;
      }
      entries.push_back(it->path());
    }
    // The marker goes last, so an interrupted deletion can be run again.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const auto& p) { return p.filename() != "data_format"; });
    for (const auto& path : entries) {
      std::error_code e;
      // symlink_status looks at the link itself, so a link to a directory takes the plain remove
      // and its target survives.
      if (std::filesystem::is_directory(std::filesystem::symlink_status(path, e))) {
        std::filesystem::remove_all(path, e);
      } else {
        std::filesystem::remove(path, e);
      }
      // The removal call resets e, so an entry that has already vanished is no error.
      if (e) {
        return Err(
            with_context(IoError(e), fmt::format("failed to delete {}", path_display(path))));
      }
    }
    return {};
  });
}

}  // namespace

Task<void> delete_all_data(LoopContext& ctx, BackendHandlers& handlers) {
  auto& state = ctx.state;
  // An ops entry without a running value does not block the deletion.
  if (std::any_of(state.ops.begin(), state.ops.end(),
                  [](const auto& entry) { return entry.second.running.has_value(); })) {
    send_notice(ctx.events, Sev::Warning,
                "Остановите запущенные игры и установки перед удалением данных лаунчера.",
                "Stop running games and installs before deleting launcher data.");
    co_return;
  }
  if (state.auth_cancel) state.auth_cancel->abort();
  if (state.auth_job) state.auth_job->abort();
  state.auth_cancel.reset();
  state.auth_job.reset();
  log_warn(kTarget, "Deleting all launcher data in {}", path_display(state.data_dir));
  auto deleted = co_await delete_data_entries(state.data_dir);
  if (deleted) {
    auto restarted = handlers.restart_launcher();
    if (restarted) co_return;
    deleted = Err(general_error_from(restarted.error()));
  }
  log_error(kTarget, "Failed to delete all launcher data: {:#}", deleted.error());
  send_notice_fmt(ctx.events, Sev::Error, "Не удалось удалить данные лаунчера: {}",
                  "Failed to delete launcher data: {}", deleted.error().display());
}

}  // namespace korvel
