#include "backend/backend_task.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <random>

#include "backend/inline_commands.hpp"
#include "backend/notices.hpp"
#include "backend/publish.hpp"
#include "utils/channel_wait.hpp"
#include "utils/files.hpp"
#include "utils/instance_id.hpp"
#include "utils/logging.hpp"
#include "utils/own_strand.hpp"
#include "utils/read_file.hpp"
#include "utils/text.hpp"
#include "utils/ui_language.hpp"
#include "utils/utf8.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher_backend";

enum class MarkerState { Missing, Text };

struct MarkerRead {
  MarkerState state;
  std::string text;
};

Task<Result<MarkerRead, IoError>> read_marker(std::filesystem::path path) {
  auto bytes = co_await read_file_to_string(path);
  if (!bytes) {
    if (bytes.error().is_not_found()) co_return MarkerRead{MarkerState::Missing, {}};
    co_return Err(bytes.error());
  }
  if (!is_valid_utf8(*bytes)) {
    co_return Err(IoError(std::make_error_code(std::errc::illegal_byte_sequence),
                          "stream did not contain valid UTF-8"));
  }
  co_return MarkerRead{MarkerState::Text, std::move(*bytes)};
}

}  // namespace

std::optional<uint32_t> parse_data_format(std::string_view text) {
  std::string_view s = trim_white_space(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

namespace {

// The backend task on the loop's strand; `jobs_executor` is where it spawns
// its jobs (each of them on a strand of its own).
Task<Result<void, GeneralError>> run_on_loop_strand(asio::any_io_executor jobs_executor,
                                                    std::filesystem::path data_dir,
                                                    CommandReceiver commands, EventSender events,
                                                    BackendOptions options) {
  auto handlers = options.handlers ? options.handlers : default_command_handlers();
  auto http = options.http ? options.http : std::make_shared<HttpClient>();

  // Marker check.
  auto marker_path = data_dir / "data_format";
  auto marker = co_await read_marker(marker_path);
  if (!marker) co_return Err(general_error_from(marker.error()));
  std::optional<uint32_t> version = 0;
  if (marker->state == MarkerState::Text) version = parse_data_format(marker->text);
  if (!version || *version > 1) {
    // Data from a newer launcher: touch nothing, offer the update, and drop
    // every command (shutdown included) until the UI closes the channel.
    set_ui_language(system_ui_language());
    handlers->start_self_update(jobs_executor, http, events);
    send_notice(events, NotificationSeverity::Error,
                "Данные лаунчера от более новой версии, обновите лаунчер",
                "Launcher data is from a newer version, update the launcher");
    while (co_await receive(commands)) {
    }
    co_return Result<void, GeneralError>{};
  }
  if (*version == 0) {
    auto created = co_await create_dir_all(data_dir);
    if (!created) co_return Err(general_error_from(created.error()));
    auto written = co_await write_atomic(marker_path, std::string("1\n"));
    if (!written) co_return Err(general_error_from(written.error()));
  }

  // Start-up.
  auto protector = options.protector;
  if (!protector && options.system_secret_store) {
    protector = co_await run_blocking([] { return TokenProtector::for_current_user(); });
  }
  auto loaded =
      co_await backend_state_load(data_dir, http, protector, options.launcher_server_base);
  if (!loaded) co_return Err(loaded.error());
  BackendState state = std::move(*loaded);
  auto [job_tx, job_rx] = make_channel<JobEvent>();
  const auto& loop_executor = jobs_executor;
  handlers->start_self_update(loop_executor, state.http_client, events);
  auto services = std::make_shared<JobServices>();
  services->client = *state.http_client;
  services->ui_events = events;
  services->job_events = job_tx;
  services->endpoints = options.endpoints;
  services->auth = options.auth_services;
  services->java = JavaStepPlaces{options.java_vendor_base, options.java_search};
  LoopContext ctx{state, std::move(services), loop_executor};
  publish_backend_state(state, events);
  auto notices = std::move(state.startup_notices);
  state.startup_notices.clear();
  for (auto& n : notices) send_notice(events, n.severity, std::move(n.text));
  co_await reload_local_instances(ctx, *handlers);

  auto executor = co_await asio::this_coro::executor;
  auto bell = std::make_shared<Doorbell>(executor);
  // Senders may ring from other threads after the loop ends: hold it weakly.
  auto ring = [weak = std::weak_ptr<Doorbell>(bell)] {
    if (auto b = weak.lock()) b->ring();
  };
  commands.set_notify(ring);
  job_rx.set_notify(ring);
  asio::steady_timer timer(executor);
  auto next_tick = std::chrono::steady_clock::now() + options.catalog_period;
  std::minstd_rand rng(std::random_device{}());

  for (bool running = true; running;) {
    // Poll the three sources from a random start so none starves the others.
    int start = static_cast<int>(rng() % 3);
    bool handled = false;
    for (int k = 0; k < 3 && !handled && running; ++k) {
      int branch = (start + k) % 3;
      if (branch == 0) {
        auto now = std::chrono::steady_clock::now();
        if (now < next_tick) continue;
        // A late tick schedules the next one a period after it was taken.
        next_tick = now + options.catalog_period;
        handled = true;
        for (const auto& entry : collect_backend_urls(state))
          handlers->refresh_catalog(ctx, entry.url);
        publish_backend_state(state, events);
      } else if (branch == 1) {
        auto polled = commands.try_receive();
        if (polled.status == CommandReceiver::Status::Empty) continue;
        handled = true;
        if (polled.status == CommandReceiver::Status::Closed) {
          running = false;
          break;
        }
        if (std::holds_alternative<backend_command::Shutdown>(*polled.value)) {
          running = false;
          break;
        }
        co_await dispatch_command(ctx, *handlers, std::move(*polled.value));
      } else {
        auto polled = job_rx.try_receive();
        if (polled.status == JobReceiver::Status::Empty) continue;
        handled = true;
        if (polled.status == JobReceiver::Status::Closed) {
          running = false;
          break;
        }
        co_await dispatch_job_event(ctx, *handlers, std::move(*polled.value));
      }
    }
    if (handled || !running) continue;
    using namespace asio::experimental::awaitable_operators;
    timer.expires_at(next_tick);
    co_await (bell->wait() || timer.async_wait(asio::use_awaitable));
  }

  // End of the loop: tell a UI that still runs to quit, then release in order.
  send_event(events, backend_event::Quit{});
  commands.set_notify(nullptr);
  job_rx.set_notify(nullptr);
  log_debug(kTarget, "Backend command loop ended");
  co_return Result<void, GeneralError>{};
}

}  // namespace

Task<Result<void, GeneralError>> backend_run(std::filesystem::path data_dir,
                                             CommandReceiver commands, EventSender events,
                                             BackendOptions options) {
  // The loop waits for its bell or its timer, whichever comes first; on a
  // multi-threaded runtime the two sides could then complete and cancel
  // each other on two threads at once. On a strand they never do, and
  // neither do the waits of what the loop awaits in line.
  auto executor = co_await asio::this_coro::executor;
  co_return co_await on_own_strand(run_on_loop_strand(
      executor, std::move(data_dir), std::move(commands), std::move(events), std::move(options)));
}

}  // namespace korvel
