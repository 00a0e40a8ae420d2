// Routing of every command and job event. Each router has one overload per
// kind and no catch-all, so std::visit refuses to build when a kind is added
// without a route.

#include "backend/inline_commands.hpp"
#include "backend/notices.hpp"

namespace korvel {
namespace {

namespace bc = backend_command;
namespace je = job_event;

// Each overload takes its command by reference and returns a coroutine that uses the command and
// the router itself. Both must therefore live until that coroutine has ended, which
// `dispatch_command` ensures by keeping them in its own frame.
struct CommandRouter {
  LoopContext& ctx;
  BackendHandlers& handlers;

  // Instances and backends.
  Task<void> operator()(bc::Refresh&) { co_await reload_local_instances(ctx, handlers); }
  Task<void> operator()(bc::DeleteInstance& c) { co_await delete_instance(ctx, c.instance); }
  Task<void> operator()(bc::AddBackend& c) { co_await add_backend(ctx, handlers, c.url); }
  Task<void> operator()(bc::RemoveBackend& c) { co_await remove_backend(ctx, c.url); }
  // `set_launch_after_install` is a plain call. The `co_return` makes the overload a coroutine all
  // the same, because `std::visit` needs one return type from all overloads.
  Task<void> operator()(bc::SetLaunchAfterInstall& c) {
    set_launch_after_install(ctx, c);
    co_return;
  }

  // Accounts.
  Task<void> operator()(bc::AddOfflineAccount& c) { co_await add_offline_account(ctx, c.nickname); }
  Task<void> operator()(bc::RemoveAccount& c) { co_await remove_account(ctx, c.account); }
  Task<void> operator()(bc::SelectAccount& c) { co_await select_account(ctx, c); }
  Task<void> operator()(bc::SetAccountOverride& c) { co_await set_account_override(ctx, c); }

  // Launcher and per-instance settings.
  Task<void> operator()(bc::SaveSettings& c) { co_await save_settings(ctx, c); }
  Task<void> operator()(bc::SetMemory& c) { co_await set_memory(ctx, c); }
  Task<void> operator()(bc::SetJvmOptions& c) { co_await set_jvm_options(ctx, c); }
  Task<void> operator()(bc::SetGcPreset& c) { co_await set_gc_preset(ctx, c); }
  Task<void> operator()(bc::SetJavaPath& c) { co_await set_java_path(ctx, c); }
  Task<void> operator()(bc::SetNativeGlfw& c) { co_await set_native_glfw(ctx, c); }

  // The data directory and the update page.
  Task<void> operator()(bc::DeleteAllData&) { co_await delete_all_data(ctx, handlers); }
  // Sends a default `UpdateStatus` to the UI; nothing in the loop's state is changed here.
  Task<void> operator()(bc::ProceedAfterUpdate&) {
    send_event(ctx.events, backend_event::UpdateState{UpdateStatus{}});
    co_return;
  }

  // Handed to the handlers.
  Task<void> operator()(bc::Install& c) {
    // The handler runs first and `publish` after it, so that what the handler recorded is part of
    // the state the UI gets.
    handlers.handle_install(ctx, c);
    publish(ctx);
    co_return;
  }
  // No `publish` here: `handle_cancel_operation` publishes by itself once it has changed
  // something, and returns without it when a running game is left alone.
  Task<void> operator()(bc::CancelOperation& c) {
    handlers.handle_cancel_operation(ctx, c.instance);
    co_return;
  }
  // The retry handler records the new run but does not publish it, so this route does. A refused
  // retry is published as well, with the state unchanged.
  Task<void> operator()(bc::RetryLocalCreate& c) {
    handlers.handle_retry_local_create(ctx, c.instance);
    publish(ctx);
    co_return;
  }
  Task<void> operator()(bc::Launch& c) {
    handlers.handle_launch(ctx, c.instance, c.account, false, std::nullopt);
    publish(ctx);
    co_return;
  }
  Task<void> operator()(bc::StopInstance& c) {
    handlers.stop_instance(ctx, c.instance);
    co_return;
  }
  Task<void> operator()(bc::AddAccount& c) {
    handlers.handle_add_account(ctx, c.provider);
    co_return;
  }
  // Awaited to its end, unlike the plain handler calls around it, so the dispatch of this command
  // lasts as long as the change does.
  Task<void> operator()(bc::SetOptionalModSet& c) { co_await handlers.apply_optional_mods(ctx, c); }
  Task<void> operator()(bc::ResolveJava& c) {
    handlers.handle_java_resolve(ctx, c.instance);
    co_return;
  }
  // `handle_create_local` only records the creation and spawns its job; without the `publish` here
  // the UI would not be told of it by this route.
  Task<void> operator()(bc::CreateLocalInstance& c) {
    handlers.handle_create_local(ctx, c);
    publish(ctx);
    co_return;
  }
  Task<void> operator()(bc::LoadGameVersions&) {
    handlers.spawn_game_versions_fetch(ctx);
    co_return;
  }
  Task<void> operator()(bc::LoadLoaderVersions& c) {
    handlers.spawn_loader_versions_fetch(ctx, c);
    co_return;
  }
  Task<void> operator()(bc::CancelAuth&) {
    handlers.cancel_authentication(ctx);
    co_return;
  }

  // The loop ends on it before dispatching.
  Task<void> operator()(bc::Shutdown&) { co_return; }
};

// Works like `CommandRouter`, with the same demand on lifetimes. Payloads are moved out of the
// event, which is owned by `dispatch_job_event` and routed once. No overload publishes here, so a
// function that changes what the UI shows has to see to that itself.
struct JobEventRouter {
  LoopContext& ctx;
  BackendHandlers& handlers;

  Task<void> operator()(je::CatalogFetched& e) {
    handlers.handle_catalog_fetched(ctx, std::move(e));
    co_return;
  }
  Task<void> operator()(je::InstanceTasks& e) {
    set_instance_tasks(ctx, std::move(e));
    co_return;
  }
  // `job_finished` also gets the handlers, and it is awaited, so the next step of this dispatch
  // comes only after the result has been applied.
  Task<void> operator()(je::JobFinished& e) { co_await job_finished(ctx, handlers, std::move(e)); }
  Task<void> operator()(je::GameStarted& e) {
    mark_game_running(ctx, std::move(e));
    co_return;
  }
  Task<void> operator()(je::AccountRefreshed& e) { co_await account_refreshed(ctx, std::move(e)); }
  Task<void> operator()(je::GameExited& e) {
    report_game_exit(ctx, std::move(e));
    co_return;
  }
  Task<void> operator()(je::AuthFinished& e) { co_await auth_finished(ctx, std::move(e)); }
  Task<void> operator()(je::AuthCancelled&) {
    auth_cancelled(ctx);
    co_return;
  }
  Task<void> operator()(je::AuthPromptInstance& e) {
    set_auth_prompt_instance(ctx, std::move(e));
    co_return;
  }
  Task<void> operator()(je::JavaResolved& e) { co_await java_resolved(ctx, std::move(e)); }
};

}  // namespace

// Takes the command by value, so that it lives in this coroutine's frame for as long as the route
// refers to it.
Task<void> dispatch_command(LoopContext& ctx, BackendHandlers& handlers, BackendCommand command) {
  CommandRouter router{ctx, handlers};
  // `std::visit` picks the overload by the kind the variant holds and returns its task. `router`
  // is a named local and not a temporary, because the task still uses its `ctx` and `handlers`
  // after the visit has returned.
  auto routed = std::visit(router, command);
  // The task is moved into the await, since it can be awaited once only.
  co_await std::move(routed);
}

// The event is held by value for the same reason as the command above; the routes may move from
// it, so it must not be used after the await.
Task<void> dispatch_job_event(LoopContext& ctx, BackendHandlers& handlers, JobEvent event) {
  JobEventRouter router{ctx, handlers};
  auto routed = std::visit(router, event);
  co_await std::move(routed);
}

}  // namespace korvel
