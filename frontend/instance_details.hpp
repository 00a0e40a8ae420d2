#pragma once
// The instance details as QML reads them. The instances page owns the
// controller, places its view in the side column and calls `render` after
// every change it marks; the controller itself draws again when a Java
// lookup changes, which the page does not mark.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "frontend/instance_details_view.hpp"
#include "frontend/keyed_list_model.hpp"
#include "frontend/page_host.hpp"
#include "frontend/path_prompt.hpp"
#include "frontend/task_progress_model.hpp"

namespace korvel {

class InstanceDetailsController : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(InstanceDetailsController)
  QML_UNCREATABLE("made by the instances page")
  // Whether the page's details name a card that exists.
  Q_PROPERTY(bool open READ open NOTIFY viewChanged)
  // Texts, buttons ({id, label, disabled, shown}) and inputs ({text,
  // placeholder}); the runtime section's under "runtime".
  Q_PROPERTY(QVariantMap view READ view NOTIFY viewChanged)
  Q_PROPERTY(korvel::TaskProgressModel* progress READ progress CONSTANT)
  Q_PROPERTY(korvel::KeyedListModel* optionalMods READ optionalMods CONSTANT)
  Q_PROPERTY(korvel::KeyedListModel* selectAccounts READ selectAccounts CONSTANT)
  Q_PROPERTY(korvel::KeyedListModel* overrideAccounts READ overrideAccounts CONSTANT)
  Q_PROPERTY(korvel::KeyedListModel* gcPresets READ gcPresets CONSTANT)
  // The prompt the view's file dialog answers; null when another prompt
  // was given.
  Q_PROPERTY(korvel::QmlPathPrompt* filePrompt READ filePrompt CONSTANT)

 public:
  // `host` outlives the controller. Browse asks `prompt` when given (it
  // must outlive the controller), else the view's own file dialog.
  explicit InstanceDetailsController(PageHost& host, PathPrompt* prompt = nullptr,
                                     QObject* parent = nullptr);

  // Builds the view again from the page's state and entities.
  void render();
  // What the last render showed; none while no details are open.
  const std::optional<InstanceDetailsView>& shown() const { return shown_; }

  bool open() const { return shown_.has_value(); }
  QVariantMap view() const { return view_; }
  TaskProgressModel* progress() { return &progress_; }
  KeyedListModel* optionalMods() { return &optional_mods_; }
  KeyedListModel* selectAccounts() { return &select_accounts_; }
  KeyedListModel* overrideAccounts() { return &override_accounts_; }
  KeyedListModel* gcPresets() { return &gc_presets_; }
  QmlPathPrompt* filePrompt() { return own_prompt_.get(); }

  // Runs the action of the shown, enabled button or checkbox with the id;
  // returns whether one ran.
  Q_INVOKABLE bool click(const QString& id);
  // What was typed into "memory-input", "jvm-options-input" or
  // "java-path-input" becomes that page input's whole text.
  Q_INVOKABLE void editInput(const QString& input, const QString& text);

 signals:
  void viewChanged();

 private:
  void schedule_render();
  void publish();

  PageHost& host_;
  std::unique_ptr<QmlPathPrompt> own_prompt_;
  PathPrompt& prompt_;
  std::optional<InstanceDetailsView> shown_;
  QVariantMap view_;
  TaskProgressModel progress_;
  KeyedListModel optional_mods_;
  KeyedListModel select_accounts_;
  KeyedListModel override_accounts_;
  KeyedListModel gc_presets_;
  std::map<std::string, std::function<void()>, std::less<>> actions_;
  bool render_queued_ = false;
};

}  // namespace korvel
