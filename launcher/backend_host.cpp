#include "launcher/backend_host.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "utils/logging.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher";

}  // namespace

int run_backend_headless(const std::filesystem::path& data_dir, BackendOptions options) {
  if (!options.handlers) options.handlers = std::make_shared<ProcessHandlers>();

  // Signals are taken by the main thread alone.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  auto [commands_tx, commands_rx] = make_channel<BackendCommand>();
  auto [events_tx, events_rx] = make_channel<BackendEvent>();
  asio::co_spawn(
      io, backend_run(data_dir, std::move(commands_rx), std::move(events_tx), options),
      [](std::exception_ptr e, Result<void, GeneralError> result) {
        if (e) {
          log_error(kTarget, "Launcher backend stopped with an error: {}", "unexpected exception");
        } else if (!result) {
          log_error(kTarget, "Launcher backend stopped with an error: {:?}", result.error());
        }
      });
  std::vector<std::thread> workers;
  unsigned n = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i) workers.emplace_back([&io] { io.run(); });

  // The stand-in for the UI: apply what arrives, stop on a signal or on the
  // backend's quit request.
  bool quit = false;
  while (!quit) {
    for (;;) {
      auto polled = events_rx.try_receive();
      if (polled.status != EventReceiver::Status::Value) break;
      if (std::holds_alternative<backend_event::Quit>(*polled.value)) quit = true;
      if (auto* n = std::get_if<backend_event::Notice>(&*polled.value)) {
        log_info("launcher_frontend::processor", "{}", *n->message);
      }
    }
    if (quit) break;
    timespec wait{0, 50'000'000};
    int sig = sigtimedwait(&stop_signals, nullptr, &wait);
    if (sig == SIGINT || sig == SIGTERM) {
      log_info(kTarget, "Received signal {}, shutting down", sig);
      break;
    }
  }

  // Closing the command channel ends the backend's loop.
  commands_tx = CommandSender();
  for (int i = 0; i < 100 && !quit; ++i) {
    auto polled = events_rx.try_receive();
    if (polled.status == EventReceiver::Status::Closed) break;
    if (polled.status == EventReceiver::Status::Value &&
        std::holds_alternative<backend_event::Quit>(*polled.value)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  guard.reset();
  io.stop();
  for (auto& w : workers) w.join();
  return 0;
}

}  // namespace korvel
