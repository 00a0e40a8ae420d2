#pragma once
// Stand-ins for the window's operations, the system opener and the path
// prompt that record what the views asked of them, and the commands they
// sent, for the frontend's tests.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/page_host.hpp"
#include "frontend/path_prompt.hpp"

namespace korvel::testing {

struct RecordingWindow : WindowOps {
  std::vector<std::string> calls;
  void minimize() override { calls.push_back("minimize"); }
  void activate() override { calls.push_back("activate"); }
};

struct RecordingOpener : SystemOpener {
  std::vector<std::string> urls;
  std::vector<std::filesystem::path> paths;
  // What `open_path` fails with, when set.
  std::optional<std::string> path_error;

  bool open_url(std::string_view url) override {
    urls.emplace_back(url);
    return true;
  }
  tl::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    paths.push_back(path);
    if (path_error) return tl::make_unexpected(*path_error);
    return {};
  }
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

// What the command channel holds now, in the order sent.
inline std::vector<BackendCommand> take_commands(CommandReceiver& commands) {
  std::vector<BackendCommand> out;
  for (;;) {
    auto polled = commands.try_receive();
    if (!polled.value) return out;
    out.push_back(std::move(*polled.value));
  }
}

}  // namespace korvel::testing
