#pragma once
// The instances page's own state: the inputs its panels and dialogs edit
// (kept for the page's lifetime, so typed text survives closing a panel),
// which side panel, dialog or overlay is open, the armed confirmations, and
// the bookkeeping for the Java path input and for hiding the window during
// a game.

#include <optional>
#include <string>
#include <unordered_set>

#include "frontend/frontend_handles.hpp"
#include "frontend/version_list.hpp"
#include "instance/loader_kind.hpp"

namespace korvel {

// A single-line text input: what is typed, the placeholder chosen when the
// page was built, and whether it masks what is typed.
struct TextInput {
  std::string text;
  std::string placeholder;
  bool masked = false;

  bool operator==(const TextInput&) const = default;
};

struct InstancesPage {
  FrontendHandles handles;
  std::optional<std::string> details_instance_id;
  // Armed by the details dialog's first delete click, consumed by the second.
  std::optional<std::string> pending_delete_id;
  // Instances seen running while hiding the window during a game is on.
  std::unordered_set<std::string> launched_instance_ids;
  TextInput manifest_url_input;
  TextInput offline_nickname_input;
  TextInput telegram_base_url_input;
  TextInput elyby_client_id_input;
  TextInput elyby_client_secret_input;
  TextInput elyby_launcher_name_input;
  TextInput memory_input;
  TextInput jvm_options_input;
  TextInput instance_name_input;
  VersionSelect game_version_select;
  VersionSelect loader_version_select;
  TextInput java_path_input;
  // The instance and the card's Java path last written into the Java input.
  std::optional<std::string> java_input_instance_id;
  std::optional<std::string> java_input_value;
  bool global_settings_open = false;
  bool backend_settings_open = false;
  bool accounts_open = false;
  // An overlay of its own, shown whichever side panel is open.
  bool advanced_accounts_open = false;
  bool create_local_open = false;
  bool delete_all_armed = false;
  bool show_local_create_snapshots = false;
  bool game_versions_dirty = false;
  bool loader_versions_dirty = false;
  LoaderKind create_local_loader = LoaderKind::Vanilla;
};

}  // namespace korvel
