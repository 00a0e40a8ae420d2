/*
 * Gives QML the current page and the toast rows, both taken from one view of the update and
 * notification state. A change signal from either state, or from the shell's language, leads to a
 * full `render`, which rebuilds rows and click actions together. A click is therefore looked up by
 * id among the buttons of the latest view.
 */
#include "frontend/controller/root.hpp"

#include <QQmlEngine>

#include "frontend/controller/shell.hpp"

namespace korvel {

RootController::RootController(std::shared_ptr<UpdateEntries> update,
                               std::shared_ptr<NotificationEntries> notifications)
    : update_(std::move(update)),
      notifications_(std::move(notifications)),
      toasts_({"severity", "title", "message", "border", "dismissId", "dismissLabel"}) {}

std::unique_ptr<RootController> RootController::make(
    std::shared_ptr<UpdateEntries> update, std::shared_ptr<NotificationEntries> notifications,
    const Shell& shell) {
  // The constructor is private, so `std::make_unique` could not call it.
  std::unique_ptr<RootController> root(
      new RootController(std::move(update), std::move(notifications)));
  RootController* r = root.get();
  QObject::connect(r->update_.get(), &UpdateEntries::changed, r, &RootController::render);
  QObject::connect(r->notifications_.get(), &NotificationEntries::changed, r,
                   &RootController::render);
  QObject::connect(&shell, &Shell::languageChanged, r, &RootController::render);
  // No signal has fired yet, so this fills the page and toasts before the root is handed out.
  r->render();
  return root;
}

RootController* RootController::create(QQmlEngine* qml, QJSEngine*) {
  // An instance must have been exposed under this name first; otherwise `exposed` ends in
  // `fatal_error`.
  return Shell::exposed<RootController>(qml, "korvelRoot");
}

bool RootController::click(const QString& id) { return actions_.run(id); }

void RootController::render() {
  view_ = render_root(*update_, notifications_);
  actions_.clear();
  std::vector<KeyedListModel::Row> rows;
  for (const auto& t : view_.toasts) {
    // The values match the constructor's role names by position, so both lists must change
    // together.
    rows.push_back({QString::number(t.id),
                    {static_cast<int>(t.severity), to_qstring(t.title), to_qstring(t.message),
                     to_qstring(t.border), to_qstring(t.dismiss.id), to_qstring(t.dismiss.label)}});
    actions_.offer(t.dismiss);
  }
  toasts_.set_rows(std::move(rows));
  QString page = QString::fromLatin1(root_page_id(view_.page));
  if (page != page_) {
    page_ = page;
    emit pageChanged();
  }
}

}  // namespace korvel
