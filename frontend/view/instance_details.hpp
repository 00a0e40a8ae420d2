#pragma once
// The details of one instance in the page's side column: its status, its
// optional mods, which account starts it and which account of another
// provider overrides that, its runtime settings, and the actions on it and
// its files. Rebuilt from the card and the account list at every render;
// every change leaves as one command or one change of the page's state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "frontend/bridge_types.hpp"
#include "frontend/page_host.hpp"
#include "frontend/platform/path_prompt.hpp"
#include "frontend/view/runtime_section.hpp"
#include "frontend/view/view.hpp"

namespace korvel {

inline constexpr const char* kCloseInstanceDetailsId = "close-instance-details";

// Installing, launching or running: nothing may touch its files.
bool status_is_busy(InstanceStatusKind status);
// Installed, exited or orphaned: the only states Play starts from.
bool status_is_playable(InstanceStatusKind status);

enum class AccountChoiceKind : uint8_t { Select, Override };

struct AccountChoiceRow {
  // "Selected" and disabled on the chosen row, else "Use".
  ButtonView choose;
  std::string name;
  std::string provider;
};

// Whether the row of `account` is the chosen one of its section: an
// override row when it is the card's override; a select row, while no
// override is set, when it is the explicit selection or, without one, the
// account the instance starts with (same provider, same name).
bool account_row_chosen(const InstanceCard& card, const AccountRow& account,
                        AccountChoiceKind kind);

AccountChoiceRow render_account_choice_row(const InstanceCard& card, const AccountRow& account,
                                           CommandSender commands, AccountChoiceKind kind);

// A checkbox that sends the opposite of what it shows; the backend's next
// card shows the new value.
CheckboxView render_optional_mod_set_row(const OptionalSetState& set, const std::string& key,
                                         bool busy, CommandSender commands);

// The first click arms the delete of this instance (replacing any other);
// a second one on the same instance closes the details and deletes it.
void click_detail_delete(PageHost& host, const std::string& key);

// <data>/instances/<instance id>, absolute, for an id that is one plain
// directory name as it stands (not empty, ".", "..", nor holding "/", "\"
// or NUL); otherwise why not.
tl::expected<std::filesystem::path, std::string> instance_folder_path(
    const std::filesystem::path& data_dir, std::string_view instance_id);
// <data>/logs/latest_minecraft_launch.log, absolute.
tl::expected<std::filesystem::path, std::string> latest_launch_log_path(
    const std::filesystem::path& data_dir);

struct DetailsActions {
  ButtonView play;
  ButtonView kill;
  // Only for an instance from a backend.
  std::optional<ButtonView> resync;
  std::optional<ButtonView> hard_resync;
  // "detail-delete-{}", or "detail-remove-{}" for a failed local creation
  // that never got installed.
  ButtonView delete_or_remove;
  std::optional<std::string> delete_hint;
  std::optional<std::string> account_note;
  std::optional<ButtonView> update;
};

struct InstanceDetailsView {
  std::string key;
  std::string title;
  std::string subtitle;
  ButtonView close;

  std::string status_title;
  std::string status_label;
  std::string failure_heading;
  std::optional<std::string> failure_message;
  // What still runs, while the instance installs or launches.
  TaskSnapshot tasks;

  // The optional mods section shows when the list is not empty.
  std::string optional_mods_title;
  std::string optional_mods_hint;
  std::vector<CheckboxView> optional_mods;

  std::string account_title;
  std::string account_hint;
  std::vector<AccountChoiceRow> select_rows;
  // "add-offline-account-{}" in place of rows when there is no account and
  // no required provider; "add-required-account-{}" after the rows.
  std::optional<ButtonView> add_account;
  // The override section shows when this is not empty.
  std::string override_title;
  std::vector<AccountChoiceRow> override_rows;

  std::string runtime_title;
  RuntimeSectionView runtime;

  std::string actions_title;
  DetailsActions actions;

  std::string logs_title;
  ButtonView open_folder;
  ButtonView open_logs;
};

// Texts in the current language. Clicks go through `host`, which outlives
// the view; Browse asks `prompt`.
InstanceDetailsView render_instance_details(PageHost& host, InstanceCard card,
                                            std::vector<AccountRow> accounts, PathPrompt& prompt);

}  // namespace korvel
