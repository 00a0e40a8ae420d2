#pragma once
// One instance as a card: its names, the account it starts with, its status
// or the live progress of its running operation, and the two buttons (the
// one the status calls for, and "Settings"). Also a titled group of cards,
// the status text the details dialog shows too, and the action behind every
// "Add Account" button.

#include <optional>
#include <string>
#include <vector>

#include "frontend/bridge_types.hpp"
#include "frontend/page_record.hpp"
#include "frontend/page_state.hpp"
#include "frontend/view/task_progress_rows.hpp"
#include "frontend/view/view.hpp"

namespace korvel {

// The status box: its text on a tint of a theme colour.
struct StatusPillView {
  std::string label;
  ThemeColor color = ThemeColor::Muted;
  // The colour's own alpha is multiplied by this.
  float alpha = 1;

  bool operator==(const StatusPillView&) const = default;
};

struct InstanceCardView {
  std::string key;
  std::string name;
  // The folder's name, when it differs from the display name.
  std::optional<std::string> secondary_name;
  std::optional<std::string> detail_line;
  // No account row at all while user names are hidden.
  bool account_row = true;
  std::string account_text;
  // "(Microsoft)", "(Any provider, Override)".
  std::string provider_label;
  ThemeColor border = ThemeColor::Border;
  // The running operation's rows; when there are any they stand in place of
  // the pill.
  std::vector<TaskProgressRow> progress;
  std::optional<StatusPillView> pill;
  // Absent: the row stays, empty, so cards keep an even height.
  std::optional<CheckboxView> launch_after_install;
  ButtonView primary;
  ButtonView settings;
};

// The status in the current language; an installed, outdated, exited or
// orphaned card without a usable account says so.
std::string instance_status_label(const InstanceCard& card);

// Starts adding an account of the provider: an offline one takes the
// nickname input's trimmed text ("Player" when blank), any other signs in.
void add_account_for_provider(const AuthProviderConfig& provider, const CommandSender& commands,
                              const TextInput& offline_nickname);

InstanceCardView render_instance_card(const InstanceCard& card, bool hide_usernames,
                                      const CommandSender& commands, const PageRef& page);

// The progress rows the card shows in place of its pill: none while it has
// no unfinished task.
std::vector<TaskProgressRow> card_progress_rows(const InstanceCard& card);

// The box a backend group shows in place of cards it has none of.
struct EmptyStateBox {
  std::string heading;
  std::string hint;
  ThemeColor border = ThemeColor::Border;
};

// What the page hands to the group builder. The cards point into the
// instance list the render works on and are valid for that render only.
struct InstanceGroup {
  // Keeps the group's place while the list is drawn again.
  std::string key;
  std::optional<ButtonView> header_button;
  std::string title;
  std::vector<const InstanceCard*> cards;
  std::optional<std::string> empty_text;
  CommandSender commands;
  // The backend's row, for its catalog state; none for the local group.
  const BackendRow* catalog_state = nullptr;
  bool hide_usernames = false;
  // An empty-state group: a backend without cards to show explains why.
  std::optional<EmptyStateBox> empty_state;
};

struct CatalogStateView {
  std::string text;
  ThemeColor color = ThemeColor::MutedForeground;
};

struct InstanceGroupView {
  std::string key;
  std::string title;
  std::optional<ButtonView> header_button;
  std::optional<CatalogStateView> state;
  std::vector<InstanceCardView> cards;
  // Shown only while there are no cards.
  std::optional<std::string> empty_text;
  std::optional<EmptyStateBox> empty_state;
};

CatalogStateView catalog_state_view(const BackendRow& row);

InstanceGroupView render_instance_group(const InstanceGroup& group, const PageRef& page);

}  // namespace korvel
