#include "backend/launch/launch_job.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include "backend/job_spawn.hpp"
#include "backend/launch/game_process.hpp"
#include "backend/launch/launch_command.hpp"
#include "instance/instance_metadata.hpp"
#include "utils/channel_wait.hpp"
#include "utils/files.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"
#include "utils/url.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher_backend";

void send_exit(const LaunchRequest& r, GameExit exit) {
  r.services->job_events.send(job_event::GameExited{r.instance_key, std::move(exit), r.tasks.op()});
}

void send_launch_failed(const LaunchRequest& r, std::string message) {
  send_exit(r, GameExit{GameExit::Kind::LaunchFailed, 0, std::move(message)});
}

const LocalInstance* find_local(const LaunchRequest& r) {
  for (const auto& entry : r.loop->local_instances) {
    if (entry.handle.text() == r.instance_key) return &entry;
  }
  return nullptr;
}

// The entry's id is a directory name of local storage, so it is trusted;
// a leading "/" is dropped rather than taken as a root.
std::filesystem::path instance_dir_of(const LaunchRequest& r, const LocalInstance& entry) {
  return resolve_rel(instances_dir(r.loop->data_dir), entry.id);
}

// After an install that gave no runtime: the Java step on the installed
// metadata, its path kept to this launch.
Task<Result<LaunchPreparation, GeneralError>> prepare_java(const LaunchRequest& r) {
  const LocalInstance* entry = find_local(r);
  if (!entry) {
    co_return Err(
        general_error_msg("installed instance {} not found", redact_url_passwords(r.instance_key)));
  }
  auto metadata = co_await read_instance_metadata(instance_dir_of(r, *entry));
  if (!metadata) co_return Err(general_error_from(LaunchError(std::move(metadata.error()))));
  co_return co_await ensure_java_step(r.services->client, *metadata, r.loop->data_dir, r.tasks,
                                      r.java_path, r.services->java);
}

Task<Result<GameProcess, LaunchError>> start_game(const LaunchRequest& r,
                                                  const LaunchSignIn& signed_in,
                                                  const LaunchPreparation& java) {
  const LocalInstance* entry = find_local(r);
  if (!entry)
    co_return Err(LaunchError(LaunchError::InstanceNotFound{InstanceHandle(r.instance_key)}));
  const auto dir = instance_dir_of(r, *entry);
  auto metadata = co_await read_instance_metadata(dir);
  if (!metadata) co_return Err(LaunchError(std::move(metadata.error())));

  const auto game_dir = instance_minecraft_dir(dir);
  if (auto made = co_await create_dir_all(game_dir); !made) {
    co_return Err(LaunchError(std::move(made.error())));
  }
  auto long_game_dir = long_path_name(game_dir);
  if (!long_game_dir) co_return Err(LaunchError(std::move(long_game_dir.error())));

  const LaunchCommandInput input{.xmx_mb = r.xmx_mb,
                                 .instance_metadata = *metadata,
                                 .provider_config = signed_in.provider,
                                 .auth_services = r.services->auth,
                                 .account = signed_in.account,
                                 .data_dir = r.loop->data_dir,
                                 .game_dir = *long_game_dir,
                                 .jvm_opts = r.jvm_opts,
                                 .online = signed_in.online,
                                 .use_native_glfw = r.use_native_glfw,
                                 .jvm_gc_opts = r.jvm_gc_opts,
                                 .java_major = java_major_of_version(java.text),
                                 .platform = r.platform};
  auto command = build_launch_command(input);
  if (!command) co_return Err(std::move(command.error()));

  const auto logs_dir = r.loop->data_dir / logs_dir_name();
  if (auto made = co_await create_dir_all(logs_dir); !made) {
    co_return Err(LaunchError(std::move(made.error())));
  }
  auto log = open_game_log(logs_dir / kGameLogFile);
  if (!log) co_return Err(std::move(log.error()));
  log_launch_command(metadata->id, java.path, *command);
  // The working directory is the directory as built; only the command line
  // carries its long form.
  co_return GameProcess::spawn(java.path, launch_process_args(*command), game_dir, *log);
}

bool cancelled(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

Task<void> wait_for_kill(KillReceiver& kill) {
  // A value or the sender's drop: either is the kill.
  [[maybe_unused]] auto fired = co_await receive(kill);
}

Task<void> supervise(LaunchRequest& r, GameProcess& game) {
  using asio::experimental::awaitable_operators::operator||;
  std::optional<std::variant<std::monostate, Result<platform::ExitStatus, IoError>>> ended;
  // An abort that came while the game was being started is not raised
  // again inside the race: it is taken here.
  if (!cancelled(co_await asio::this_coro::cancellation_state)) {
    try {
      ended = co_await (wait_for_kill(r.kill) || game.wait());
    } catch (const std::system_error&) {
      // Both sides cancelled: the job was aborted.
    }
  }
  const bool aborted = cancelled(co_await asio::this_coro::cancellation_state);
  if (!ended || ended->index() == 0 || aborted) {
    // An aborted job must not leave a game nobody watches; the kill's own
    // wait must not be cancelled by the abort that asked for it.
    if (aborted) co_await asio::this_coro::reset_cancellation_state();
    co_await game.kill();
    send_exit(r, GameExit{GameExit::Kind::Terminated, 0, {}});
    co_return;
  }
  send_exit(r, game_exit_of(std::get<1>(*ended)));
}

// A job whose abort is a terminal cancellation, raised on its strand.
}  // namespace

KillChannel make_kill_channel() {
  auto [sender, receiver] = make_channel<std::monostate>();
  return KillChannel{std::make_shared<Sender<std::monostate>>(std::move(sender)),
                     std::move(receiver)};
}

Task<void> launch_instance(LaunchRequest request) {
  auto& r = request;
  // A step that failed because the job was aborted is no failure of the
  // launch: an aborted job reports nothing.
  const auto state = co_await asio::this_coro::cancellation_state;
  auto sink = std::make_shared<LaunchAuthCallbacks>(r.instance_key, r.tasks.op(),
                                                    r.services->ui_events, r.services->job_events);
  auto signed_in = co_await sign_in_for_launch(r.sign_in, r.services->client, sink,
                                               r.services->ui_events, r.services->auth);
  if (!signed_in) {
    if (cancelled(state)) co_return;
    log_error(kTarget, "Failed to authenticate for instance {}: {:#}",
              redact_url_passwords(r.instance_key), signed_in.error());
    send_launch_failed(r, error_chain_text(signed_in.error()));
    co_return;
  }
  if (signed_in->update) {
    r.services->job_events.send(
        job_event::AccountRefreshed{SignedInAccount{signed_in->provider, *signed_in->update}});
  }

  std::optional<LaunchPreparation> java = r.options.prepared_java;
  if (!r.options.after_install) {
    auto updated = co_await r.update();
    if (!updated) {
      if (cancelled(state)) co_return;
      std::string text = error_chain_text(updated.error());
      r.services->job_events.send(
          job_event::JobFinished{r.instance_key, share_text(text), true, r.tasks.op()});
      log_error(kTarget, "Failed to update instance {} on launch: {:#}",
                redact_url_passwords(r.instance_key), updated.error());
      send_launch_failed(r, std::move(text));
      co_return;
    }
    java = updated->launch;
    r.services->job_events.send(
        job_event::JobFinished{r.instance_key, std::move(*updated), true, r.tasks.op()});
  } else if (!java) {
    auto prepared = co_await prepare_java(r);
    if (!prepared) {
      if (cancelled(state)) co_return;
      send_launch_failed(r, error_chain_text(prepared.error()));
      co_return;
    }
    java = std::move(*prepared);
  }

  auto game = co_await start_game(r, *signed_in, *java);
  if (!game) {
    if (cancelled(state)) co_return;
    log_error(kTarget, "Failed to launch instance {}: {:#}", redact_url_passwords(r.instance_key),
              game.error());
    send_launch_failed(r, error_chain_text(game.error()));
    co_return;
  }
  r.services->job_events.send(job_event::GameStarted{r.instance_key, r.tasks.op()});
  // From here an abort must reach the supervision, which kills the game,
  // rather than end the job with the game left running.
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await supervise(r, *game);
}

JobHandle spawn_launch_job(const asio::any_io_executor& executor, LaunchRequest request,
                           LaunchJob job) {
  // The job runs once; the request moves into it then.
  auto held = std::make_shared<LaunchRequest>(std::move(request));
  return spawn_job(executor,
                   [held, job = std::move(job)](AbortFlag) { return job(std::move(*held)); });
}

}  // namespace korvel
