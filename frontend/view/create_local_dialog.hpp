#pragma once
// The create-local-instance dialog: a name with the folder it will get, a
// game version, a loader and, but for Vanilla, a loader version. "Create"
// sends one request and closes the dialog; the form stays for the next
// opening.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/page_host.hpp"
#include "frontend/view/view.hpp"

namespace korvel {

inline constexpr const char* kReloadLocalCreateVersionsId = "reload-local-create-versions";
inline constexpr const char* kShowLocalCreateSnapshotsId = "show-local-create-snapshots";
inline constexpr const char* kCancelCreateLocalId = "cancel-create-local";
inline constexpr const char* kSubmitCreateLocalId = "submit-create-local";
inline constexpr const char* kGameVersionSelectId = "create-local-game-version";
inline constexpr const char* kLoaderVersionSelectId = "create-local-loader-version";

// What a version area shows: the list's error, a loading bar, or the select.
enum class VersionArea { Error, Loading, Select };

struct VersionSelectView {
  std::string id;
  // Shown while nothing is selected, and in the empty search field.
  std::string placeholder;
  std::string search_placeholder;
  std::optional<std::string> selected;
  std::vector<SharedText> matches;
};

struct CreateLocalDialogView {
  std::string title;
  std::string name_label;
  std::string name_placeholder;
  // As typed.
  std::string name;
  // "Folder name: {}", while the trimmed name is not empty.
  std::optional<std::string> folder_line;
  std::string game_version_label;
  VersionArea game_version_area = VersionArea::Select;
  std::string game_versions_error;
  ButtonView reload;
  VersionSelectView game_version_select;
  CheckboxView show_snapshots;
  std::string loader_label;
  // Vanilla, Fabric, Forge, NeoForge; the chosen one disabled.
  std::vector<ButtonView> loader_buttons;
  // Every loader but Vanilla has one.
  bool loader_version_section = false;
  std::string loader_version_label;
  VersionArea loader_version_area = VersionArea::Select;
  std::string loader_versions_error;
  VersionSelectView loader_version_select;
  ButtonView cancel;
  ButtonView submit;
  // What keeps the form from being sent.
  std::optional<std::string> message;
};

// The word of the loader in its button's id ("neoforge").
std::string_view loader_word(LoaderKind loader);

// The first rule that keeps the form from being sent, in the current
// language; none when it can be sent.
std::optional<std::string> local_create_validation_message(const InstancesPage& page);

// The folder a trimmed, non-empty name is expected to get, unique against
// the folders of every listed instance.
std::string local_create_folder_name(std::string_view trimmed_name,
                                     const std::vector<InstanceCard>& cards);

ButtonView render_loader_button(LoaderKind loader, LoaderKind current, PageHost& host);

// Refills the selects a change of their lists left waiting, then builds the
// dialog; called while it is open.
CreateLocalDialogView render_create_local_dialog(PageHost& host);

// What "add-local-instance" does to the page: the dialog opens without
// snapshots and asks for the game versions afresh. The caller draws.
void open_create_local(InstancesPage& page);

// "Create": nothing while a rule blocks the form; else the request with the
// trimmed name is sent and the dialog closes.
void submit_create_local(PageHost& host, const CommandSender& commands);

}  // namespace korvel
