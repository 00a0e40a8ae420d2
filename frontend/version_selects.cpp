#include "frontend/version_selects.hpp"

namespace korvel {
namespace {

// The entry that stays, moves to the preferred one, or the first one.
std::optional<std::string> chosen_value(const VersionList& list,
                                        const std::optional<std::string>& current,
                                        std::optional<std::string_view> preferred) {
  if (current && list.contains(*current)) return current;
  if (preferred && list.contains(*preferred)) return std::string(*preferred);
  if (!list.items.empty() && list.items.front()) return *list.items.front();
  return std::nullopt;
}

void apply_items(VersionSelect& select, std::vector<SharedText> items,
                 std::optional<std::string_view> preferred) {
  VersionList next;
  next.set_items(std::move(items));
  std::optional<std::string> chosen = chosen_value(next, select.selected, preferred);
  select.list = std::move(next);
  if (chosen) select.selected = std::move(chosen);
}

// A request for the pair is on its way, answered with versions, or failed.
bool loader_request_covers(const LocalCreateValue& value, const std::string& game_version,
                           LoaderKind loader) {
  if (value.pending_game_version != game_version || value.pending_loader != loader) return false;
  bool answered = value.loader_versions && !value.loader_versions->empty();
  return value.loader_versions_loading || answered || value.loader_versions_error;
}

}  // namespace

std::vector<SharedText> game_version_items(const LocalCreateValue& value, bool show_snapshots) {
  std::vector<SharedText> items;
  if (!value.versions) return items;
  for (const auto& entry : *value.versions) {
    if (!show_snapshots && entry.type == "snapshot") continue;
    items.push_back(share_text(entry.id));
  }
  return items;
}

void apply_game_version_items(VersionSelect& select, std::vector<SharedText> items,
                              std::string_view preferred) {
  apply_items(select, std::move(items), preferred);
}

void apply_loader_version_items(VersionSelect& select, std::vector<SharedText> items) {
  apply_items(select, std::move(items), std::nullopt);
}

void refresh_version_select(PageHost& host) {
  InstancesPage& page = host.page();
  // A copy: the request below changes the entity.
  LocalCreateValue value = page.handles.local_create->value();
  apply_game_version_items(page.game_version_select,
                           game_version_items(value, page.show_local_create_snapshots),
                           value.latest_release);
  if (page.create_local_loader == LoaderKind::Vanilla || !page.game_version_select.selected) return;
  std::string selected = *page.game_version_select.selected;
  if (loader_request_covers(value, selected, page.create_local_loader)) return;
  request_loader_versions(host, std::move(selected));
}

void refresh_loader_version_select(PageHost& host) {
  InstancesPage& page = host.page();
  if (page.create_local_loader == LoaderKind::Vanilla) return;
  std::vector<SharedText> items;
  if (const auto& versions = page.handles.local_create->value().loader_versions) {
    items.reserve(versions->size());
    for (const auto& v : *versions) items.push_back(share_text(v));
  }
  apply_loader_version_items(page.loader_version_select, std::move(items));
}

void request_loader_versions(PageHost& host, std::string game_version) {
  InstancesPage& page = host.page();
  LoaderKind loader = page.create_local_loader;
  if (loader == LoaderKind::Vanilla) return;
  // Sent before the entity is marked, in the same update, so no answer can
  // come in between.
  page.handles.commands.send(backend_command::LoadLoaderVersions{game_version, loader});
  mark_loader_versions_requested(*page.handles.local_create, std::move(game_version), loader);
}

void mark_game_versions_loading(LocalCreateEntries& entries) { entries.mark_versions_loading(); }

void mark_loader_versions_requested(LocalCreateEntries& entries, std::string game_version,
                                    LoaderKind loader) {
  entries.mark_loader_versions_loading(std::move(game_version), loader);
}

void confirm_game_version(PageHost& host, std::optional<std::string> value) {
  if (!value) return;
  host.page().game_version_select.selected = *value;
  request_loader_versions(host, std::move(*value));
  host.mark_changed();
}

void choose_loader_version(PageHost& host, std::string value) {
  host.page().loader_version_select.selected = std::move(value);
  host.mark_changed();
}

void note_game_versions_changed(PageHost& host) {
  host.page().game_versions_dirty = true;
  host.mark_changed(kReadsLocalCreate);
}

void note_loader_versions_changed(PageHost& host) {
  host.page().loader_versions_dirty = true;
  host.mark_changed(kReadsLocalCreate);
}

}  // namespace korvel
