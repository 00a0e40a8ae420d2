#pragma once
// The backends panel as QML reads it: its map, the rows of backends and the
// manifest URL typed in.

#include <QtQml/qqmlregistration.h>
#include <QString>

#include "frontend/controller/keyed_list_model.hpp"
#include "frontend/controller/panel_controller.hpp"
#include "frontend/view/backends_panel.hpp"

namespace korvel {

// The panel as QML reads it; `open` is the page's flag. Typing marks the
// page, whose render draws this panel alone again: the add button and the
// error line follow the text.
class BackendsPanelController : public korvel::MapPanelController {
  Q_OBJECT
  QML_NAMED_ELEMENT(BackendsPanelController)
  QML_UNCREATABLE("made by the instances page")
  Q_PROPERTY(korvel::KeyedListModel* rows READ rows CONSTANT)
  Q_PROPERTY(QString manifestUrl READ manifest_url WRITE set_manifest_url NOTIFY inputsChanged)

 public:
  // Without `labels` every row is labelled by its host.
  explicit BackendsPanelController(PageHost& host, BackendLabelsFn labels = {},
                                   QObject* parent = nullptr);

  static constexpr unsigned kReads = kReadsBackends | kReadsManifestUrl;

  bool open() const override { return host_.page().backend_settings_open; }
  KeyedListModel* rows() { return &rows_; }
  QString manifest_url() const { return input_text(&InstancesPage::manifest_url_input); }
  void set_manifest_url(const QString& text);

  void render() override;

 private:
  BackendLabelsFn labels_;
  KeyedListModel rows_;
};

}  // namespace korvel
