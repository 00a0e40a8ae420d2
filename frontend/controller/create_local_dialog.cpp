/*
 * Drives the dialog that creates a local instance. `render` takes a view of the page into `view_`,
 * offers the actions of the controls shown, refills the loader rows and signals what changed; the
 * getters at the end mostly convert fields of that view. Calls that carry user input are ignored
 * while the dialog is closed. Typed text is written to the page, which is then marked changed, and
 * a confirmed version is handed on to the version select functions.
 */
#include "frontend/controller/create_local_dialog.hpp"

#include "frontend/version_selects.hpp"

namespace korvel {
namespace {

// An absent text becomes a null QString, which compares equal to an empty one.
QString optional_qstring(const std::optional<std::string>& text) {
  return text ? to_qstring(*text) : QString();
}

// `Select` leaves the switch for the last return, so a value outside the enum also yields "select"
// and the function cannot end without a result.
const char* area_name(VersionArea area) {
  switch (area) {
    case VersionArea::Error: return "error";
    case VersionArea::Loading: return "loading";
    case VersionArea::Select: break;
  }
  return "select";
}

// A null item becomes an empty string and is not skipped, so positions match those in `items`.
QStringList texts(const std::vector<SharedText>& items) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(items.size()));
  for (const auto& item : items) out << (item ? to_qstring(*item) : QString());
  return out;
}

}  // namespace

CreateLocalController::CreateLocalController(PageHost& host, QObject* parent)
    : PanelController(host, parent), loaders_({"buttonLabel", "buttonDisabled"}) {
  render();
}

void CreateLocalController::render() {
  // A nested call only leaves a note, so `view_` and `actions_` are not rebuilt in the middle of
  // being filled. Several such calls within one round cost a single extra round.
  if (rendering_) {
    render_again_ = true;
    return;
  }
  rendering_ = true;
  // Taken before the loop, so that the render which closes the dialog still emits `viewChanged`.
  bool was_open = open_;
  do {
    render_again_ = false;
    open_ = host_.page().create_local_open;
    actions_.clear();
    // The actions are already gone here, so a closed dialog has none to run, while `view_` and the
    // lists keep their last contents.
    if (!open_) break;
    view_ = render_create_local_dialog(host_);
    auto offer = [this](const ButtonView& b) { actions_.offer(b); };
    // Offers just the control that the current area shows: the reload button for an error, the
    // snapshots checkbox beside the select, nothing while loading.
    switch (view_.game_version_area) {
      case VersionArea::Error: offer(view_.reload); break;
      case VersionArea::Loading: break;
      case VersionArea::Select: actions_.offer(view_.show_snapshots); break;
    }
    std::vector<KeyedListModel::Row> rows;
    for (const auto& b : view_.loader_buttons) {
      rows.push_back({to_qstring(b.id), {to_qstring(b.label), QVariant(b.disabled)}});
      offer(b);
    }
    loaders_.set_rows(std::move(rows));
    offer(view_.cancel);
    offer(view_.submit);
    // Runs while `rendering_` is still set, so a render asked for by a slot of its signals joins
    // this loop.
    publish_lists();
  } while (render_again_);
  // Cleared before `viewChanged` goes out: a slot that then calls `render` gets a drawing at once,
  // not a note that no loop would read.
  rendering_ = false;
  // Closed before and still: nothing it shows has changed.
  if (open_ || was_open) emit viewChanged();
}

// The lists have signals of their own, sent only when the entries differ, so a render caused by
// typing a name does not announce unchanged versions. Each list is stored before its signal, so
// that a slot reads the new one.
void CreateLocalController::publish_lists() {
  QStringList game = texts(view_.game_version_select.matches);
  if (game != game_versions_) {
    game_versions_ = std::move(game);
    emit gameVersionsChanged();
  }
  QStringList loader = texts(view_.loader_version_select.matches);
  if (loader != loader_versions_) {
    loader_versions_ = std::move(loader);
    emit loaderVersionsChanged();
  }
}

// `view_` is left alone here and follows with the next render.
void CreateLocalController::setInstanceName(const QString& text) {
  if (!open_) return;
  host_.page().instance_name_input.text = text.toStdString();
  host_.mark_changed();
}

void CreateLocalController::searchVersions(const QString& select_id, const QString& text) {
  if (!open_) return;
  InstancesPage& page = host_.page();
  std::string id = select_id.toStdString();
  std::string wanted = text.toStdString();
  if (id == kGameVersionSelectId) {
    page.game_version_select.list.search(wanted);
  } else if (id == kLoaderVersionSelectId) {
    page.loader_version_select.list.search(wanted);
  } else {
    // An id of neither select has changed nothing, so the page is not marked.
    return;
  }
  host_.mark_changed();
}

// Checked against the view last drawn: a value that arrives once the select has given way to the
// loading or error area is dropped. The loader select must also have its section shown.
void CreateLocalController::confirmVersion(const QString& select_id, const QString& value) {
  if (!open_) return;
  std::string id = select_id.toStdString();
  if (id == kGameVersionSelectId && view_.game_version_area == VersionArea::Select) {
    confirm_game_version(host_, value.toStdString());
  } else if (id == kLoaderVersionSelectId && view_.loader_version_section &&
             view_.loader_version_area == VersionArea::Select) {
    choose_loader_version(host_, value.toStdString());
  }
}

// The getters read `view_` as the last open render left it; before the first one its fields have
// their initial values.
QString CreateLocalController::title() const { return to_qstring(view_.title); }
QString CreateLocalController::nameLabel() const { return to_qstring(view_.name_label); }
QString CreateLocalController::namePlaceholder() const {
  return to_qstring(view_.name_placeholder);
}
QString CreateLocalController::name() const { return to_qstring(view_.name); }
QString CreateLocalController::folderLine() const { return optional_qstring(view_.folder_line); }
QString CreateLocalController::gameVersionLabel() const {
  return to_qstring(view_.game_version_label);
}
QString CreateLocalController::gameVersionArea() const {
  return QString::fromLatin1(area_name(view_.game_version_area));
}
QString CreateLocalController::gameVersionsError() const {
  return to_qstring(view_.game_versions_error);
}
QString CreateLocalController::reloadLabel() const { return to_qstring(view_.reload.label); }
QString CreateLocalController::gameVersion() const {
  return optional_qstring(view_.game_version_select.selected);
}
QString CreateLocalController::snapshotsLabel() const {
  return to_qstring(view_.show_snapshots.label);
}
QString CreateLocalController::loaderLabel() const { return to_qstring(view_.loader_label); }
QString CreateLocalController::loaderVersionLabel() const {
  return to_qstring(view_.loader_version_label);
}
QString CreateLocalController::loaderVersionArea() const {
  return QString::fromLatin1(area_name(view_.loader_version_area));
}
QString CreateLocalController::loaderVersionsError() const {
  return to_qstring(view_.loader_versions_error);
}
QString CreateLocalController::loaderVersion() const {
  return optional_qstring(view_.loader_version_select.selected);
}
// This and the search placeholder are both read from the game version select; the loader version
// select has no such getters.
QString CreateLocalController::selectPlaceholder() const {
  return to_qstring(view_.game_version_select.placeholder);
}
QString CreateLocalController::searchPlaceholder() const {
  return to_qstring(view_.game_version_select.search_placeholder);
}
QString CreateLocalController::cancelLabel() const { return to_qstring(view_.cancel.label); }
QString CreateLocalController::submitLabel() const { return to_qstring(view_.submit.label); }
QString CreateLocalController::message() const { return optional_qstring(view_.message); }

}  // namespace korvel
