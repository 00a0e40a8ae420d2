#pragma once
// The instances page without a window, for tests of its views, panels and
// dialogs: the page as the window's start builds it (fresh entities, the
// placeholders of the language in force), the commands sent kept in a
// channel the test reads, and a host that records redraw requests, window
// operations and what the opener was asked to open. `page_with_parts` puts
// the real page controller over the same entities, for what the page's
// render draws after a change.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/controller/instances_page_controller.hpp"
#include "frontend/controller/page_parts.hpp"
#include "frontend/frontend_handles.hpp"
#include "frontend/page_host.hpp"
#include "frontend/page_state.hpp"
#include "frontend/view/create_local_dialog.hpp"
#include "testing/frontend/recorders.hpp"

namespace korvel::testing {

// A short text of a command, for comparing what was sent: the kind's name
// and its payload ("Install(a, 1, hard=false)", "LoadGameVersions",
// "LoadLoaderVersions(1.21, fabric)", "CreateLocalInstance(name|1.21|
// fabric|0.16.0)"); the kinds without a text here give "command #<tag>".
std::string command_text(const BackendCommand& command);

std::vector<std::string> command_texts(const std::vector<BackendCommand>& commands);

struct FakePageOptions {
  std::filesystem::path data_dir = "/data";
  EntityOptions entities = {};
};

class FakePageHost : public PageHost {
 public:
  // Fresh entities.
  explicit FakePageHost(FakePageOptions options = {});
  // The given entities (the real window's); its commands go where its
  // sender sends them.
  explicit FakePageHost(const FrontendHandles& handles);
  ~FakePageHost() override;

  InstancesPage& page() override;
  void mark_changed() override;
  WindowOps& window() override;
  SystemOpener& opener() override;

  const FrontendHandles& handles() const { return page_.handles; }
  LocalCreateEntries& entries() { return *page_.handles.local_create; }

  // What reached the backend's end since the last call, in order (nothing
  // over given entities).
  std::vector<BackendCommand> take_commands();
  // The same as `command_text` gives them.
  std::vector<std::string> sent();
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
  std::optional<BackendCommand> last_sent();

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
  std::vector<std::string> sent();
};

// The real page controller over the host's entities with only the parts
// named (page_parts.hpp): its render draws them after each change, as in
// the window. Its commands reach the host's channel; links and folders its
// recorder. Needs an application object (qt_core_app()).
// A part made otherwise than the page makes it is given as its entry.
std::unique_ptr<InstancesPageController> page_with_entries(FakePageHost& host,
                                                           const std::vector<PagePartEntry>& parts);

std::unique_ptr<InstancesPageController> page_with_parts(
    FakePageHost& host, std::initializer_list<std::string_view> names);

// The part named so of the page, as its controller type.
template <class Controller>
Controller& page_part(const InstancesPageController& page, std::string_view name) {
  return *qobject_cast<Controller*>(page.part_object(name));
}

// Runs what is queued on the event loop: the page's render after a change.
void drain_events();

}  // namespace korvel::testing
