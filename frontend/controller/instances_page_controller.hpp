#pragma once
// The instances page as QML reads it. The controller owns the page's state
// and its parts (panels, dialogs, overlays: see page_parts.hpp), follows
// the entities the page shows and draws again after each change, at most
// once per turn of the event loop.
//
// The card list is an `InstanceListModel` (instance_list_model.hpp): each
// card a keyed model of its progress rows, so that a new task snapshot
// changes the bars of one card and nothing else, and no delegate is made
// again.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QWindow>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend/controller/instance_list_model.hpp"
#include "frontend/controller/keyed_list_model.hpp"
#include "frontend/controller/page_parts.hpp"
#include "frontend/controller/queued_call.hpp"
#include "frontend/controller/task_progress_model.hpp"
#include "frontend/page_host.hpp"
#include "frontend/page_inputs.hpp"
#include "frontend/view/instances_page_view.hpp"
#include "utils/ui_language.hpp"

class QQmlEngine;
class QJSEngine;

namespace korvel {

// The window's minimise and activate; nothing once the window has gone.
class QtWindowOps : public WindowOps {
 public:
  void attach(QWindow* window) { window_ = window; }
  void minimize() override;
  void activate() override;

 private:
  QPointer<QWindow> window_;
};

class InstancesPageController : public QObject, public PageHost {
  Q_OBJECT
  QML_NAMED_ELEMENT(Instances)
  QML_SINGLETON
  Q_PROPERTY(korvel::KeyedListModel* rows READ rows CONSTANT)
  // Cards per line, as the view's width allows.
  Q_PROPERTY(int columns READ columns WRITE set_columns NOTIFY columnsChanged)
  // The names of the parts shown now (page_parts.hpp).
  Q_PROPERTY(QStringList shown READ shown NOTIFY shownChanged)
  // name -> {text, placeholder, masked}.
  Q_PROPERTY(QVariantMap inputs READ inputs NOTIFY inputsChanged)
  Q_PROPERTY(QObject* accounts READ accounts CONSTANT)
  Q_PROPERTY(QObject* settings READ settings CONSTANT)
  Q_PROPERTY(QObject* backends READ backends CONSTANT)
  Q_PROPERTY(QObject* signIn READ sign_in CONSTANT)
  Q_PROPERTY(QObject* createDialog READ create_dialog CONSTANT)
  Q_PROPERTY(QObject* details READ details CONSTANT)
  Q_PROPERTY(QObject* advancedAccounts READ advanced_accounts CONSTANT)

 public:
  static std::unique_ptr<InstancesPageController> make(
      FrontendHandles handles, std::shared_ptr<SystemOpener> opener,
      const std::vector<PagePartEntry>& parts = page_parts());
  // The instance made for the engine (see `Shell::expose`).
  static InstancesPageController* create(QQmlEngine* qml, QJSEngine* js);
  ~InstancesPageController() override;

  void attach_window(QWindow* window) { window_.attach(window); }
  // The placeholders in the settings file's language, once: at the end of
  // the start's drain, or at the first settings the backend publishes when
  // they were not queued by then.
  void settle_placeholders();

  InstancesPage& page() override { return page_; }
  void mark_changed() override;
  void mark_changed(unsigned what) override;
  WindowOps& window() override { return window_; }
  SystemOpener& opener() override { return *opener_; }

  KeyedListModel* rows() { return list_.rows(); }
  int columns() const { return columns_; }
  void set_columns(int columns);
  QStringList shown() const { return shown_; }
  QVariantMap inputs() const;
  QObject* accounts() const { return part_object(kAccountsPart); }
  QObject* settings() const { return part_object(kSettingsPart); }
  QObject* backends() const { return part_object(kBackendsPart); }
  QObject* sign_in() const { return part_object(kSignInPart); }
  QObject* create_dialog() const { return part_object(kCreateLocalPart); }
  QObject* details() const { return part_object(kDetailsPart); }
  QObject* advanced_accounts() const { return part_object(kAdvancedAccountsPart); }
  QObject* part_object(std::string_view name) const {
    PagePart* p = part(name);
    return p ? p->object() : nullptr;
  }
  PagePart* part(std::string_view name) const;

  const InstancesPageView& view() const { return view_; }
  // Draws now rather than at the next turn.
  void render();

  // Runs the action of the shown control with the id (the page's own, then
  // each part's); nothing for an unknown or disabled one. Returns whether
  // an action ran.
  Q_INVOKABLE bool click(const QString& id);
  // What the user typed into an input, as typed.
  Q_INVOKABLE void setInputText(const QString& name, const QString& text);
  // Escape, pressed inside the part named so (empty: inside none): clicks
  // the Close or Cancel of the view on top (page_keys.hpp). Returns whether
  // one ran.
  Q_INVOKABLE bool escape(const QString& part);
  // Enter in the page input named so: clicks the button beside it as the
  // text typed so far leaves it, so nothing while that makes it disabled.
  Q_INVOKABLE bool enter(const QString& input);

 signals:
  void columnsChanged();
  void shownChanged();
  void inputsChanged();
  // After each render.
  void rendered();

 private:
  InstancesPageController(FrontendHandles handles, std::shared_ptr<SystemOpener> opener);
  void subscribe();
  void queue_render();
  // Only the cards whose task snapshot changed, and the parts that show
  // their progress; false when a card was not drawn by the last render.
  bool render_tasks(std::vector<std::string> keys);
  // The click a key stands for, by the control `control` finds in the
  // page's view drawn up to date.
  bool click_for_key(
      const std::function<std::optional<std::string>(const InstancesPageView&)>& control);
  void publish_inputs();
  void publish_shown();

  InstancesPage page_;
  std::shared_ptr<SystemOpener> opener_;
  QtWindowOps window_;
  // What click handlers hold: gone with the controller.
  std::shared_ptr<PageHost> self_;
  QueuedCall render_call_{this, [this] { render(); }};
  bool placeholders_waiting_ = false;
  // What changed since the last render but new task snapshots
  // (`PageReads`); the first render draws everything.
  unsigned changed_ = kReadsEverything;
  // The cards whose task snapshot changed since then.
  std::vector<std::string> task_keys_;
  InstancesPageView view_;
  int columns_ = 1;
  InstanceListModel list_;
  PublishedInputs inputs_;
  QStringList shown_;
  struct Part {
    std::string name;
    std::unique_ptr<PagePart> part;
    bool shows_progress = false;
  };
  std::vector<Part> parts_;
};

}  // namespace korvel
