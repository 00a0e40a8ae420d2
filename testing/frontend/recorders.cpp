/*
 * Records window calls, opened links and paths, and path questions, and drains command channels
 * without waiting for more.
 */
#include "testing/frontend/recorders.hpp"

namespace korvel::testing {

void RecordingWindow::minimize() { calls.push_back("minimize"); }

void RecordingWindow::activate() { calls.push_back("activate"); }

bool RecordingOpener::open_url(std::string_view url) {
  urls.emplace_back(url);
  return true;
}

tl::expected<void, std::string> RecordingOpener::open_path(const std::filesystem::path& path) {
  paths.push_back(path);
  // The path is recorded even when the call is set to fail.
  if (path_error) return tl::make_unexpected(*path_error);
  return {};
}

void ScriptedPathPrompt::prompt_for_paths(const PathPromptOptions& options, PathPromptReply reply) {
  asked.push_back(options);
  replies.push_back(std::move(reply));
}

void ScriptedPathPrompt::answer(PathPromptAnswer answer) {
  // Answers the oldest question, so one must be pending. The reply leaves the list before it runs,
  // because it may ask again.
  PathPromptReply reply = std::move(replies.front());
  replies.erase(replies.begin());
  reply(std::move(answer));
}

std::vector<BackendCommand> take_commands(CommandReceiver& commands) {
  std::vector<BackendCommand> out;
  for (;;) {
    auto polled = commands.try_receive();
    if (!polled.value) return out;
    out.push_back(std::move(*polled.value));
  }
}

}  // namespace korvel::testing
