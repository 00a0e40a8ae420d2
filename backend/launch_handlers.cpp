// The launch and stop handlers.

#include <algorithm>

#include "backend/backend_handlers.hpp"
#include "backend/install_handlers.hpp"
#include "backend/launch/launch_job.hpp"
#include "backend/notices.hpp"
#include "backend/operations.hpp"
#include "backend/publish.hpp"

namespace korvel {
namespace {

const LocalInstance* local_record(const BackendState& state, const std::string& key) {
  const auto& list = state.storage.instances;
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const LocalInstance& i) { return i.handle.text() == key; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

void BackendHandlers::handle_launch(LoopContext& ctx, const std::string& instance,
                                    const std::optional<AccountRef>& account, bool after_install,
                                    const std::optional<LaunchPreparation>& preparation) {
  BackendState& state = ctx.state;
  const std::string& key = instance;
  if (state.ops.running(key)) {
    notify_busy(state, key, ctx.events);
    return;
  }
  // A catalog instance that was never installed has no card to launch from.
  const LocalInstance* record = local_record(state, key);
  if (!record) return;
  if (record->state != LocalInstanceState::Installed) {
    send_notice(ctx.events, NotificationSeverity::Warning, "Инстанс не установлен локально",
                "Instance is not installed locally");
    return;
  }
  auto chosen = resolve_launch_account(state, key, account);
  if (!chosen) {
    notify_account_problem(state, key, std::move(chosen.error()), ctx.events);
    return;
  }
  // The card drops the previous run's message as soon as the launch starts.
  state.ops.clear(key, &InstanceOps::launch_message);
  InstanceUserSettings settings = load_instance_settings(state, key);

  OpId op = new_op_id(state);
  TaskReporter tasks(key, op, ctx.jobs);
  TaskSnapshot first = tasks.list()->snapshot();
  // The update step reports into the launch's own list.
  InstallRequest update = build_install_context(ctx, key, true, false, tasks, std::nullopt);
  KillChannel kill = make_kill_channel();

  HttpClient client;
  if (state.http_client) client = *state.http_client;
  JavaStepPlaces java_places = java_step_places(ctx);
  LaunchRequest request{
      .instance_key = key,
      .data_dir = state.data_dir,
      .local_instances = state.storage.instances,
      .sign_in = std::move(*chosen),
      .xmx_mb = settings.xmx_mb,
      .jvm_opts = std::move(settings.jvm_opts),
      .java_path = std::move(settings.java_path),
      .jvm_gc_opts = settings.jvm_gc_opts,
      .use_native_glfw = settings.use_native_glfw.value_or(false),
      .update = [flow = install_flow_or_own(install_flow),
                 update = std::move(update)] { return flow(update); },
      .after_install = after_install,
      .prepared_java = preparation,
      .tasks = std::move(tasks),
      .ui_events = ctx.events,
      .job_events = ctx.jobs,
      .client = std::move(client),
      .kill = std::move(kill.kill),
      .auth_services = ctx.auth_services,
      .java_places = std::move(java_places),
  };

  JobHandle job = spawn_launch_job(ctx.executor, std::move(request),
                                   launch_job ? launch_job : LaunchJob(launch_instance));
  state.ops[key].running =
      RunningOp{RunningOpKind::Launch, op, std::move(first), std::move(job), std::move(kill.stop)};
}

void BackendHandlers::stop_instance(LoopContext& ctx, const std::string& instance) {
  BackendState& state = ctx.state;
  if (RunningOp* op = state.ops.running(instance)) {
    if (op->kind == RunningOpKind::GameRunning) {
      // Releasing the sender is the stop; the operation ends when the job
      // reports the game's exit, and a second stop finds nothing to fire.
      op->stop.reset();
    } else if (op->kind == RunningOpKind::Launch) {
      {
        std::optional<RunningOp> removed = state.ops.take(instance, &InstanceOps::running);
        if (removed->job) removed->job->abort();
      }
      send_event(ctx.events,
                 backend_event::InstanceExited{
                     instance, InstanceExitOutcome{InstanceExitOutcome::Kind::Terminated, 0, {}}});
    }
    // An install ends only by a cancel.
  }
  publish_backend_state(state, ctx.events);
}

}  // namespace korvel
