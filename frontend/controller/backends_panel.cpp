/*
 * Draws the panel of backends: it looks up labels for the current backends, has the view made from
 * them, and passes the rows to a list model and the remaining texts and buttons to a map.
 */
#include "frontend/controller/backends_panel.hpp"

#include <set>

namespace korvel {

BackendsPanelController::BackendsPanelController(PageHost& host, BackendLabelsFn labels,
                                                 QObject* parent)
    : MapPanelController(host, parent),
      labels_(std::move(labels)),
      rows_({"label", "urlText", "stateText", "stateColor", "borderColor", "origin", "removeId",
             "removeLabel", "removeDisabled"}) {
  shows_inputs({&InstancesPage::manifest_url_input});
  render();
}

void BackendsPanelController::set_manifest_url(const QString& text) {
  // Nothing else reads it: the page draws this panel alone.
  if (store_input(&InstancesPage::manifest_url_input, text)) host_.mark_changed(kReadsManifestUrl);
}

void BackendsPanelController::render() {
  // Calling an empty `std::function` throws, so `labels_` is tested first; without one the view
  // gets an empty `BackendLabels`.
  BackendLabels labels =
      labels_ ? labels_(host_.page().handles.backends->backends()) : BackendLabels{};
  BackendsPanelView view = render_backends_panel(host_, labels);
  actions_.clear();
  std::vector<KeyedListModel::Row> rows;
  std::set<QString> keys;
  for (const auto& row : view.rows) {
    actions_.offer(row.remove);
    // Two URLs that differ only in a password are shown alike; the model
    // still needs keys of their own.
    QString key = to_qstring(row.url_text);
    // `insert` tells whether the key was new, so the loop stops at the first free one: three rows
    // shown as X get the keys X, X#2 and X#3. The numbers follow the row order, so when an earlier
    // twin goes, the later ones change keys.
    for (int n = 2; !keys.insert(key).second; ++n)
      key = to_qstring(row.url_text) + "#" + QString::number(n);
    // Nine values in the order of the nine role names in the constructor; a change to one list
    // needs the same change in the other.
    rows.push_back(
        {key,
         {to_qstring(row.label), to_qstring(row.url_text), to_qstring(row.state_text),
          to_qstring(row.state_color), to_qstring(row.border), to_qstring(row.origin),
          to_qstring(row.remove.id), to_qstring(row.remove.label), row.remove.disabled}});
  }
  rows_.set_rows(std::move(rows));
  // The optional error goes out as a flag and a text, which is empty when there is no error.
  announce({
      {"title", to_qstring(view.title)},
      {"close", actions_.add(view.close)},
      {"addTitle", to_qstring(view.add_title)},
      {"add", actions_.add(view.add)},
      {"hasUrlError", view.url_error.has_value()},
      {"urlError", to_qstring(view.url_error.value_or(std::string()))},
      {"listTitle", to_qstring(view.list_title)},
      {"emptyText", to_qstring(view.empty_text)},
      {"manifestUrlPlaceholder", to_qstring(host_.page().manifest_url_input.placeholder)},
  });
}

}  // namespace korvel
