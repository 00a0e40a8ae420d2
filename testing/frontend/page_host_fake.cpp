/*
 * Builds an instances page without a window and turns the commands it sends into text that tests
 * can compare. With fresh entities the host keeps the receiving end of the command channel, and
 * reading commands empties it; over given handles it has no receiver and reports nothing sent. A
 * real page controller can be put over the same entities, with its links and folders routed back
 * through the host's opener. Its queued work runs when a test drains the posted events.
 */
#include "testing/frontend/page_host_fake.hpp"

#include <fmt/format.h>

#include <QCoreApplication>

namespace korvel::testing {

namespace detail {
// Overload resolution prefers an exact non-template match, so a kind with its own overload gets
// its text and the others fall to the template at the end.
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
    // The account's name appears only when the launch carries one, so the two forms tell a test
    // which was sent.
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
    // An empty text tells `command_text` to fall back to the tag, so an overload with a real text
    // must not return an empty one.
    return {};
  }
};
}  // namespace detail

std::string command_text(const BackendCommand& command) {
  std::string text = std::visit(detail::CommandTextVisitor{}, command);
  // The tag is the variant's index: a kind without a text at index 7 gives "command #7", and
  // reordering the variant changes it.
  return text.empty() ? fmt::format("command #{}", command.index()) : text;
}

std::vector<std::string> command_texts(const std::vector<BackendCommand>& commands) {
  std::vector<std::string> out;
  for (const auto& command : commands) out.push_back(command_text(command));
  return out;
}

FakePageHost::FakePageHost(FakePageOptions options) {
  auto [tx, rx] = make_channel<BackendCommand>();
  commands_ = std::make_shared<CommandReceiver>(std::move(rx));
  page_ = make_instances_page(
      make_frontend_handles(std::move(options.data_dir), std::move(tx), options.entities));
}

// `commands_` stays null here, which `take_commands` checks before reading.
FakePageHost::FakePageHost(const FrontendHandles& handles) : page_(make_instances_page(handles)) {}

FakePageHost::~FakePageHost() = default;

InstancesPage& FakePageHost::page() { return page_; }

void FakePageHost::mark_changed() {
  // Counts first, so the callback already sees the new number.
  ++changes;
  if (on_changed) on_changed();
}

WindowOps& FakePageHost::window() { return window_ops; }

// Chosen at each call, so a test may set or clear the override midway.
SystemOpener& FakePageHost::opener() { return opener_override ? *opener_override : opener_calls; }

std::vector<BackendCommand> FakePageHost::take_commands() {
  if (!commands_) return {};
  // Qualified because the member of the same name hides the free function.
  return testing::take_commands(*commands_);
}

std::vector<std::string> FakePageHost::sent() { return command_texts(take_commands()); }

// Empties the channel: commands before the last are dropped, and a later `sent` does not show
// them.
std::optional<BackendCommand> FakePageHost::last_sent() {
  std::vector<BackendCommand> taken = take_commands();
  if (taken.empty()) return std::nullopt;
  return std::move(taken.back());
}

// Reads through the fixture's own share of the receiver, so it still works after the host has been
// released.
std::vector<std::string> PageFixture::sent() { return command_texts(take_commands(*commands)); }

std::unique_ptr<InstancesPageController> page_with_entries(
    FakePageHost& host, const std::vector<PagePartEntry>& parts) {
  // Asks the host for its opener at each call, so an override set after the controller was made
  // still counts. It holds only a reference: the host must outlive the controller.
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

std::unique_ptr<InstancesPageController> page_with_parts(
    FakePageHost& host, std::initializer_list<std::string_view> names) {
  std::vector<PagePartEntry> parts;
  // Parts come out in the page's own order, whatever the order of `names`. A name that matches no
  // part adds nothing, and one given twice adds its part twice.
  for (const auto& entry : page_parts()) {
    for (std::string_view name : names) {
      if (name == entry.name) parts.push_back(entry);
    }
  }
  return page_with_entries(host, parts);
}

void drain_events() {
  QCoreApplication::sendPostedEvents();
  // Picks up what is still queued after the first pass.
  QCoreApplication::sendPostedEvents();
}

}  // namespace korvel::testing
