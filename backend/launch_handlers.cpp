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

// The launch job's input: the update's key, services and snapshot, the
// instance's settings, and the update bound to `flow`.
LaunchRequest launch_request(const LoopContext& ctx, SignInRequest sign_in, LaunchOptions options,
                             const InstallFlow& flow, InstallRequest update, TaskReporter tasks,
                             KillReceiver kill) {
  InstanceUserSettings settings = load_instance_settings(ctx.state, update.instance_key);
  LaunchRequest request{
      .instance_key = update.instance_key,
      .services = update.services,
      .loop = update.loop,
      .sign_in = std::move(sign_in),
      .options = std::move(options),
      .xmx_mb = settings.xmx_mb,
      .jvm_opts = std::move(settings.jvm_opts),
      .java_path = std::move(settings.java_path),
      .jvm_gc_opts = settings.jvm_gc_opts,
      .use_native_glfw = settings.use_native_glfw.value_or(false),
      .update = [flow = install_flow_or_own(flow),
                 update = std::move(update)] { return flow(update); },
      .tasks = std::move(tasks),
      .kill = std::move(kill),
  };
  return request;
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

  OpId op = new_op_id(state);
  TaskReporter tasks(key, op, ctx.jobs);
  TaskSnapshot first = tasks.list()->snapshot();
  // The update step reports into the launch's own list.
  InstallRequest update = install_request(ctx, key, InstallOptions{.launch = true}, tasks);
  KillChannel kill = make_kill_channel();
  LaunchRequest request =
      launch_request(ctx, std::move(*chosen), LaunchOptions{after_install, preparation},
                     install_flow, std::move(update), std::move(tasks), std::move(kill.kill));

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
