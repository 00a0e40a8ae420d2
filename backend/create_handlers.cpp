// Local creation: the create and retry handlers, their job, and the cancel
// handler that also clears away what a failed creation left.

#include <algorithm>
#include <unordered_set>

#include "backend/create_handlers.hpp"
#include "backend/install/local_create.hpp"

#include "backend/backend_handlers.hpp"
#include "backend/notices.hpp"
#include "backend/operations.hpp"
#include "backend/publish.hpp"
#include "utils/debug_format.hpp"
#include "utils/files.hpp"
#include "utils/instance_id.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/uuid.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "launcher_backend";
using Sev = NotificationSeverity;

// Directory names in use: local records, catalog entries (whatever the
// catalog's status) and the reserved ones, so that a creation never shares
// a directory.
std::unordered_set<std::string> taken_instance_ids(const BackendState& state) {
  // Starts from the directories the state already has in use and adds the catalog ids. A catalog
  // entry claims its name even if it was never installed.
  std::unordered_set<std::string> taken = instance_dirs_in_use(state);
  for (const auto& [url, catalog] : state.catalogs) {
    // A catalog may have no manifest, for example while its first fetch is still running; it then
    // claims no names.
    if (!catalog.manifest) continue;
    for (const auto& entry : catalog.manifest->instances) taken.insert(entry.id);
  }
  return taken;
}

// Whether anything but the creation `key` still names directory `name`.
bool directory_in_use(const BackendState& state, const std::string& key, const std::string& name) {
  for (const auto& record : state.storage.instances) {
    // A record under the creation's own key counts too: the creation has then become a stored
    // instance, and its directory must not be deleted.
    if (record.handle.text() == key || record.id == name) return true;
  }
  for (const auto& [other, record] : state.ops) {
    if (other == key) continue;
    if (record.local_create == name) return true;
    // A creation that is not running may still hold a request for a retry, and that retry would
    // use the same directory again.
    if (record.create_request && record.create_request->instance_id == name) return true;
  }
  return false;
}

// The default flow, used by `start_local_create` when no `create_local` is set.
Task<Result<InstallOutcome, GeneralError>> own_local_create(LocalCreateJob job) {
  return create_local_instance(std::move(job));
}

// For these loaders `handle_create_local` refuses a missing or blank version; for the others the
// version is passed on as it came.
bool needs_loader_version(LoaderKind loader) {
  return loader == LoaderKind::Forge || loader == LoaderKind::NeoForge;
}

// The removal of a cancelled creation's directory, which keeps the name
// reserved until it ends, however it ends.
Task<void> remove_reserved_dir(fs::path data_dir, std::string name,
                               std::shared_ptr<RemovingDirs> removing) {
  // The destructor gives the name back on a normal end, on an exception and when the coroutine is
  // destroyed while suspended. It refers to the parameters, which live in the coroutine frame and
  // outlive this local.
  struct Release {
    RemovingDirs& dirs;
    const std::string& name;
    ~Release() { dirs.remove(name); }
  } release{*removing, name};
  // `name` is copied, not moved: `release` still needs its text afterwards, and a moved-from
  // string would leave the real name reserved.
  co_await remove_partial_instance_dir(std::move(data_dir), name);
}

}  // namespace

Task<void> local_create_job(LocalCreateFlow flow, LocalCreateJob job, OpId op, AbortFlag aborted) {
  // The key and the sender are copied out first, because `job` is moved into the flow on the way.
  std::string key = job.handle;
  JobSender jobs = job.job_events;
  auto outcome = co_await flow(std::move(job));
  // Looked at only after the flow has ended. The cancel handler has by then already taken the
  // operation out of the state, so a report would belong to nothing.
  if (*aborted) co_return;
  send_job_finished(jobs, std::move(key), op, std::move(outcome));
}

Task<void> remove_partial_instance_dir(fs::path data_dir, std::string instance_id) {
  const fs::path dir = instance_dir(data_dir, instance_id);
  // The disk check runs through `run_blocking`, off this coroutine. Capturing `dir` by reference
  // is fine, as the frame holding it stays alive across the await.
  const bool exists = co_await run_blocking([&dir] { return path_exists(dir); });
  if (!exists) co_return;
  auto removed = co_await remove_path(dir);
  if (!removed) {
    log_warn(kTarget, "Failed to remove partial local instance directory {}: {:#}",
             path_display(dir), general_error_from(removed.error()));
  }
}

// Both refusals return before `state.ops` is touched, so a refused command leaves no entry behind.
// An accepted one is recorded in full before its job is spawned; publishing is left to the caller.
void BackendHandlers::handle_create_local(LoopContext& ctx,
                                          const backend_command::CreateLocalInstance& cmd) {
  BackendState& state = ctx.state;
  // A view into `cmd.name`, so it is valid only while the command is. Just the name is trimmed;
  // the versions go on as sent.
  const std::string_view name = trim_white_space(cmd.name);
  if (name.empty()) {
    send_notice(ctx.events, Sev::Error, "Имя инстанса не может быть пустым",
                "Instance name cannot be empty");
    return;
  }
  // Picks a directory name no one else holds: "Pack" becomes "pack", or "pack-2" when "pack" is
  // taken.
  std::string instance_id = instance_id_from_name(name, taken_instance_ids(state));
  if (needs_loader_version(cmd.loader) &&
      (!cmd.loader_version || trim_white_space(*cmd.loader_version).empty())) {
    send_notice(ctx.events, Sev::Error, "Для Forge и NeoForge нужна версия загрузчика",
                "Loader version is required for Forge and NeoForge");
    return;
  }
  // The key comes from a random UUID and not from the name, so two creations of the same name have
  // separate entries.
  const std::string key = fmt::format("local:{}", Uuid::new_v4().to_string());
  LocalCreateRequest request{std::move(instance_id), cmd.game_version, cmd.loader_version,
                             cmd.loader};
  state.ops.clear(key, &InstanceOps::install_error);
  InstanceOps& record = state.ops[key];
  record.launch_after_install = true;
  // `local_create` reserves the directory name for this creation, while `create_request` keeps the
  // parameters a retry needs. The request is copied, since it is used once more below.
  record.local_create = request.instance_id;
  record.create_request = request;
  start_local_create(ctx, key, request);
}

void BackendHandlers::handle_retry_local_create(LoopContext& ctx, const std::string& instance) {
  BackendState& state = ctx.state;
  // Checked before anything is changed, so a second retry cannot replace the operation that is
  // still running.
  if (state.ops.running(instance)) {
    notify_busy(state, instance, ctx.events);
    return;
  }
  const InstanceOps* stored = state.ops.find(instance);
  if (!stored || !stored->create_request) {
    send_notice_fmt(ctx.events, Sev::Error, "Ошибка установки: {}", "Install failed: {}",
                    std::string_view("no stored create parameters for retry"));
    return;
  }
  // A copy, because `stored` points into `state.ops`, which the following lines change.
  const LocalCreateRequest request = *stored->create_request;
  state.ops.clear(instance, &InstanceOps::install_error);
  InstanceOps& record = state.ops[instance];
  record.launch_after_install = true;
  // Sets the same fields as a first creation, apart from `create_request`, which is still stored.
  // The directory name is taken from the request and not chosen anew, so the retry works in the
  // same place.
  record.local_create = request.instance_id;
  start_local_create(ctx, instance, request);
}

// Shared by the create and the retry handler. The caller has already filled the entry under `key`;
// this adds the running operation to it.
void BackendHandlers::start_local_create(LoopContext& ctx, const std::string& key,
                                         const LocalCreateRequest& request) {
  BackendState& state = ctx.state;
  const OpId op = new_op_id(state);
  TaskReporter tasks(key, op, ctx.jobs);
  // Taken before `tasks` is moved into the job below; it is the task list the operation starts
  // with.
  TaskSnapshot first = tasks.list()->snapshot();

  LocalCreateJob job;
  job.handle = key;
  job.instance_id = request.instance_id;
  job.game_version = request.game_version;
  job.loader = request.loader;
  job.loader_version = request.loader_version;
  job.data_dir = state.data_dir;
  job.tasks = std::move(tasks);
  job.client = ctx.services->client;
  job.ui_events = ctx.events;
  job.job_events = ctx.jobs;
  job.endpoints = ctx.services->endpoints;
  job.java_places = ctx.services->java;

  // The closure owns the flow and the job and moves both out when it runs, so it is `mutable` and
  // good for a single call.
  JobHandle handle = spawn_job(
      ctx.executor, [flow = create_local ? create_local : LocalCreateFlow(own_local_create),
                     job = std::move(job), op](AbortFlag aborted) mutable {
        return local_create_job(std::move(flow), std::move(job), op, std::move(aborted));
      });
  // Stored after the spawn, which yields the handle. The operation carries the same id as the job,
  // so that the job's report can be matched to this run.
  state.ops[key].running =
      RunningOp{RunningOpKind::Install, op, std::move(first), std::move(handle), {}};
}

// What happens depends on what runs under the key. A running game is left alone, a launch is only
// stopped, and an install, or a key with nothing running, also loses its stored fields and, for a
// local creation, its directory.
void BackendHandlers::handle_cancel_operation(LoopContext& ctx, const std::string& instance) {
  BackendState& state = ctx.state;
  if (const RunningOp* running = state.ops.running(instance)) {
    // Copied out, because `take` below removes the operation that `running` points to.
    const RunningOpKind kind = running->kind;
    if (kind == RunningOpKind::GameRunning) return;
    std::optional<RunningOp> op = state.ops.take(instance, &InstanceOps::running);
    if (op->job) op->job->abort();
    // A cancelled launch ends here: the files of the instance are complete, and the fields below
    // belong to installs.
    if (kind == RunningOpKind::Launch) {
      publish_backend_state(state, ctx.events);
      return;
    }
  }
  state.ops.clear(instance, &InstanceOps::launch_after_install);
  state.ops.clear(instance, &InstanceOps::install_dir);
  std::optional<LocalCreateRequest> request =
      state.ops.take(instance, &InstanceOps::create_request);
  std::optional<std::string> name = state.ops.take(instance, &InstanceOps::local_create);
  // A creation that is no longer running may have only its stored request left; the directory name
  // is then taken from there.
  if (!name && request) name = request->instance_id;
  state.ops.clear(instance, &InstanceOps::install_error);
  // A directory another record, creation or stored request names is theirs.
  if (name && !directory_in_use(state, instance, *name)) {
    // Reserved before the job is spawned. Otherwise a creation handled before the removal has run
    // could get the same name and have its new files deleted.
    state.removing_dirs->add(*name);
    // The job outlives this call, so it holds its own copies and shares `removing_dirs`. It
    // ignores the abort flag; `remove_reserved_dir` gives the name back at its end.
    spawn_job(ctx.executor,
              [data_dir = state.data_dir, name = *name, removing = state.removing_dirs](AbortFlag) {
                return remove_reserved_dir(data_dir, name, removing);
              });
  }
  publish_backend_state(state, ctx.events);
}

}  // namespace korvel
