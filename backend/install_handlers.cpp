// The install handler and its job.

#include "backend/install_handlers.hpp"

#include "backend/backend_handlers.hpp"
#include "backend/install/install_job.hpp"
#include "backend/job_spawn.hpp"
#include "backend/operations.hpp"

namespace korvel {
namespace {

// Awaits the flow and reports it with `send_job_finished`, unless the job
// was aborted meanwhile.
Task<void> install_job(InstallFlow flow, InstallRequest request, std::string key, OpId op,
                       JobSender jobs, AbortFlag aborted) {
  auto outcome = co_await flow(std::move(request));
  if (*aborted) co_return;
  send_job_finished(jobs, std::move(key), op, std::move(outcome));
}

}  // namespace

InstallFlow install_flow_or_own(const InstallFlow& flow) {
  return flow ? flow : InstallFlow(install_instance);
}

InstallRequest install_request(const LoopContext& ctx, std::string key, InstallOptions options,
                               TaskReporter tasks) {
  InstanceUserSettings settings = load_instance_settings(ctx.state, key);
  InstallRequest request;
  request.instance_key = std::move(key);
  request.services = ctx.services;
  request.loop = snapshot_of(ctx.state);
  request.options = std::move(options);
  request.java_path = std::move(settings.java_path);
  request.optional_mod_sets = {settings.optional_mod_sets.begin(),
                               settings.optional_mod_sets.end()};
  request.tasks = std::move(tasks);
  return request;
}

void BackendHandlers::handle_install(LoopContext& ctx, const backend_command::Install& cmd) {
  BackendState& state = ctx.state;
  const std::string& key = cmd.instance;
  if (state.ops.running(key)) {
    notify_busy(state, key, ctx.events);
    return;
  }
  std::optional<LaunchAccount> account;
  if (auth_provider_for_instance(state, key)) {
    auto chosen = resolve_launch_account(state, key, std::nullopt);
    if (!chosen) {
      notify_account_problem(state, key, std::move(chosen.error()), ctx.events);
      return;
    }
    account = std::move(*chosen);
  }
  state.ops.clear(key, &InstanceOps::install_error);
  // A resync, or any byte no mode names, leaves the flag as it is.
  if (cmd.mode == InstallMode::InstallWithoutLaunch || cmd.mode == InstallMode::InstallThenLaunch) {
    state.ops[key].launch_after_install = cmd.mode == InstallMode::InstallThenLaunch;
  }

  OpId op = new_op_id(state);
  TaskReporter tasks(key, op, ctx.jobs);
  TaskSnapshot first = tasks.list()->snapshot();
  InstallRequest request = install_request(
      ctx, key, InstallOptions{.force = cmd.hard, .sign_in = std::move(account)}, std::move(tasks));
  // A catalog instance without a record gets its directory now, held in the
  // state while the install runs, so that nothing else chosen meanwhile
  // takes it and the record made at the end names it.
  state.ops.clear(key, &InstanceOps::install_dir);
  if (auto dir = catalog_install_dir(state, key)) {
    state.ops[key].install_dir = *dir;
    request.options.chosen_id = std::move(*dir);
  }
  JobHandle job = spawn_job(
      ctx.executor, [flow = install_flow_or_own(install_flow), request = std::move(request), key,
                     op, jobs = ctx.jobs](AbortFlag aborted) mutable {
        return install_job(std::move(flow), std::move(request), std::move(key), op, std::move(jobs),
                           std::move(aborted));
      });
  state.ops[key].running =
      RunningOp{RunningOpKind::Install, op, std::move(first), std::move(job), {}};
}

}  // namespace korvel
