// The real backend in a process of its own, for the crash test: it starts
// on a data directory with the test world (served by the test at the given
// base URL) as the launcher's own server, installs one instance as soon as
// the world's catalog has loaded, prints the outcome and exits.
//
// Usage: world_install_probe <data dir> <world base URL> <instance key>
// Output: "sent" once the install was asked for, then "installed" (exit 0)
// or "failed: <reason>" (exit 1).

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "backend/backend_handlers.hpp"
#include "backend/backend_task.hpp"
#include "backend/world_services.hpp"

namespace {

using namespace korvel;

// The backend's own handlers, without a self-update.
class ProbeHandlers : public BackendHandlers {
 public:
  void start_self_update(const asio::any_io_executor&, const std::shared_ptr<HttpClient>&,
                         const EventSender&) override {}
};

const InstanceCard* find_card(const BackendEvent& e, const std::string& key) {
  auto* cards = std::get_if<backend_event::InstanceCards>(&e);
  if (!cards) return nullptr;
  for (const auto& c : *cards->cards) {
    if (c.key == key) return &c;
  }
  return nullptr;
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: world_install_probe <data dir> <world base URL> <instance key>\n", stderr);
    return 2;
  }
  const std::filesystem::path data = argv[1];
  const std::string base = argv[2];
  const std::string key = argv[3];

  auto [command_tx, command_rx] = make_channel<BackendCommand>();
  auto [event_tx, event_rx] = make_channel<BackendEvent>();
  BackendOptions options;
  options.handlers = std::make_shared<ProbeHandlers>();
  options.system_secret_store = false;
  point_at_world(options, *Url::parse(base));
  std::thread backend([&, rx = std::move(command_rx), tx = std::move(event_tx)]() mutable {
    asio::io_context io;
    asio::co_spawn(io, backend_run(data, std::move(rx), std::move(tx), options),
                   [](std::exception_ptr, Result<void, GeneralError>) {});
    io.run();
  });

  int code = 1;
  bool sent = false;
  // Cards published before the install began may still say how an earlier
  // run ended.
  bool began = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (std::chrono::steady_clock::now() < deadline) {
    auto polled = event_rx.try_receive();
    if (polled.status == EventReceiver::Status::Closed) break;
    if (polled.status == EventReceiver::Status::Empty) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const InstanceCard* card = find_card(*polled.value, key);
    if (!card) continue;
    if (!sent) {
      command_tx.send(backend_command::Install{key});
      // Only the install: no game afterwards.
      command_tx.send(backend_command::SetLaunchAfterInstall{key, false});
      sent = true;
      say("sent");
    } else if (card->status.kind == InstanceStatusKind::Installing) {
      began = true;
    } else if (!began) {
      continue;
    } else if (card->status.kind == InstanceStatusKind::Installed) {
      say("installed");
      code = 0;
      break;
    } else if (card->status.kind == InstanceStatusKind::Failed) {
      say("failed: " + (card->status.text ? *card->status.text : std::string()));
      break;
    }
  }
  if (code != 0 && !sent) say("failed: the catalog never offered " + key);
  command_tx = CommandSender();
  backend.join();
  return code;
}
