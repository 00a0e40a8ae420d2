#pragma once
// The create dialog as QML reads it. The instances page owns it, places its
// QML over the card list and has it draw again on each of its own renders,
// which follow the version lists, the instance list (the folder preview is
// made unique against it) and what the dialog's controls change. A click
// runs the action of the shown button, or toggles the shown checkbox.

#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>

#include "frontend/controller/keyed_list_model.hpp"
#include "frontend/controller/panel_controller.hpp"
#include "frontend/view/create_local_dialog.hpp"

namespace korvel {

class CreateLocalController : public korvel::PanelController {
  Q_OBJECT
  QML_NAMED_ELEMENT(CreateLocalController)
  QML_UNCREATABLE("made by the instances page")
  Q_PROPERTY(QString title READ title NOTIFY viewChanged)
  Q_PROPERTY(QString nameLabel READ nameLabel NOTIFY viewChanged)
  Q_PROPERTY(QString namePlaceholder READ namePlaceholder NOTIFY viewChanged)
  Q_PROPERTY(QString name READ name NOTIFY viewChanged)
  Q_PROPERTY(QString folderLine READ folderLine NOTIFY viewChanged)
  Q_PROPERTY(QString gameVersionLabel READ gameVersionLabel NOTIFY viewChanged)
  Q_PROPERTY(QString gameVersionArea READ gameVersionArea NOTIFY viewChanged)
  Q_PROPERTY(QString gameVersionsError READ gameVersionsError NOTIFY viewChanged)
  Q_PROPERTY(QString reloadLabel READ reloadLabel NOTIFY viewChanged)
  Q_PROPERTY(QString gameVersion READ gameVersion NOTIFY viewChanged)
  Q_PROPERTY(QStringList gameVersions READ gameVersions NOTIFY gameVersionsChanged)
  Q_PROPERTY(QString snapshotsLabel READ snapshotsLabel NOTIFY viewChanged)
  Q_PROPERTY(bool showSnapshots READ showSnapshots NOTIFY viewChanged)
  Q_PROPERTY(QString loaderLabel READ loaderLabel NOTIFY viewChanged)
  Q_PROPERTY(korvel::KeyedListModel* loaders READ loaders CONSTANT)
  Q_PROPERTY(bool loaderVersionSection READ loaderVersionSection NOTIFY viewChanged)
  Q_PROPERTY(QString loaderVersionLabel READ loaderVersionLabel NOTIFY viewChanged)
  Q_PROPERTY(QString loaderVersionArea READ loaderVersionArea NOTIFY viewChanged)
  Q_PROPERTY(QString loaderVersionsError READ loaderVersionsError NOTIFY viewChanged)
  Q_PROPERTY(QString loaderVersion READ loaderVersion NOTIFY viewChanged)
  Q_PROPERTY(QStringList loaderVersions READ loaderVersions NOTIFY loaderVersionsChanged)
  Q_PROPERTY(QString selectPlaceholder READ selectPlaceholder NOTIFY viewChanged)
  Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder NOTIFY viewChanged)
  Q_PROPERTY(QString cancelLabel READ cancelLabel NOTIFY viewChanged)
  Q_PROPERTY(QString submitLabel READ submitLabel NOTIFY viewChanged)
  Q_PROPERTY(bool submitDisabled READ submitDisabled NOTIFY viewChanged)
  Q_PROPERTY(QString message READ message NOTIFY viewChanged)

 public:
  explicit CreateLocalController(PageHost& host, QObject* parent = nullptr);

  // The folder line checks the name against the instances.
  static constexpr unsigned kReads = kReadsInstances | kReadsLocalCreate;

  // Draws the dialog again from the page: the page calls it on its renders.
  // Nothing is built, and no waiting list refilled, while it is closed.
  void render() override;
  const CreateLocalDialogView& view() const { return view_; }

  bool open() const override { return open_; }
  QString title() const;
  QString nameLabel() const;
  QString namePlaceholder() const;
  QString name() const;
  QString folderLine() const;
  QString gameVersionLabel() const;
  QString gameVersionArea() const;
  QString gameVersionsError() const;
  QString reloadLabel() const;
  QString gameVersion() const;
  QStringList gameVersions() const { return game_versions_; }
  QString snapshotsLabel() const;
  bool showSnapshots() const { return view_.show_snapshots.checked; }
  QString loaderLabel() const;
  KeyedListModel* loaders() { return &loaders_; }
  bool loaderVersionSection() const { return view_.loader_version_section; }
  QString loaderVersionLabel() const;
  QString loaderVersionArea() const;
  QString loaderVersionsError() const;
  QString loaderVersion() const;
  QStringList loaderVersions() const { return loader_versions_; }
  QString selectPlaceholder() const;
  QString searchPlaceholder() const;
  QString cancelLabel() const;
  QString submitLabel() const;
  bool submitDisabled() const { return view_.submit.disabled; }
  QString message() const;

  Q_INVOKABLE void setInstanceName(const QString& text);
  // The search text of the select with the id.
  Q_INVOKABLE void searchVersions(const QString& select_id, const QString& text);
  // An entry confirmed in the select with the id.
  Q_INVOKABLE void confirmVersion(const QString& select_id, const QString& value);

 signals:
  void gameVersionsChanged();
  void loaderVersionsChanged();

 private:
  void publish_lists();

  bool open_ = false;
  CreateLocalDialogView view_;
  QStringList game_versions_;
  QStringList loader_versions_;
  KeyedListModel loaders_;
  // A render asked for while one runs (a refill sends a request, whose
  // notice asks again) runs right after it.
  bool rendering_ = false;
  bool render_again_ = false;
};

}  // namespace korvel
