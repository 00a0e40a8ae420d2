#pragma once
// For the panels' tests and the screenshot driver: a page host over fresh
// entities or the window's, with the backend's end of the command channel,
// a recording opener and window, and the placeholders the page gives its
// inputs.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontend/page_host.hpp"
#include "testing/frontend/recorders.hpp"

namespace korvel::testing {

// The placeholders of the English start.
inline void give_panel_placeholders(InstancesPage& page) {
  page.manifest_url_input.placeholder = "https://example.com/data/instance_manifest.json";
  page.offline_nickname_input.placeholder = "Offline nickname";
  page.telegram_base_url_input.placeholder = "Telegram auth base URL";
  page.elyby_client_id_input.placeholder = "Client ID";
  page.elyby_client_secret_input.placeholder = "Client secret";
  page.elyby_client_secret_input.masked = true;
  page.elyby_launcher_name_input.placeholder = "Launcher name";
}

class PanelTestHost : public PageHost {
 public:
  // Fresh entities.
  explicit PanelTestHost(const EntityOptions& options = {},
                         std::filesystem::path data_dir = "/data/korvel") {
    auto [tx, rx] = make_channel<BackendCommand>();
    commands_ = std::move(rx);
    owns_channel_ = true;
    page_.handles = make_frontend_handles(std::move(data_dir), std::move(tx), options);
    give_panel_placeholders(page_);
  }
  // The given entities (the real window's); its commands go where its
  // sender sends them.
  explicit PanelTestHost(const FrontendHandles& handles) {
    page_.handles = handles;
    give_panel_placeholders(page_);
  }

  InstancesPage& page() override { return page_; }
  void mark_changed() override {
    ++changes;
    if (on_changed) on_changed();
  }
  WindowOps& window() override { return window_; }
  SystemOpener& opener() override { return opener_override ? *opener_override : recorder; }

  // What reached the backend's end since the last call.
  std::vector<BackendCommand> take_commands() {
    if (!owns_channel_) return {};
    return testing::take_commands(commands_);
  }

  int changes = 0;
  std::function<void()> on_changed;
  RecordingOpener recorder;
  SystemOpener* opener_override = nullptr;

 private:
  InstancesPage page_;
  CountingWindow window_;
  CommandReceiver commands_;
  bool owns_channel_ = false;
};

}  // namespace korvel::testing
