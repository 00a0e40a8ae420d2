/*
 * Builds the details column of one instance and the handlers behind its buttons.
 * render_instance_details takes the card, fills the view section by section and leaves the account
 * rows to render_accounts and the action buttons to render_actions. Nothing is kept here between
 * renders: which details are open and which delete is armed live in the InstancesPage behind
 * PageHost. Simple buttons hold a ready command and a sender; handlers that need the page hold a
 * PageHost pointer and read the page at the click. Handlers that change page state call
 * mark_changed afterwards.
 */
#include "frontend/view/instance_details.hpp"

#include <fmt/format.h>

#include <system_error>

#include "frontend/page_state.hpp"
#include "frontend/view/instance_card.hpp"
#include "frontend/view/page_texts.hpp"
#include "utils/instance_id.hpp"
#include "utils/paths.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using Kind = InstanceStatusKind;

// Uses the error_code form, so a failure comes back as text instead of an exception. A relative
// path is resolved against the current directory, and the file need not exist.
tl::expected<std::filesystem::path, std::string> absolute_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) return tl::unexpected(ec.message());
  return full;
}

// Opens the path with the system's handler; a path that cannot be made or
// a handler that does not start leaves an error notice with the prefix.
void open_or_notify(PageHost& host, const tl::expected<std::filesystem::path, std::string>& path,
                    std::string_view ru_prefix, std::string_view en_prefix) {
  // When the path already failed, the opener is not called and its error is passed on, so both
  // kinds of failure meet in one check below.
  tl::expected<void, std::string> opened =
      path ? host.opener().open_path(*path) : tl::unexpected(path.error());
  if (opened) return;
  // The prefix is translated at the click, so the notice follows the language of that moment even
  // if the button was drawn in another one.
  host.page().handles.notifications->push(
      NotificationSeverity::Error, fmt::format("{}: {}", tr(ru_prefix, en_prefix), opened.error()));
}

// The command is complete at render time and the handler keeps its own copy, so every click sends
// the same command, whatever the card has become since. The disabled flag goes into the view, and
// the handler is set either way.
ButtonView command_button(std::string id, std::string_view ru, std::string_view en, bool disabled,
                          const CommandSender& commands, BackendCommand command) {
  return {std::move(id), std::string(tr(ru, en)), disabled,
          [commands, command = std::move(command)] { commands.send(command); }};
}

// Play, Kill and the delete or remove button are filled for every card, while the other buttons
// stay unset unless their conditions hold.
DetailsActions render_actions(PageHost& host, const InstanceCard& card) {
  const CommandSender& commands = host.page().handles.commands;
  const std::string& key = card.key;
  Kind status = card.status.kind;
  bool busy = status_is_busy(status);
  DetailsActions a;
  // Needs a playable status and no account note: an Installed card with a note still gets a
  // disabled Play.
  a.play = command_button(fmt::format("detail-play-{}", key), "Играть", "Play",
                          !status_is_playable(status) || card.account_note != nullptr, commands,
                          backend_command::Launch{std::nullopt, key});
  a.kill = command_button(fmt::format("detail-kill-{}", key), "Завершить", "Kill",
                          status != Kind::Running, commands, backend_command::StopInstance{key});
  // Both buttons send Install in Resync mode and differ in the last flag, which is true for the
  // hard one.
  if (card.manifest_url) {
    a.resync = command_button(fmt::format("detail-resync-{}", key), "Синхронизировать", "Resync",
                              status == Kind::Installing, commands,
                              backend_command::Install{key, InstallMode::Resync, false});
    a.hard_resync = command_button(fmt::format("detail-hard-resync-{}", key), "Сбросить",
                                   "Hard Resync", status == Kind::Installing, commands,
                                   backend_command::Install{key, InstallMode::Resync, true});
  }
  // All three conditions are needed. A Failed card with a manifest, or one that was installed
  // before, takes the other branch and gets Delete, which is disabled unless the card is
  // installed.
  bool remove = status == Kind::Failed && !card.installed && !card.manifest_url;
  if (remove) {
    // A failed local creation: what is left of it goes, and so do its details.
    a.delete_or_remove = {fmt::format("detail-remove-{}", key), std::string(tr("Убрать", "Remove")),
                          false, [host = &host, key] {
                            // Works on the first click, without a confirmation, and sends
                            // CancelOperation rather than DeleteInstance.
                            InstancesPage& page = host->page();
                            page.details_instance_id.reset();
                            page.handles.commands.send(backend_command::CancelOperation{key});
                            host->mark_changed();
                          }};
  } else {
    // Read at render time, so the label and the hint change on the next render after the arming
    // click. With no id pending the comparison is false.
    bool armed = host.page().pending_delete_id == key;
    a.delete_or_remove = {
        fmt::format("detail-delete-{}", key),
        std::string(armed ? tr("Подтвердить удаление", "Confirm Delete") : tr("Удалить", "Delete")),
        !card.installed || busy, [host = &host, key] { click_detail_delete(*host, key); }};
    if (armed) {
      a.delete_hint = tr("Нажмите «Подтвердить удаление», чтобы удалить инстанс с диска.",
                         "Click Confirm Delete to remove this instance from disk.");
    }
  }
  if (card.account_note) a.account_note = *card.account_note;
  // Outdated is not a playable status, so Play is disabled for such a card and this button is
  // offered beside it.
  if (status == Kind::Outdated && card.manifest_url) {
    a.update =
        command_button(fmt::format("detail-update-{}", key), "Обновить", "Update", false, commands,
                       backend_command::Install{key, InstallMode::InstallThenLaunch, false});
  }
  return a;
}

// Without a required provider every account is a select row and overrides do not exist. With one,
// the accounts are split between the two lists.
void render_accounts(PageHost& host, const InstanceCard& card,
                     const std::vector<AccountRow>& accounts, InstanceDetailsView& v) {
  const CommandSender& commands = host.page().handles.commands;
  const std::string& key = card.key;
  v.account_title = tr("Аккаунт", "Account");
  v.override_title = tr("Переопределение аккаунта", "Account Override");
  if (!card.required_provider) {
    v.account_hint = tr("Выберите аккаунт", "Choose an account");
    if (accounts.empty()) {
      v.add_account =
          ButtonView{fmt::format("add-offline-account-{}", key),
                     std::string(tr("Добавить офлайн", "Add Offline")), false, [host = &host] {
                       // The nickname is read from the page at the click, so text typed after this
                       // render counts.
                       InstancesPage& page = host->page();
                       add_account_for_provider(AuthProviderConfig::offline(),
                                                page.handles.commands, page.offline_nickname_input);
                     }};
    }
    for (const auto& account : accounts)
      v.select_rows.push_back(
          render_account_choice_row(card, account, commands, AccountChoiceKind::Select));
    // Leaving here keeps override_rows empty, and that is what hides the override section.
    return;
  }
  const AuthProviderConfig& required = *card.required_provider;
  v.account_hint = tr_format("Требуемый провайдер: {}", "Required provider: {}",
                             provider_display_name(required));
  // With Microsoft required, a Microsoft account goes to select_rows and an offline one to
  // override_rows. Each account lands in exactly one list, in the order of the input.
  for (const auto& account : accounts) {
    bool same = account.provider == required;
    (same ? v.select_rows : v.override_rows)
        .push_back(render_account_choice_row(
            card, account, commands,
            same ? AccountChoiceKind::Select : AccountChoiceKind::Override));
  }
  // Offered even when matching accounts exist. The name required is a reference into the card, but
  // the capture copies the provider, so the handler does not depend on the card's lifetime.
  v.add_account = ButtonView{
      fmt::format("add-required-account-{}", key),
      std::string(tr("Добавить аккаунт", "Add Account")), false, [host = &host, required] {
        InstancesPage& page = host->page();
        add_account_for_provider(required, page.handles.commands, page.offline_nickname_input);
      }};
}

}  // namespace

bool status_is_busy(InstanceStatusKind status) {
  return status == Kind::Installing || status == Kind::Launching || status == Kind::Running;
}

// Shares no status with status_is_busy. Available, Outdated and Failed are in neither set.
bool status_is_playable(InstanceStatusKind status) {
  return status == Kind::Installed || status == Kind::Message || status == Kind::Orphaned;
}

bool account_row_chosen(const InstanceCard& card, const AccountRow& account,
                        AccountChoiceKind kind) {
  // The same pair of provider id and name is sent when the row is clicked, so a choice that comes
  // back in the card matches its row.
  AccountRef ref{account.provider_id, account.name};
  if (kind == AccountChoiceKind::Override) return card.account_override == ref;
  // While an override is set no select row is chosen, not even the explicitly selected account, so
  // all of them stay clickable.
  if (card.account_override) return false;
  // An explicit selection decides alone. If it names another account the answer is false, and the
  // starting account below is not consulted.
  if (card.selected_account) return *card.selected_account == ref;
  // The card gives no account id here, so the provider itself and the name are compared. Either
  // one missing means not chosen.
  return card.account_provider && card.account_name && *card.account_provider == account.provider &&
         *card.account_name == account.name;
}

AccountChoiceRow render_account_choice_row(const InstanceCard& card, const AccountRow& account,
                                           CommandSender commands, AccountChoiceKind kind) {
  bool chosen = account_row_chosen(card, account, kind);
  AccountRef ref{account.provider_id, account.name};
  AccountChoiceRow row;
  // Section, provider id and name together keep ids apart when two providers have an account of
  // the same name, or when Select and Override rows are drawn for one account.
  row.choose.id =
      fmt::format("{}-account-{}-{}", kind == AccountChoiceKind::Select ? "select" : "override",
                  account.provider_id.to_string(), account.name);
  row.choose.label = chosen ? tr("Выбрано", "Selected") : tr("Выбрать", "Use");
  row.choose.disabled = chosen;
  // Everything is captured by value, because the card and the account are only borrowed for this
  // call.
  row.choose.on_click = [commands = std::move(commands), ref, kind, key = card.key] {
    if (kind == AccountChoiceKind::Select)
      commands.send(backend_command::SelectAccount{ref, key});
    else
      commands.send(backend_command::SetAccountOverride{ref, key});
  };
  row.name = account.name;
  row.provider = provider_display_name(account.provider);
  return row;
}

CheckboxView render_optional_mod_set_row(const OptionalSetState& set, const std::string& key,
                                         bool busy, CommandSender commands) {
  std::string id = set.id ? *set.id : std::string();
  CheckboxView row;
  row.id = fmt::format("optional-mod-set-{}-{}", key, id);
  row.label = set.name ? *set.name : std::string();
  row.checked = set.enabled;
  row.disabled = busy;
  // The new value is fixed at render time: a set drawn as enabled sends false, and a second click
  // before the next render sends false again instead of switching back.
  row.on_click = [commands = std::move(commands), key, id, enabled = !set.enabled] {
    commands.send(backend_command::SetOptionalModSet{key, id, enabled});
  };
  return row;
}

void click_detail_delete(PageHost& host, const std::string& key) {
  InstancesPage& page = host.page();
  // Only an id equal to this key confirms. After a first click on a, a click on b arms b, and a
  // then needs two clicks again.
  if (page.pending_delete_id == key) {
    // Disarmed before the command goes out, so that a later card with the same key does not start
    // out armed.
    page.pending_delete_id.reset();
    page.details_instance_id.reset();
    page.handles.commands.send(backend_command::DeleteInstance{key});
  } else {
    page.pending_delete_id = key;
  }
  host.mark_changed();
}

tl::expected<std::filesystem::path, std::string> instance_folder_path(
    const std::filesystem::path& data_dir, std::string_view instance_id) {
  // Local ids are slugs of a display name and may start with a digit or
  // run past the catalog limit, so any single directory name opens; only a
  // text that would leave the instances folder or name a path is refused.
  if (instance_id.empty())
    return tl::unexpected(InstanceIdError(InstanceIdError::Empty{}).display());
  // Has to come before the id is joined to the folder: a segment such as ".." would lead the
  // joined path out of it.
  if (!is_safe_segment(instance_id)) {
    return tl::unexpected(
        UnsafePathError(UnsafePathError::NotOneComponent{std::string(instance_id)}).display());
  }
  return absolute_path(instance_dir(data_dir, instance_id));
}

tl::expected<std::filesystem::path, std::string> latest_launch_log_path(
    const std::filesystem::path& data_dir) {
  // The path holds no instance id, so the button opens the same file from the details of every
  // instance.
  return absolute_path(data_dir / "logs" / "latest_minecraft_launch.log");
}

// Card and accounts are taken by value. The local references into the card, such as key, hold
// until the function returns, and the handlers take copies.
InstanceDetailsView render_instance_details(PageHost& host, InstanceCard card,
                                            std::vector<AccountRow> accounts, PathPrompt& prompt) {
  InstancesPage& page = host.page();
  const CommandSender& commands = page.handles.commands;
  const std::string& key = card.key;
  bool busy = status_is_busy(card.status.kind);
  InstanceDetailsView v;
  v.key = key;
  v.title = card.display_name ? *card.display_name : std::string();
  v.subtitle = card.instance_id ? *card.instance_id : std::string();
  v.close = {kCloseInstanceDetailsId, std::string(tr("Закрыть", "Close")), false, [host = &host] {
               host->page().details_instance_id.reset();
               host->mark_changed();
             }};

  v.status_title = tr("Статус", "Status");
  v.status_label = instance_status_label(card);
  v.failure_heading = tr("Подробности", "Details");
  // Set for every Failed card, to an empty string when there is no text, so a present message
  // means the Failed status itself.
  if (card.status.kind == Kind::Failed)
    v.failure_message = card.status.text ? *card.status.text : std::string();
  // Running is busy too but copies no tasks, so its list stays empty.
  if (card.status.kind == Kind::Installing || card.status.kind == Kind::Launching)
    v.tasks = card.status.tasks;

  v.optional_mods_title = tr("Опциональные моды", "Optional mods");
  v.optional_mods_hint = tr("Выберите, какие опциональные моды устанавливать для этого инстанса.",
                            "Choose which optional mods to install for this instance.");
  // A card that is not installed gets no rows even if it knows its sets, which leaves the section
  // hidden.
  if (card.installed && card.optional_sets) {
    for (const auto& set : *card.optional_sets)
      v.optional_mods.push_back(render_optional_mod_set_row(set, key, busy, commands));
  }

  render_accounts(host, card, accounts, v);

  v.runtime_title = tr("Запуск", "Runtime");
  v.runtime = render_runtime_section(host, card, prompt);

  v.actions_title = tr("Действия", "Actions");
  v.actions = render_actions(host, card);

  v.logs_title = tr("Логи", "Logs");
  // Copied for the handler, which builds the path at the click. A card without an id gives an
  // empty text here, and the click then ends in an error notice instead of opening a folder.
  std::string instance_id = v.subtitle;
  // Available is the one status that disables this button; for the others a folder that cannot be
  // opened is reported at the click.
  v.open_folder = {fmt::format("open-instance-folder-{}", key),
                   std::string(tr("Открыть папку инстанса", "Open Instance Folder")),
                   card.status.kind == Kind::Available, [host = &host, instance_id] {
                     open_or_notify(
                         *host, instance_folder_path(host->page().handles.data_dir, instance_id),
                         "Не удалось открыть папку инстанса", "Failed to open instance folder");
                   }};
  // Enabled in every status, because whether the log can be opened is found out only at the click.
  v.open_logs = {fmt::format("open-logs-{}", key),
                 std::string(tr("Открыть последний лог запуска", "Open Latest Launch Log")), false,
                 [host = &host] {
                   open_or_notify(*host, latest_launch_log_path(host->page().handles.data_dir),
                                  "Не удалось открыть логи", "Failed to open logs");
                 }};
  return v;
}

}  // namespace korvel
