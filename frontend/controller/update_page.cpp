#include "frontend/controller/update_page.hpp"

#include <QQmlEngine>

#include "frontend/controller/shell.hpp"

namespace korvel {
namespace {

// Sets `field` and tells whether it changed.
template <class T>
bool assign(T& field, T value) {
  if (field == value) return false;
  field = std::move(value);
  return true;
}

}  // namespace

std::unique_ptr<UpdatePageController> UpdatePageController::make(const FrontendHandles& handles,
                                                                 const Shell& shell) {
  std::unique_ptr<UpdatePageController> page(new UpdatePageController(handles));
  UpdatePageController* p = page.get();
  QObject::connect(p->handles_.update.get(), &UpdateEntries::changed, p,
                   &UpdatePageController::render);
  QObject::connect(&shell, &Shell::languageChanged, p, &UpdatePageController::render);
  p->render();
  return page;
}

UpdatePageController* UpdatePageController::create(QQmlEngine* qml, QJSEngine*) {
  return Shell::exposed<UpdatePageController>(qml, "korvelUpdatePage");
}

bool UpdatePageController::click(const QString& id) {
  if (!view_.proceed || id.toStdString() != view_.proceed->id) return false;
  // The backend answers with `Skipped`, which brings the main view; one
  // that has stopped drops it.
  handles_.commands.send(view_.proceed->command);
  return true;
}

void UpdatePageController::render() {
  UpdatePageView before = std::move(view_);
  view_ = update_page_view(handles_.update->status());

  // Only what differs is announced: a download's report every few
  // milliseconds must not rebuild the lines or the button.
  if (before.gap_rem != view_.gap_rem || before.width_px != view_.width_px) emit layoutChanged();
  QStringList lines;
  for (const auto& line : view_.lines) lines << QString::fromStdString(line);
  if (assign(lines_, std::move(lines))) emit linesChanged();
  bool progress = assign(progress_text_,
                         view_.progress ? QString::fromStdString(view_.progress->text) : QString());
  if (progress || before.progress.has_value() != view_.progress.has_value() ||
      (before.progress && before.progress->fraction != view_.progress->fraction)) {
    emit progressChanged();
  }
  bool proceed =
      assign(proceed_id_, view_.proceed ? QString::fromStdString(view_.proceed->id) : QString());
  proceed |= assign(proceed_label_,
                    view_.proceed ? QString::fromStdString(view_.proceed->label) : QString());
  if (proceed) emit proceedChanged();
}

}  // namespace korvel
