#pragma once
// The instance details as QML reads them. The instances page owns the
// controller, places its view in the side column and calls `render` after
// every change it marks; the controller itself draws again when a Java
// lookup changes, which the page does not mark.

#include <QtQml/qqmlregistration.h>
#include <QString>
#include <memory>
#include <optional>

#include "frontend/controller/keyed_list_model.hpp"
#include "frontend/controller/panel_controller.hpp"
#include "frontend/controller/queued_call.hpp"
#include "frontend/controller/task_progress_model.hpp"
#include "frontend/page_host.hpp"
#include "frontend/platform/path_prompt.hpp"
#include "frontend/view/instance_details.hpp"

namespace korvel {

// `open` while the page's details name a card that exists. The view holds
// texts, buttons ({id, label, disabled, shown}) and inputs ({text,
// placeholder}); the runtime section's under "runtime". A click does not
// draw again by itself: the actions mark the page.
class InstanceDetailsController : public korvel::MapPanelController {
  Q_OBJECT
  QML_NAMED_ELEMENT(InstanceDetailsController)
  QML_UNCREATABLE("made by the instances page")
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

  static constexpr unsigned kReads = kReadsInstances | kReadsAccounts;

  void render() override;
  // What the last render showed; none while no details are open.
  const std::optional<InstanceDetailsView>& shown() const { return shown_; }

  bool open() const override { return shown_.has_value(); }
  TaskProgressModel* progress() { return &progress_; }
  KeyedListModel* optionalMods() { return &optional_mods_; }
  KeyedListModel* selectAccounts() { return &select_accounts_; }
  KeyedListModel* overrideAccounts() { return &override_accounts_; }
  KeyedListModel* gcPresets() { return &gc_presets_; }
  QmlPathPrompt* filePrompt() { return own_prompt_.get(); }

  // What was typed into "memory-input", "jvm-options-input" or
  // "java-path-input" becomes that page input's whole text.
  Q_INVOKABLE void editInput(const QString& input, const QString& text);

 private:
  void publish();

  std::unique_ptr<QmlPathPrompt> own_prompt_;
  PathPrompt& prompt_;
  std::optional<InstanceDetailsView> shown_;
  TaskProgressModel progress_;
  KeyedListModel optional_mods_;
  KeyedListModel select_accounts_;
  KeyedListModel override_accounts_;
  KeyedListModel gc_presets_;
  QueuedCall render_call_{this, [this] { render(); }};
};

}  // namespace korvel
