#pragma once
// The version lists of the create-instance dialog: the game versions and the
// loader versions of the one (game version, loader) request it waits for.

#include <QObject>
#include <optional>
#include <string>

#include "frontend/bridge_types.hpp"

namespace korvel {

struct LocalCreateValue {
  std::string latest_release;
  std::optional<std::string> pending_game_version;
  SharedList<GameVersionEntry> versions = share_list<GameVersionEntry>({});
  SharedList<std::string> loader_versions = share_list<std::string>({});
  SharedText versions_error;
  SharedText loader_versions_error;
  bool versions_loading = false;
  bool loader_versions_loading = false;
  // None while no loader has been asked for.
  std::optional<LoaderKind> pending_loader;
};

// Two change signals, so that the game list and the loader list can be told
// apart; its writes ask for no redraw of their own.
class LocalCreateEntries : public QObject {
  Q_OBJECT

 public:
  const LocalCreateValue& value() const { return value_; }

  // The dialog asked for the game versions again.
  void mark_versions_loading();
  // The dialog asked for the loader versions of this pair.
  void mark_loader_versions_loading(std::string game_version, LoaderKind loader);
  // Every game version list is taken, whoever asked for it.
  void apply_game_versions(const backend_event::GameVersions& event);
  // Taken only when it answers the pending request; announced either way.
  // Returns whether it was taken.
  bool apply_loader_versions(const backend_event::LoaderVersions& event);

 signals:
  void gameVersionListChanged();
  void loaderVersionListChanged();

 private:
  LocalCreateValue value_;
};

}  // namespace korvel
