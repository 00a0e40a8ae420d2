#include "backend/java_resolve.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "backend/account_choice.hpp"
#include "backend/operations.hpp"
#include "utils/logging.hpp"
#include "utils/url.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher_backend";

}  // namespace

void handle_java_resolve(LoopContext& ctx, std::string key) {
  const BackendState& state = ctx.state;
  if (is_local_install_running(state, key)) return;
  const LocalInstance* record = nullptr;
  for (const auto& rec : state.storage.instances) {
    if (rec.handle.text() == key) {
      record = &rec;
      break;
    }
  }
  if (!record) return;
  std::optional<std::string> java_path = load_instance_settings(state, key).java_path;
  asio::co_spawn(
      ctx.executor,
      resolve_instance_java(state.data_dir, record->id, std::move(key), std::move(java_path),
                            ctx.jobs, ctx.services->client, ctx.services->java),
      asio::detached);
}

Task<void> resolve_instance_java(std::filesystem::path data_dir, std::string instance_dir_name,
                                 std::string key, std::optional<std::string> stored_java_path,
                                 JobSender jobs, HttpClient client, JavaStepPlaces places) {
  InstanceLocation location{data_dir, "instances/" + instance_dir_name};
  auto metadata = co_await read_instance_metadata(location.dir());
  if (!metadata) {
    LaunchError error(LaunchError::InstanceMetadata{std::move(metadata.error())});
    log_error(kTarget, "Failed to read instance metadata for Java resolve on {}: {:#}",
              redact_url_passwords(key), general_error_from(error));
    jobs.send(job_event::JavaResolved{std::move(key), std::nullopt});
    co_return;
  }
  TaskReporter tasks(key, jobs);
  auto java = co_await ensure_java_step(std::move(client), *metadata, data_dir, std::move(tasks),
                                        std::move(stored_java_path), std::move(places));
  if (java) {
    send_java_resolved_event(std::move(key), java->path, jobs);
  } else {
    log_error(kTarget, "Failed to resolve Java for instance {}: {:#}", redact_url_passwords(key),
              java.error());
    jobs.send(job_event::JavaResolved{std::move(key), std::nullopt});
  }
}

}  // namespace korvel
