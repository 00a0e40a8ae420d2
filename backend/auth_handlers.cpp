/*
 * Runs the add-account sign-in as a job that can be cancelled, and ends whatever is waiting for a
 * sign-in when the user gives up. A request stores a cancellation handle and a job in the backend
 * state; the job races the sign-in against the token and reports through the job channel, leaving
 * the state itself to the loop. A cancel first looks for that handle. Without one it turns to the
 * instance operation named in `pending_auth_instance`, which it stops and marks as cancelled
 * itself.
 */
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <mutex>
#include <vector>

#include "backend/auth_handlers.hpp"

#include "backend/backend_handlers.hpp"
#include "backend/notices.hpp"
#include "backend/operations.hpp"
#include "backend/publish.hpp"
#include "utils/channel_wait.hpp"
#include "utils/logging.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher_backend";

// Lets the state hold a token where it expects a job handle. Aborting through it only signals the
// token, so the job lives on long enough to report the cancellation.
class TokenControl final : public JobControl {
 public:
  explicit TokenControl(CancellationToken token) : token_(std::move(token)) {}
  void abort() override { token_.cancel(); }

 private:
  CancellationToken token_;
};

}  // namespace

// Shared by all copies of a token; the mutex guards both the flag and the list. Waiters are held
// weakly so that a wait abandoned because the sign-in finished first does not keep its bell alive.
struct CancellationToken::State {
  std::mutex mutex;
  bool cancelled = false;
  std::vector<std::weak_ptr<Doorbell>> waiters;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  std::vector<std::shared_ptr<Doorbell>> wake;
  {
    std::lock_guard lock(state_->mutex);
    // A repeated cancel has nothing to do: the first one emptied the list, and later waits see the
    // flag and never join it.
    if (state_->cancelled) return;
    state_->cancelled = true;
    for (auto& waiter : state_->waiters) {
      if (auto bell = waiter.lock()) wake.push_back(std::move(bell));
    }
    state_->waiters.clear();
  }
  // Rung only after the lock is released, so a woken waiter that touches the token cannot block on
  // a mutex held here.
  for (auto& bell : wake) bell->ring();
}

bool CancellationToken::is_cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

Task<void> CancellationToken::wait() const {
  auto bell = std::make_shared<Doorbell>(co_await asio::this_coro::executor);
  {
    std::lock_guard lock(state_->mutex);
    // The check and the registration share one lock. Were they separate, a cancel falling between
    // them would find no bell to ring, and this wait would never end.
    if (state_->cancelled) co_return;
    state_->waiters.push_back(bell);
  }
  // The lock's scope has closed by now, so `cancel` can take the mutex while this coroutine is
  // suspended. The frame holds the lasting reference to the bell, which therefore dies with an
  // abandoned wait.
  co_await bell->wait();
}

JobHandle cancel_handle(CancellationToken token) {
  return std::make_shared<TokenControl>(std::move(token));
}

AddAccountCallbacks::AddAccountCallbacks(EventSender ui_events)
    : StoredPromptCallback(
          std::string("Player"),
          [ui_events](const AuthPrompt& prompt) {
            send_event(ui_events,
                       backend_event::AuthPromptReceived{AuthTargetAddAccount{}, prompt});
          },
          [ui_events] { send_event(ui_events, backend_event::AuthPromptCleared{}); }) {}

Task<Result<SignInResult, AuthFlowError>> add_account_sign_in(AuthProviderConfig config,
                                                              AuthServices services,
                                                              HttpClient client,
                                                              AuthPromptCallbackPtr callbacks) {
  co_return co_await run_auth_flow(std::move(config), services, client, std::move(callbacks),
                                   std::nullopt);
}

Task<void> add_account_job(AddAccountFlow flow, AuthProviderConfig config, AuthServices services,
                           HttpClient client, std::shared_ptr<AddAccountCallbacks> callbacks,
                           CancellationToken token, JobSender jobs, AbortFlag aborted) {
  using asio::experimental::awaitable_operators::operator||;
  AuthPromptCallbackPtr prompt = callbacks;
  // The losing side is cancelled: a cancel abandons the sign-in with
  // whatever request or callback server it had open.
  auto raced = co_await (token.wait() || flow(config, services, client, prompt));
  // An aborted job (all launcher data deleted) reports nothing.
  if (aborted && *aborted) co_return;
  // Index 0 is the token, the left operand of `||`; index 1 carries the sign-in's result. Swapping
  // the operands means swapping both uses.
  if (raced.index() == 0) {
    jobs.send(job_event::AuthCancelled{});
    co_return;
  }
  auto& signed_in = std::get<1>(raced);
  if (signed_in) {
    // `config` was passed to the flow without a move because it is needed here, to record which
    // provider the account belongs to.
    jobs.send(job_event::AuthFinished{SignedInAccount{std::move(config), std::move(*signed_in)}});
  } else {
    jobs.send(job_event::AuthFinished{share_text(fmt::format("{:#}", signed_in.error()))});
  }
}

std::optional<AuthProviderConfig> auth_provider_for_account(const BackendState& state,
                                                            const AccountRef& account) {
  auto summaries = collect_account_summaries(state);
  for (const auto& s : *summaries) {
    // Both parts must match, as the same name can exist under two providers. An account that is no
    // longer listed gives `nullopt`.
    if (s.provider_id == account.provider_id && s.name == account.name) return s.provider;
  }
  return std::nullopt;
}

void BackendHandlers::handle_add_account(LoopContext& ctx, const AuthProviderConfig& provider) {
  BackendState& state = ctx.state;
  // Tested before the running-job check, so the hint appears even while another sign-in is in
  // progress.
  if (provider.is<OfflineAuthProvider>()) {
    send_notice(ctx.events, NotificationSeverity::Info, "Введите офлайн-ник в настройках инстанса",
                "Enter an offline nickname in the instance details");
    return;
  }
  if (state.auth_job) {
    log_warn(kTarget, "Ignoring add account request: authentication already in progress");
    return;
  }
  CancellationToken token;
  // The state and the job each get a copy of the same token, which is how a later cancel reaches
  // the running job.
  state.auth_cancel = cancel_handle(token);
  auto callbacks = std::make_shared<AddAccountCallbacks>(ctx.events);
  // The closure owns everything it uses, since the job outlives this call and must not refer to
  // `ctx`. It is `mutable` so that the captures can be moved on into the job, which also means it
  // can run only once.
  state.auth_job =
      spawn_job(ctx.executor,
                [flow = add_account_flow ? add_account_flow : AddAccountFlow(add_account_sign_in),
                 config = provider, services = ctx.services->auth, client = ctx.services->client,
                 callbacks = std::move(callbacks), token = std::move(token),
                 jobs = ctx.jobs](AbortFlag aborted) mutable {
                  return add_account_job(std::move(flow), std::move(config), std::move(services),
                                         std::move(client), std::move(callbacks), std::move(token),
                                         std::move(jobs), std::move(aborted));
                });
}

void BackendHandlers::cancel_authentication(LoopContext& ctx) {
  BackendState& state = ctx.state;
  // Takes the handle out of the state, so a second cancel before the job has reported does not
  // signal the token again.
  if (JobHandle token = std::move(state.auth_cancel)) {
    state.auth_cancel.reset();
    // The job reports `AuthCancelled`; the loop's reaction clears the
    // prompt and lets the next add-account request in.
    token->abort();
    return;
  }
  std::optional<std::string> waiting = std::move(state.pending_auth_instance);
  state.pending_auth_instance.reset();
  if (!waiting) return;
  // Sent before looking at the operation, so the prompt disappears even if the operation has ended
  // or its game is already running.
  send_event(ctx.events, backend_event::AuthPromptCleared{});
  const std::string& key = *waiting;
  std::string message = pick_text("Авторизация отменена", "Authentication cancelled");
  const RunningOp* running = state.ops.running(key);
  if (!running) return;
  // Copied now because `running` points into the entry that `take` removes below.
  const RunningOpKind kind = running->kind;
  if (kind == RunningOpKind::GameRunning) return;
  {
    std::optional<RunningOp> removed = state.ops.take(key, &InstanceOps::running);
    // Releasing the stop sender first wakes a launch's receiver.
    removed->stop.reset();
    if (removed->job) removed->job->abort();
  }
  if (kind == RunningOpKind::Install) {
    state.ops.clear(key, &InstanceOps::install_dir);
    state.ops[key].install_error = share_text(message);
    // The abandoned install must not start the game when a later one ends.
    state.ops.clear(key, &InstanceOps::launch_after_install);
  } else {
    state.ops[key].launch_message = share_text(message);
    // A cancelled launch ends with an exit event although no game ran; an install only leaves its
    // error in the state.
    InstanceExitOutcome outcome{InstanceExitOutcome::Kind::FailedToLaunch, 0, share_text(message)};
    send_event(ctx.events, backend_event::InstanceExited{key, std::move(outcome)});
  }
  // Reached only when an operation was really ended; the early returns above leave the operations
  // as they were and publish nothing.
  publish_backend_state(state, ctx.events);
}

}  // namespace korvel
