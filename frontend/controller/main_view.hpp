#pragma once
// The main view: the instances page above the action bar along the bottom
// edge. The bar's labels follow the backend rows and the language; its
// panel buttons work on the page's state, Refresh asks the backend.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "frontend/controller/keyed_list_model.hpp"
#include "frontend/frontend_handles.hpp"
#include "frontend/page_host.hpp"
#include "frontend/view/action_bar.hpp"

class QQmlEngine;
class QJSEngine;

namespace korvel {

class Shell;

class MainViewController : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(MainViewController)
  QML_SINGLETON
  // The bar's buttons left to right, keyed by element id, with the roles
  // "label" and "disabled".
  Q_PROPERTY(korvel::KeyedListModel* buttons READ buttons CONSTANT)

 public:
  // Keeps its own copy of the bundle; the page host outlives it.
  static std::unique_ptr<MainViewController> make(const FrontendHandles& handles, PageHost& page,
                                                  const Shell& shell);
  // The instance made for the engine (see `Shell::expose`).
  static MainViewController* create(QQmlEngine* qml, QJSEngine* js);

  KeyedListModel* buttons() { return &buttons_; }
  const std::vector<ActionBarButton>& view() const { return view_; }

  // Runs the action of the shown button with the id; nothing for an unknown
  // or disabled one. Returns whether an action ran.
  Q_INVOKABLE bool click(const QString& id);

 private:
  MainViewController(const FrontendHandles& handles, PageHost& page);
  void render();

  FrontendHandles handles_;
  PageHost& page_;
  std::vector<ActionBarButton> view_;
  KeyedListModel buttons_;
};

}  // namespace korvel
