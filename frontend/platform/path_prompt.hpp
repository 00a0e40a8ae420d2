#pragma once
// Asking the user for a file with the system's open-file dialog, behind an
// interface so that tests give the answer themselves.

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace korvel {

struct PathPromptOptions {
  bool files = true;
  bool directories = false;
  bool multiple = false;
};

// The chosen paths as the system gives their bytes, none when the user
// cancelled, or why the dialog could not be shown.
using PathPromptAnswer = tl::expected<std::optional<std::vector<std::string>>, std::string>;
using PathPromptReply = std::function<void(PathPromptAnswer)>;

class PathPrompt {
 public:
  virtual ~PathPrompt() = default;
  // Shows the dialog. `reply` runs at most once, later, on the UI thread.
  virtual void prompt_for_paths(const PathPromptOptions& options, PathPromptReply reply) = 0;
};

// The prompt the window answers with a QML FileDialog: `requested` opens
// it, and its accept or reject comes back through `answer` or `cancel`. One
// question at a time: a new one cancels the one still open.
class QmlPathPrompt : public QObject, public PathPrompt {
  Q_OBJECT
  QML_NAMED_ELEMENT(PathPromptBridge)
  QML_UNCREATABLE("made with the view that asks")

 public:
  explicit QmlPathPrompt(QObject* parent = nullptr) : QObject(parent) {}
  ~QmlPathPrompt() override;

  void prompt_for_paths(const PathPromptOptions& options, PathPromptReply reply) override;

  Q_INVOKABLE void answer(const QList<QUrl>& urls);
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void fail(const QString& error);

 signals:
  void requested(bool files, bool directories, bool multiple);

 private:
  void finish(PathPromptAnswer answer);

  PathPromptReply pending_;
};

}  // namespace korvel
