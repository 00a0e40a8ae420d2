#include "backend/inline_commands.hpp"
#include "backend/notices.hpp"
#include "utils/logging.hpp"
#include "utils/ui_language.hpp"
#include "utils/url.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher_backend";
using Sev = NotificationSeverity;

}  // namespace

void set_instance_tasks(LoopContext& ctx, job_event::InstanceTasks ev) {
  RunningOp* op = ctx.state.ops.running(ev.key);
  if (!op || op->id != ev.op) return;
  op->tasks = ev.tasks;
  send_event(ctx.events, backend_event::InstanceTasks{std::move(ev.key), std::move(ev.tasks)});
}

void mark_game_running(LoopContext& ctx, job_event::GameStarted ev) {
  if (!is_current_op(ctx.state, ev.key, ev.op)) return;
  if (RunningOp* op = ctx.state.ops.running(ev.key)) {
    op->kind = RunningOpKind::GameRunning;
    op->tasks = share_list<TaskEntry>({});
  }
  publish(ctx);
}

void report_game_exit(LoopContext& ctx, job_event::GameExited ev) {
  auto& state = ctx.state;
  if (!is_end_of_running_op(state, ev.key, ev.op)) return;
  state.pending_auth_instance.reset();
  state.ops.clear(ev.key, &InstanceOps::running);
  InstanceExitOutcome outcome;
  switch (ev.exit.kind) {
    case GameExit::Kind::Success:
      state.ops.clear(ev.key, &InstanceOps::launch_message);
      outcome.kind = InstanceExitOutcome::Kind::Success;
      break;
    case GameExit::Kind::Terminated:
      state.ops.clear(ev.key, &InstanceOps::launch_message);
      outcome.kind = InstanceExitOutcome::Kind::Terminated;
      break;
    case GameExit::Kind::ExitCode: {
      bool ru = ui_language() == UiLanguage::Russian;
      state.ops[ev.key].launch_message =
          share_text(ru ? fmt::format("Minecraft завершился с кодом {}", ev.exit.code)
                        : fmt::format("Minecraft exited with code {}", ev.exit.code));
      outcome.kind = InstanceExitOutcome::Kind::ExitCode;
      outcome.code = ev.exit.code;
      break;
    }
    case GameExit::Kind::LaunchFailed: {
      bool ru = ui_language() == UiLanguage::Russian;
      state.ops[ev.key].launch_message =
          share_text(ru ? fmt::format("Ошибка запуска: {}", ev.exit.message)
                        : fmt::format("Launch failed: {}", ev.exit.message));
      outcome.kind = InstanceExitOutcome::Kind::FailedToLaunch;
      outcome.message = share_text(ev.exit.message);
      break;
    }
  }
  send_event(ctx.events, backend_event::InstanceExited{ev.key, outcome});
  publish(ctx);
}

Task<void> job_finished(LoopContext& ctx, BackendHandlers& handlers, job_event::JobFinished ev) {
  auto& state = ctx.state;
  // A report that was queued when its operation was cancelled would record
  // what the cancel is taking away.
  if (!is_end_of_running_op(state, ev.key, ev.op)) co_return;
  bool launch_after = false;
  if (auto flag = state.ops.take(ev.key, &InstanceOps::launch_after_install)) {
    launch_after = *flag && !ev.during_launch && std::holds_alternative<InstallOutcome>(ev.result);
  }
  if (!ev.during_launch) {
    state.ops.clear(ev.key, &InstanceOps::install_dir);
    const RunningOp* op = state.ops.running(ev.key);
    if (op && op->kind == RunningOpKind::Install) state.ops.clear(ev.key, &InstanceOps::running);
  }
  std::optional<LaunchPreparation> preparation;
  if (auto* failure = std::get_if<SharedText>(&ev.result)) {
    log_error(kTarget, "Install task for instance {} failed: {}", redact_url_passwords(ev.key),
              **failure);
    state.ops[ev.key].install_error = *failure;
    send_notice_fmt(ctx.events, Sev::Error, "Ошибка установки: {}", "Install failed: {}",
                    **failure);
  } else {
    auto& outcome = std::get<InstallOutcome>(ev.result);
    preparation = outcome.launch;
    state.ops.clear(ev.key, &InstanceOps::local_create);
    state.ops.clear(ev.key, &InstanceOps::create_request);
    auto& list = state.storage.instances;
    auto same = std::find_if(list.begin(), list.end(), [&](const LocalInstance& i) {
      return i.handle == outcome.instance.handle;
    });
    Result<void, InstanceStorageError> saved;
    if (same != list.end()) {
      saved = co_await save_local_instance(state.data_dir, outcome.instance);
      if (saved) {
        // The list may have changed while the save was awaited: look again.
        auto again = std::find_if(list.begin(), list.end(), [&](const LocalInstance& i) {
          return i.handle == outcome.instance.handle;
        });
        if (again != list.end()) *again = outcome.instance;
      }
    } else {
      saved = co_await add_local_instance(state.storage, outcome.instance);
    }
    if (saved) {
      state.ops.clear(ev.key, &InstanceOps::install_error);
      if (!ev.during_launch) {
        log_info(kTarget, "Instance install completed for {}", redact_url_passwords(ev.key));
      }
    } else {
      log_error(kTarget, "Failed to save installed instance {}: {:#}", redact_url_passwords(ev.key),
                general_error_from(saved.error()));
      state.ops[ev.key].install_error = share_text(saved.error().display());
      send_notice_fmt(ctx.events, Sev::Error, "Не удалось сохранить установленный инстанс: {}",
                      "Failed to save installed instance: {}", saved.error().display());
    }
  }
  publish(ctx);
  if (launch_after) {
    handlers.handle_launch(ctx, ev.key, std::nullopt, true, preparation);
    publish(ctx);
  }
}

Task<void> account_refreshed(LoopContext& ctx, job_event::AccountRefreshed ev) {
  const auto& a = ev.account.account;
  auto added = co_await add_account(ctx.state.accounts, ev.account.provider, a.access_token,
                                    a.refresh_token, a.user_info);
  if (!added) {
    send_notice_fmt(ctx.events, Sev::Warning, "Не удалось сохранить обновлённый аккаунт: {}",
                    "Failed to save refreshed account: {}", added.error().display());
  }
  publish(ctx);
}

Task<void> auth_finished(LoopContext& ctx, job_event::AuthFinished ev) {
  detach_auth_job(ctx.state);
  send_event(ctx.events, backend_event::AuthPromptCleared{});
  if (auto* failure = std::get_if<SharedText>(&ev.result)) {
    log_error(kTarget, "Authentication failed: {}", **failure);
    send_notice_fmt(ctx.events, Sev::Error, "Ошибка авторизации: {}", "Authentication failed: {}",
                    **failure);
  } else {
    auto& signed_in = std::get<SignedInAccount>(ev.result);
    const auto& a = signed_in.account;
    auto added = co_await add_account(ctx.state.accounts, signed_in.provider, a.access_token,
                                      a.refresh_token, a.user_info);
    if (added) {
      log_info(kTarget, "Added account {}", signed_in.account.user_info.username);
    } else {
      log_error(kTarget, "Failed to save authenticated account: {:#}",
                general_error_from(added.error()));
      send_notice_fmt(ctx.events, Sev::Error, "Не удалось сохранить аккаунт: {}",
                      "Failed to save account: {}", added.error().display());
    }
  }
  publish(ctx);
}

Task<void> java_resolved(LoopContext& ctx, job_event::JavaResolved ev) {
  if (ev.path) {
    auto done = co_await update_instance_settings(
        ctx.state, ev.key, [&](InstanceUserSettings& s) { s.java_path = *ev.path; });
    if (done) {
      publish(ctx);
    } else {
      log_error(kTarget, "Failed to save Java path for instance {}: {:#}",
                redact_url_passwords(ev.key), done.error());
    }
  }
  send_event(ctx.events,
             backend_event::JavaResolved{ev.key, ev.path ? share_text(*ev.path) : SharedText{}});
}

void auth_cancelled(LoopContext& ctx) { finish_auth_session(ctx.state, ctx.events); }

void set_auth_prompt_instance(LoopContext& ctx, job_event::AuthPromptInstance ev) {
  auto& waiting = ctx.state.pending_auth_instance;
  const std::optional<std::string>& named = ev.key ? ev.key : waiting;
  if (named && !is_current_op(ctx.state, *named, ev.op)) return;
  waiting = std::move(ev.key);
}

}  // namespace korvel
