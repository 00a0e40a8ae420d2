#pragma once
// For the create dialog's tests: a page host over real entities whose
// command channel the test reads, with the sent commands spelled as short
// texts so that a table can compare them.

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontend/create_local_dialog.hpp"
#include "frontend/page_host.hpp"
#include "testing/frontend/recorders.hpp"
#include "utils/ui_language.hpp"

namespace korvel::testing {

class NoWindow : public WindowOps {
 public:
  void minimize() override {}
  void activate() override {}
};

class NoOpener : public SystemOpener {
 public:
  bool open_url(std::string_view) override { return false; }
  tl::expected<void, std::string> open_path(const std::filesystem::path&) override {
    return tl::make_unexpected(std::string("not in tests"));
  }
};

// "load-loader 1.20.1 forge", "create <name>|1.21|fabric|0.16", "load-game".
inline std::string describe_command(const BackendCommand& command) {
  using namespace backend_command;
  if (std::holds_alternative<LoadGameVersions>(command)) return "load-game";
  if (const auto* c = std::get_if<LoadLoaderVersions>(&command))
    return fmt::format("load-loader {} {}", c->game_version, loader_word(c->loader));
  if (const auto* c = std::get_if<CreateLocalInstance>(&command)) {
    return fmt::format("create {}|{}|{}|{}", c->name, c->game_version, loader_word(c->loader),
                       c->loader_version ? *c->loader_version : "<none>");
  }
  return fmt::format("command {}", command.index());
}

class CreateLocalTestHost : public PageHost {
 public:
  CreateLocalTestHost() {
    auto [tx, rx] = make_channel<BackendCommand>();
    commands_ = std::move(rx);
    page_.handles = make_frontend_handles("/data", std::move(tx));
    page_.instance_name_input.placeholder = std::string(tr("Мой инстанс", "My Instance"));
  }

  InstancesPage& page() override { return page_; }
  void mark_changed() override {
    ++changes;
    if (on_change) on_change();
  }
  WindowOps& window() override { return window_; }
  SystemOpener& opener() override { return opener_; }

  LocalCreateEntries& entries() { return *page_.handles.local_create; }
  // What "add-local-instance" does to the page.
  void open_dialog() {
    page_.create_local_open = true;
    page_.show_local_create_snapshots = false;
    page_.handles.commands.send(backend_command::LoadGameVersions{});
    entries().mark_versions_loading();
  }
  // The commands sent since the last call.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& command : take_commands(commands_)) out.push_back(describe_command(command));
    return out;
  }
  // The last command sent since the last call, taken whole.
  std::optional<BackendCommand> last_sent() {
    std::vector<BackendCommand> taken = take_commands(commands_);
    if (taken.empty()) return std::nullopt;
    return std::move(taken.back());
  }

  int changes = 0;
  std::function<void()> on_change;

 private:
  InstancesPage page_;
  CommandReceiver commands_;
  NoWindow window_;
  NoOpener opener_;
};

}  // namespace korvel::testing
