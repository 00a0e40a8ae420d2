#pragma once
// The self-update page as QML reads it: drawn again on every change of the
// update state and of the language, so a download shows each report.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "frontend/frontend_handles.hpp"
#include "frontend/view/update_page.hpp"

class QQmlEngine;
class QJSEngine;

namespace korvel {

class Shell;

class UpdatePageController : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(UpdatePageController)
  QML_SINGLETON
  // The state column: its gap in rem, its width in px (0: its content's).
  Q_PROPERTY(double gap READ gap NOTIFY layoutChanged)
  Q_PROPERTY(double columnWidth READ column_width NOTIFY layoutChanged)
  // The grey lines, each a muted caption.
  Q_PROPERTY(QStringList lines READ lines NOTIFY linesChanged)
  Q_PROPERTY(bool hasProgress READ has_progress NOTIFY progressChanged)
  Q_PROPERTY(double fraction READ fraction NOTIFY progressChanged)
  Q_PROPERTY(QString progressText READ progress_text NOTIFY progressChanged)
  // Empty while the page offers no way back to the launcher.
  Q_PROPERTY(QString proceedId READ proceed_id NOTIFY proceedChanged)
  Q_PROPERTY(QString proceedLabel READ proceed_label NOTIFY proceedChanged)

 public:
  // Keeps its own copy of the bundle.
  static std::unique_ptr<UpdatePageController> make(const FrontendHandles& handles,
                                                    const Shell& shell);
  // The instance made for the engine (see `Shell::expose`).
  static UpdatePageController* create(QQmlEngine* qml, QJSEngine* js);

  const UpdatePageView& view() const { return view_; }
  double gap() const { return view_.gap_rem; }
  double column_width() const { return view_.width_px; }
  QStringList lines() const { return lines_; }
  bool has_progress() const { return view_.progress.has_value(); }
  double fraction() const { return view_.progress ? view_.progress->fraction : 0.0; }
  QString progress_text() const { return progress_text_; }
  QString proceed_id() const { return proceed_id_; }
  QString proceed_label() const { return proceed_label_; }

  // Runs the action of the shown button with the id; nothing for an unknown
  // one. Returns whether an action ran.
  Q_INVOKABLE bool click(const QString& id);

 signals:
  void layoutChanged();
  void linesChanged();
  void progressChanged();
  void proceedChanged();

 private:
  explicit UpdatePageController(const FrontendHandles& handles) : handles_(handles) {}
  void render();

  FrontendHandles handles_;
  UpdatePageView view_;
  QStringList lines_;
  QString progress_text_;
  QString proceed_id_;
  QString proceed_label_;
};

}  // namespace korvel
