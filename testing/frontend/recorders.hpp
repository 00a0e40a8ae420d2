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
#include "frontend/platform/path_prompt.hpp"

namespace korvel::testing {

struct RecordingWindow : WindowOps {
  std::vector<std::string> calls;
  void minimize() override;
  void activate() override;
};

struct RecordingOpener : SystemOpener {
  std::vector<std::string> urls;
  std::vector<std::filesystem::path> paths;
  // What `open_path` fails with, when set.
  std::optional<std::string> path_error;

  bool open_url(std::string_view url) override;
  tl::expected<void, std::string> open_path(const std::filesystem::path& path) override;
};

// Keeps each question; the test answers it when it likes.
class ScriptedPathPrompt final : public PathPrompt {
 public:
  void prompt_for_paths(const PathPromptOptions& options, PathPromptReply reply) override;
  void answer(PathPromptAnswer answer);

  std::vector<PathPromptOptions> asked;
  std::vector<PathPromptReply> replies;
};

// What the command channel holds now, in the order sent.
std::vector<BackendCommand> take_commands(CommandReceiver& commands);

}  // namespace korvel::testing
