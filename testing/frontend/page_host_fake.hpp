#pragma once
// The instances page without a window, for tests of its views, panels and
// dialogs: fresh entities, the commands sent kept in a channel the test
// reads, and a host that records redraw requests, window operations and
// what the opener was asked to open.

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend/frontend_handles.hpp"
#include "frontend/page_host.hpp"
#include "frontend/page_state.hpp"
#include "testing/frontend/recorders.hpp"

namespace korvel::testing {

class FakePageHost : public PageHost {
 public:
  explicit FakePageHost(InstancesPage page) : page_(std::move(page)) {}

  InstancesPage& page() override { return page_; }
  void mark_changed() override { ++changes; }
  WindowOps& window() override { return window_ops; }
  SystemOpener& opener() override { return opener_calls; }

  int changes = 0;
  RecordingWindow window_ops;
  RecordingOpener opener_calls;

 private:
  InstancesPage page_;
};

namespace detail {
struct CommandTextVisitor {
  std::string operator()(const backend_command::Install& c) const {
    return fmt::format("Install({}, {}, hard={})", c.instance, static_cast<int>(c.mode), c.hard);
  }
  std::string operator()(const backend_command::CancelOperation& c) const {
    return fmt::format("CancelOperation({})", c.instance);
  }
  std::string operator()(const backend_command::RetryLocalCreate& c) const {
    return fmt::format("RetryLocalCreate({})", c.instance);
  }
  std::string operator()(const backend_command::DeleteInstance& c) const {
    return fmt::format("DeleteInstance({})", c.instance);
  }
  std::string operator()(const backend_command::Launch& c) const {
    return c.account ? fmt::format("Launch({}, {})", c.instance, c.account->name)
                     : fmt::format("Launch({})", c.instance);
  }
  std::string operator()(const backend_command::StopInstance& c) const {
    return fmt::format("StopInstance({})", c.instance);
  }
  std::string operator()(const backend_command::AddAccount& c) const {
    return fmt::format("AddAccount({})", c.provider.debug());
  }
  std::string operator()(const backend_command::AddOfflineAccount& c) const {
    return fmt::format("AddOfflineAccount({})", c.nickname);
  }
  std::string operator()(const backend_command::SetLaunchAfterInstall& c) const {
    return fmt::format("SetLaunchAfterInstall({}, {})", c.instance, c.launch_after_install);
  }
  std::string operator()(const backend_command::LoadLoaderVersions& c) const {
    return fmt::format("LoadLoaderVersions({}, {})", c.game_version, static_cast<int>(c.loader));
  }
  std::string operator()(const backend_command::LoadGameVersions&) const {
    return "LoadGameVersions";
  }
  std::string operator()(const backend_command::CancelAuth&) const { return "CancelAuth"; }
  std::string operator()(const backend_command::DeleteAllData&) const { return "DeleteAllData"; }
  std::string operator()(const backend_command::Refresh&) const { return "Refresh"; }
  // The rest by tag only.
  template <class Other>
  std::string operator()(const Other&) const {
    return {};
  }
};
}  // namespace detail

// A short text of a command, for comparing what was sent: the kind's name
// and its payload ("Install(a, 1, hard=false)", "LoadGameVersions"); the
// kinds without a text here give "command #<tag>".
inline std::string command_text(const BackendCommand& command) {
  std::string text = std::visit(detail::CommandTextVisitor{}, command);
  return text.empty() ? fmt::format("command #{}", command.index()) : text;
}

// A page with its entities and the backend's end of its command channel.
struct PageFixture {
  CommandReceiver commands;
  std::shared_ptr<FakePageHost> host;

  PageFixture() {
    auto [tx, rx] = make_channel<BackendCommand>();
    commands = std::move(rx);
    host = std::make_shared<FakePageHost>(
        make_instances_page(make_frontend_handles("/data", std::move(tx))));
  }

  InstancesPage& page() { return host->page(); }
  const FrontendHandles& handles() { return host->page().handles; }
  PageRef ref() const { return host; }

  // Every command sent since the last call, as `command_text` gives them.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (auto p = commands.try_receive(); p.value; p = commands.try_receive()) {
      out.push_back(command_text(*p.value));
    }
    return out;
  }
};

}  // namespace korvel::testing
