/*
 * Follows two separate requests, each with its own signal: marking one raises its loading flag and
 * drops its old error, and an applied answer lowers the flag and stores list and error.
 */
#include "frontend/entity/local_create_entries.hpp"

namespace korvel {

void LocalCreateEntries::mark_versions_loading() {
  value_.versions_loading = true;
  value_.versions_error.reset();
  emit gameVersionListChanged();
}

void LocalCreateEntries::mark_loader_versions_loading(std::string game_version, LoaderKind loader) {
  value_.loader_versions_loading = true;
  value_.loader_versions_error.reset();
  value_.pending_game_version = std::move(game_version);
  value_.pending_loader = loader;
  // The old list belongs to the previous pair and must not be offered for the new one.
  value_.loader_versions = share_list<std::string>({});
  emit loaderVersionListChanged();
}

void LocalCreateEntries::apply_game_versions(const backend_event::GameVersions& event) {
  value_.versions_loading = false;
  value_.versions = event.versions ? event.versions : share_list<GameVersionEntry>({});
  value_.latest_release = event.latest_release;
  value_.versions_error = event.error;
  emit gameVersionListChanged();
}

bool LocalCreateEntries::apply_loader_versions(const backend_event::LoaderVersions& event) {
  // After a switch from loader A to B, a late answer for A fails here and leaves the loading flag
  // up for B. The pair stays set after a match, so a repeated answer is taken again.
  bool answers = value_.pending_game_version &&
                 *value_.pending_game_version == event.game_version &&
                 value_.pending_loader == event.loader;
  if (answers) {
    value_.loader_versions_loading = false;
    value_.loader_versions = event.versions ? event.versions : share_list<std::string>({});
    value_.loader_versions_error = event.error;
  }
  emit loaderVersionListChanged();
  return answers;
}

}  // namespace korvel
