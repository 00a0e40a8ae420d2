#pragma once
// Test support for the instance details: a page host whose commands land
// in a receiver the test reads, whose opener records what it was asked to
// open, and a path prompt the test answers. Header only, for tests.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/frontend_handles.hpp"
#include "frontend/page_host.hpp"
#include "frontend/path_prompt.hpp"
#include "testing/frontend/recorders.hpp"
#include "utils/url.hpp"

namespace korvel::testing {

// "pack", shown as "Pack": installed, from a backend.
inline InstanceCard installed_pack_card() {
  InstanceCard c;
  c.key = "pack";
  c.display_name = share_text("Pack");
  c.instance_id = share_text("pack");
  c.manifest_url = *Url::parse("https://packs.example/data/instance_manifest.json");
  c.status.kind = InstanceStatusKind::Installed;
  c.installed = true;
  return c;
}

class DetailsTestHost final : public PageHost {
 public:
  explicit DetailsTestHost(std::filesystem::path data_dir = "/data") {
    auto [tx, rx] = make_channel<BackendCommand>();
    commands_ = std::move(rx);
    // Toast timers long enough never to fire during a test.
    page_.handles =
        make_frontend_handles(std::move(data_dir), std::move(tx), EntityOptions{{}, 1e4});
  }

  InstancesPage& page() override { return page_; }
  void mark_changed() override {
    ++changes;
    if (on_changed) on_changed();
  }
  WindowOps& window() override { return window_; }
  SystemOpener& opener() override { return opener_; }

  RecordingOpener& recording_opener() { return opener_; }

  // Everything sent since the last call, in order.
  std::vector<BackendCommand> take_sent() { return take_commands(commands_); }
  // The commands of one kind among those sent since the last take.
  template <class T>
  std::vector<T> sent_of() {
    std::vector<T> out;
    for (auto& c : take_sent()) {
      if (auto* t = std::get_if<T>(&c)) out.push_back(std::move(*t));
    }
    return out;
  }

  int changes = 0;
  std::function<void()> on_changed;

 private:
  InstancesPage page_;
  CommandReceiver commands_;
  CountingWindow window_;
  RecordingOpener opener_;
};

// Keeps each question; the test answers it when it likes.
class ScriptedPathPrompt final : public PathPrompt {
 public:
  void prompt_for_paths(const PathPromptOptions& options, PathPromptReply reply) override {
    asked.push_back(options);
    replies.push_back(std::move(reply));
  }
  void answer(PathPromptAnswer answer) {
    PathPromptReply reply = std::move(replies.front());
    replies.erase(replies.begin());
    reply(std::move(answer));
  }

  std::vector<PathPromptOptions> asked;
  std::vector<PathPromptReply> replies;
};

}  // namespace korvel::testing
