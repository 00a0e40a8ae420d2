#pragma once
// The shape of every panel, overlay and dialog controller of the instances
// page: QML reads whether it is open (and, for most, one map of texts and
// buttons), hands clicks back by element id, and `render` draws it again
// from the page. The page calls `render` after each change of what the
// part reads (page_parts.hpp), entity changes included: a controller
// follows no entity itself. Each controller adds only its own view and
// inputs.
//
// Controllers name these bases with the namespace: the QML type registry
// matches a base by its full name, and without it the types lose their
// inherited properties.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <initializer_list>
#include <string>
#include <vector>

#include "frontend/controller/panel_actions.hpp"
#include "frontend/page_host.hpp"

namespace korvel {

class PanelController : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool open READ open NOTIFY viewChanged)

 public:
  // What it reads beside the page's state and the settings (`PageReads`);
  // each controller names its own.
  static constexpr unsigned kReads = 0;

  virtual bool open() const = 0;

  // Runs the action of the shown, enabled control with the id; false for an
  // unknown or disabled one. An action that changes the page marks it, and
  // the page's render draws the controller again.
  Q_INVOKABLE bool click(const QString& id);

 public slots:
  virtual void render() = 0;

 signals:
  void viewChanged();
  void inputsChanged();

 protected:
  explicit PanelController(PageHost& host, QObject* parent = nullptr);

  // A page input as QML reads and writes it. The typed text becomes the
  // input's whole text; false when it was that already.
  QString input_text(TextInput InstancesPage::*input) const;
  bool store_input(TextInput InstancesPage::*input, const QString& text);
  // Stores it and tells QML the inputs changed.
  void set_input_text(TextInput InstancesPage::*input, const QString& text);

  // The inputs the controller's view shows, as they are now.
  void shows_inputs(std::initializer_list<TextInput InstancesPage::*> inputs);
  // Whether the text of one of them differs from what QML was last told,
  // which it is now. What was typed counts as told: the field shows it.
  bool inputs_changed();

  PageHost& host_;
  // The actions of the controls the last render showed.
  ClickActions actions_;

 private:
  struct ToldInput {
    TextInput InstancesPage::*input;
    std::string text;
  };
  std::vector<ToldInput> told_;
};

// A controller whose view QML reads as one map.
class MapPanelController : public korvel::PanelController {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QVariantMap view READ view NOTIFY viewChanged)

 public:
  const QVariantMap& view() const { return view_map_; }

 protected:
  using PanelController::PanelController;

  // Announces the view only when it, whether the panel is open, or an input
  // it shows (rewritten, not typed) differs from what was announced last.
  void announce(QVariantMap view);

  QVariantMap view_map_;

 private:
  bool announced_ = false;
  bool announced_open_ = false;
};

}  // namespace korvel
