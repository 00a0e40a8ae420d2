#pragma once
// The instances page without a window, for tests of its views, panels and
// dialogs: the page as the window's start builds it (fresh entities, the
// placeholders of the language in force), the commands sent kept in a
// channel the test reads, and a host that records redraw requests, window
// operations and what the opener was asked to open. `page_with_parts` puts
// the real page controller over the same entities, for what the page's
// render draws after a change.

#include <fmt/format.h>

#include <QCoreApplication>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/create_local_dialog.hpp"
#include "frontend/frontend_handles.hpp"
#include "frontend/instances_page_controller.hpp"
#include "frontend/page_host.hpp"
#include "frontend/page_parts.hpp"
#include "frontend/page_state.hpp"
#include "testing/frontend/recorders.hpp"

namespace korvel::testing {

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
    return fmt::format("LoadLoaderVersions({}, {})", c.game_version, loader_word(c.loader));
  }
  std::string operator()(const backend_command::CreateLocalInstance& c) const {
    return fmt::format("CreateLocalInstance({}|{}|{}|{})", c.name, c.game_version,
                       loader_word(c.loader), c.loader_version ? *c.loader_version : "<none>");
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
// and its payload ("Install(a, 1, hard=false)", "LoadGameVersions",
// "LoadLoaderVersions(1.21, fabric)", "CreateLocalInstance(name|1.21|
// fabric|0.16.0)"); the kinds without a text here give "command #<tag>".
inline std::string command_text(const BackendCommand& command) {
  std::string text = std::visit(detail::CommandTextVisitor{}, command);
  return text.empty() ? fmt::format("command #{}", command.index()) : text;
}

inline std::vector<std::string> command_texts(const std::vector<BackendCommand>& commands) {
  std::vector<std::string> out;
  for (const auto& command : commands) out.push_back(command_text(command));
  return out;
}

struct FakePageOptions {
  std::filesystem::path data_dir = "/data";
  EntityOptions entities = {};
};

class FakePageHost : public PageHost {
 public:
  // Fresh entities.
  explicit FakePageHost(FakePageOptions options = {}) {
    auto [tx, rx] = make_channel<BackendCommand>();
    commands_ = std::make_shared<CommandReceiver>(std::move(rx));
    page_ = make_instances_page(
        make_frontend_handles(std::move(options.data_dir), std::move(tx), options.entities));
  }
  // The given entities (the real window's); its commands go where its
  // sender sends them.
  explicit FakePageHost(const FrontendHandles& handles) : page_(make_instances_page(handles)) {}

  InstancesPage& page() override { return page_; }
  void mark_changed() override {
    ++changes;
    if (on_changed) on_changed();
  }
  WindowOps& window() override { return window_ops; }
  SystemOpener& opener() override { return opener_override ? *opener_override : opener_calls; }

  const FrontendHandles& handles() const { return page_.handles; }
  LocalCreateEntries& entries() { return *page_.handles.local_create; }

  // What reached the backend's end since the last call, in order (nothing
  // over given entities).
  std::vector<BackendCommand> take_commands() {
    if (!commands_) return {};
    return testing::take_commands(*commands_);
  }
  // The same as `command_text` gives them.
  std::vector<std::string> sent() { return command_texts(take_commands()); }
  // The commands of one kind among those.
  template <class T>
  std::vector<T> sent_of() {
    std::vector<T> out;
    for (auto& c : take_commands()) {
      if (auto* t = std::get_if<T>(&c)) out.push_back(std::move(*t));
    }
    return out;
  }
  // The last of them, taken whole.
  std::optional<BackendCommand> last_sent() {
    std::vector<BackendCommand> taken = take_commands();
    if (taken.empty()) return std::nullopt;
    return std::move(taken.back());
  }

  int changes = 0;
  // Runs after each count: a test that draws a part by hand draws it here.
  std::function<void()> on_changed;
  RecordingWindow window_ops;
  RecordingOpener opener_calls;
  // Where links and folders go instead of `opener_calls`, when set.
  SystemOpener* opener_override = nullptr;

  // The backend's end of the channel; none over given entities.
  const std::shared_ptr<CommandReceiver>& command_receiver() const { return commands_; }

 private:
  InstancesPage page_;
  std::shared_ptr<CommandReceiver> commands_;
};

// A host shared as click handlers hold the page, with the page's accessors.
struct PageFixture {
  std::shared_ptr<FakePageHost> host = std::make_shared<FakePageHost>();
  // Outlives the host: what a click sends after the page has gone shows.
  std::shared_ptr<CommandReceiver> commands = host->command_receiver();

  InstancesPage& page() { return host->page(); }
  const FrontendHandles& handles() { return host->page().handles; }
  PageRef ref() const { return host; }
  std::vector<std::string> sent() { return command_texts(take_commands(*commands)); }
};

// The real page controller over the host's entities with only the parts
// named (page_parts.hpp): its render draws them after each change, as in
// the window. Its commands reach the host's channel; links and folders its
// recorder. Needs an application object (qt_core_app()).
// A part made otherwise than the page makes it is given as its entry.
inline std::unique_ptr<InstancesPageController> page_with_entries(
    FakePageHost& host, const std::vector<PagePartEntry>& parts) {
  struct ToHost : SystemOpener {
    explicit ToHost(FakePageHost& h) : host(h) {}
    bool open_url(std::string_view url) override { return host.opener().open_url(url); }
    tl::expected<void, std::string> open_path(const std::filesystem::path& path) override {
      return host.opener().open_path(path);
    }
    FakePageHost& host;
  };
  return InstancesPageController::make(host.handles(), std::make_shared<ToHost>(host), parts);
}

inline std::unique_ptr<InstancesPageController> page_with_parts(
    FakePageHost& host, std::initializer_list<std::string_view> names) {
  std::vector<PagePartEntry> parts;
  for (const auto& entry : page_parts()) {
    for (std::string_view name : names) {
      if (name == entry.name) parts.push_back(entry);
    }
  }
  return page_with_entries(host, parts);
}

// The part named so of the page, as its controller type.
template <class Controller>
Controller& page_part(const InstancesPageController& page, std::string_view name) {
  return *qobject_cast<Controller*>(page.part_object(name));
}

// Runs what is queued on the event loop: the page's render after a change.
inline void drain_events() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents();
}

}  // namespace korvel::testing
