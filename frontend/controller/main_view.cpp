/*
 * Keeps the action bar's buttons in step with the backend list and the language, and carries out
 * clicks on them. `render` rebuilds `view_` and passes its labels and disabled flags to the keyed
 * model; `click` looks the id up in `view_`, then either toggles a panel on the page or sends a
 * command.
 */
#include "frontend/controller/main_view.hpp"

#include <QQmlEngine>
#include <algorithm>

#include "frontend/controller/shell.hpp"

namespace korvel {

MainViewController::MainViewController(const FrontendHandles& handles, PageHost& page)
    : handles_(handles), page_(page), buttons_({"label", "disabled"}) {}

std::unique_ptr<MainViewController> MainViewController::make(const FrontendHandles& handles,
                                                             PageHost& page, const Shell& shell) {
  std::unique_ptr<MainViewController> view(new MainViewController(handles, page));
  MainViewController* v = view.get();
  // With `v` as the receiver, both connections end when the view is destroyed.
  QObject::connect(v->handles_.backends.get(), &BackendList::changed, v,
                   &MainViewController::render);
  QObject::connect(&shell, &Shell::languageChanged, v, &MainViewController::render);
  // The signals only report later changes, so the first set of buttons is built here.
  v->render();
  return view;
}

MainViewController* MainViewController::create(QQmlEngine* qml, QJSEngine*) {
  return Shell::exposed<MainViewController>(qml, "korvelMainView");
}

bool MainViewController::click(const QString& id) {
  std::string wanted = id.toStdString();
  auto found = std::find_if(view_.begin(), view_.end(),
                            [&](const ActionBarButton& b) { return b.id == wanted; });
  if (found == view_.end() || found->disabled) return false;
  if (auto* toggle = std::get_if<PanelToggle>(&found->click)) {
    toggle_panel(page_.page(), *toggle);
    page_.mark_changed();
  } else {
    // A backend that has stopped drops it; nothing to tell the user.
    handles_.commands.send(std::get<BackendCommand>(found->click));
  }
  return true;
}

void MainViewController::render() {
  view_ = action_bar_buttons(handles_.backends->backends());
  std::vector<KeyedListModel::Row> rows;
  for (const auto& b : view_) {
    // The values must follow the role order given in the constructor: label, then disabled.
    rows.push_back({QString::fromStdString(b.id), {QString::fromStdString(b.label), b.disabled}});
  }
  buttons_.set_rows(std::move(rows));
}

}  // namespace korvel
