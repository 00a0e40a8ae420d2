#pragma once
// The two version selects of the create dialog, filled from the version
// lists the backend sent, and the loader version requests: each request
// records its (game version, loader) pair, so only the latest one's answer
// is taken.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/page_host.hpp"

namespace korvel {

// The ids of the game versions the select offers, in the backend's order;
// entries of type "snapshot" (exactly) only when snapshots are shown.
std::vector<SharedText> game_version_items(const LocalCreateValue& value, bool show_snapshots);

// Puts the new list into the select. The selection stays when it is listed,
// else goes to `preferred` when listed, else to the first item; an empty
// list leaves the value as it was.
void apply_game_version_items(VersionSelect& select, std::vector<SharedText> items,
                              std::string_view preferred);
// The same with no preferred value: the backend's first entry is the default.
void apply_loader_version_items(VersionSelect& select, std::vector<SharedText> items);

// Refills the game version select and asks for the loader versions of its
// selection when no request covers it yet.
void refresh_version_select(PageHost& host);
// Refills the loader version select; nothing while the loader is Vanilla.
void refresh_loader_version_select(PageHost& host);
// Asks for the loader versions of (game version, the chosen loader), always;
// nothing for Vanilla.
void request_loader_versions(PageHost& host, std::string game_version);

// A game version list was asked for: its error goes and it shows as loading,
// keeping the old list until the new one comes.
void mark_game_versions_loading(LocalCreateEntries& entries);
// The loader list of this pair was asked for: the old list and error go.
void mark_loader_versions_requested(LocalCreateEntries& entries, std::string game_version,
                                    LoaderKind loader);

// A game version confirmed in its select becomes the selection, and its
// loader versions are asked for again, even when already loaded.
void confirm_game_version(PageHost& host, std::optional<std::string> value);
// A loader version chosen in its select.
void choose_loader_version(PageHost& host, std::string value);

// The two change notices of the version lists: the select is refilled at
// the dialog's next render.
void note_game_versions_changed(PageHost& host);
void note_loader_versions_changed(PageHost& host);

}  // namespace korvel
