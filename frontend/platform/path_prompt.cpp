#include "frontend/platform/path_prompt.hpp"

#include <QFile>

namespace korvel {

QmlPathPrompt::~QmlPathPrompt() {
  // A question nobody can answer any more ends as a cancel.
  if (pending_) finish(std::optional<std::vector<std::string>>());
}

void QmlPathPrompt::prompt_for_paths(const PathPromptOptions& options, PathPromptReply reply) {
  if (pending_) finish(std::optional<std::vector<std::string>>());
  pending_ = std::move(reply);
  emit requested(options.files, options.directories, options.multiple);
}

void QmlPathPrompt::answer(const QList<QUrl>& urls) {
  std::vector<std::string> paths;
  for (const QUrl& url : urls) {
    // The bytes the file system names the file with, whatever they decode to.
    QByteArray bytes = QFile::encodeName(url.toLocalFile());
    if (!bytes.isEmpty()) paths.emplace_back(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  if (paths.empty()) {
    finish(std::optional<std::vector<std::string>>());
    return;
  }
  finish(std::optional<std::vector<std::string>>(std::move(paths)));
}

void QmlPathPrompt::cancel() { finish(std::optional<std::vector<std::string>>()); }

void QmlPathPrompt::fail(const QString& error) { finish(tl::unexpected(error.toStdString())); }

void QmlPathPrompt::finish(PathPromptAnswer answer) {
  PathPromptReply reply = std::move(pending_);
  pending_ = nullptr;
  if (reply) reply(std::move(answer));
}

}  // namespace korvel
