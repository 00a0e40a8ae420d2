/*
 * Carries out the user's account commands: adding an offline account, removing one, and setting an
 * instance's selected or override account. Each handler checks its input, changes and saves the
 * account store or the instance's settings, reports a failed save as a log entry and a notice, and
 * then publishes the state. Input refused by a check ends the handler early with only a warning.
 * Removal touches both stores, the accounts first and then the settings that refer to them.
 */
#include "auth/providers/offline.hpp"
#include "backend/account_choice.hpp"
#include "backend/inline_commands.hpp"
#include "backend/notices.hpp"
#include "backend/publish.hpp"
#include "utils/instance_id.hpp"
#include "utils/logging.hpp"
#include "utils/text.hpp"
#include "utils/url.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher_backend";
using Sev = NotificationSeverity;

}  // namespace

Task<void> add_offline_account(LoopContext& ctx, const std::string& nickname) {
  std::string name(trim_white_space(nickname));
  // Checked after trimming, so a nickname of nothing but spaces is refused too.
  if (name.empty()) {
    send_notice(ctx.events, Sev::Warning, "Офлайн-ник не может быть пустым",
                "Offline nickname cannot be empty");
    co_return;
  }
  auto record = create_offline_account(name);
  auto added = co_await add_account(ctx.state.accounts, record.config, record.access_token,
                                    record.refresh_token, record.user_info);
  if (added) {
    log_info(kTarget, "Added offline account {}", name);
  } else {
    log_error(kTarget, "Failed to save offline account {}: {:#}", record.provider_id.to_string(),
              general_error_from(added.error()));
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось сохранить офлайн-аккаунт: {}",
                    "Failed to save offline account: {}", added.error().display());
  }
  // Runs after a failed save as well, so the interface is sent the state as it now stands.
  publish_backend_state(ctx.state, ctx.events);
}

Task<void> remove_account(LoopContext& ctx, const AccountRef& ref) {
  auto& state = ctx.state;
  auto& accounts = state.accounts.data.accounts;
  // Removes every entry with this provider and name, so duplicates go together.
  std::erase_if(accounts, [&](const StorageAccountEntry& a) {
    return a.provider_id == ref.provider_id && a.user_info.username == ref.name;
  });
  // A provider stays only while some account uses it. Removing one of two accounts of a provider
  // keeps it; removing the second drops it. This must follow the erase above, which decides what
  // is left.
  std::erase_if(state.accounts.data.providers, [&](const auto& p) {
    return std::none_of(accounts.begin(), accounts.end(),
                        [&](const StorageAccountEntry& a) { return a.provider_id == p.first; });
  });
  auto id = ref.provider_id.to_string();
  auto saved = co_await save_auth_storage(state.accounts);
  if (!saved) {
    log_error(kTarget, "Failed to remove account {}: {:#}", id, general_error_from(saved.error()));
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось удалить аккаунт: {}",
                    "Failed to remove account: {}", saved.error().display());
    // The account is already gone from memory although the save failed, so that state is
    // published. Instance settings are left alone, as the account file may still hold the account.
    publish_backend_state(state, ctx.events);
    co_return;
  }
  for (const auto& inst : state.storage.instances) {
    auto dir = instance_dir_of(state, inst.id);
    auto settings = co_await read_instance_settings(dir);
    if (!settings) {
      log_warn(kTarget, "Failed to clear instance account references for {}: {:#}", id,
               general_error_from(settings.error()));
      // Ends the clean-up but not the removal. A reference left in a later instance matches no
      // account, and resolve_launch_account passes over it.
      break;
    }
    bool changed = false;
    if (settings->selected_account == ref) {
      settings->selected_account.reset();
      changed = true;
    }
    if (settings->account_override == ref) {
      settings->account_override.reset();
      changed = true;
    }
    // Instances that did not refer to the account are not rewritten.
    if (!changed) continue;
    auto written = co_await save_instance_settings(state, inst.id, std::move(*settings));
    if (!written) {
      log_warn(kTarget, "Failed to clear instance account references for {}: {:#}", id,
               general_error_from(written.error()));
      break;
    }
  }
  log_info(kTarget, "Account removed: {}", id);
  publish_backend_state(state, ctx.events);
}

Task<void> select_account(LoopContext& ctx, const backend_command::SelectAccount& cmd) {
  if (cmd.account) {
    auto required = auth_provider_for_instance(ctx.state, cmd.instance);
    // Both sides are optional: an account whose provider is not found compares as none and is
    // refused when the instance requires one. Without a requirement any account is accepted.
    if (required && auth_provider_for_account(ctx.state, *cmd.account) != required) {
      send_notice(ctx.events, Sev::Warning,
                  "Выбранный аккаунт должен соответствовать провайдеру инстанса",
                  "Selected account must match the instance auth provider");
      co_return;
    }
  }
  auto done =
      co_await update_instance_settings(ctx.state, cmd.instance, [&](InstanceUserSettings& s) {
        s.selected_account = cmd.account;
        // An override wins over the selection, so it would hide the account just selected.
        // Clearing the selection leaves the override in place.
        if (cmd.account) s.account_override.reset();
      });
  if (!done) {
    // The instance key can contain a URL with a password, which must not reach the log.
    log_error(kTarget, "Failed to save selected account for instance {}: {:#}",
              redact_url_passwords(cmd.instance), done.error());
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось сохранить выбранный аккаунт: {}",
                    "Failed to save selected account: {}", done.error().display());
  }
  publish_backend_state(ctx.state, ctx.events);
}

Task<void> set_account_override(LoopContext& ctx, const backend_command::SetAccountOverride& cmd) {
  if (cmd.account) {
    auto required = auth_provider_for_instance(ctx.state, cmd.instance);
    // The reverse of the check in select_account: an override skips the provider check at launch,
    // so it is kept for accounts that a selection would refuse.
    if (required && auth_provider_for_account(ctx.state, *cmd.account) == required) {
      send_notice(ctx.events, Sev::Warning,
                  "Используйте выбор аккаунта для провайдера, требуемого инстансом",
                  "Use Account selection for accounts from the required provider");
      co_return;
    }
  }
  // A command without an account clears the override; the selection is not touched and takes
  // effect again.
  auto done = co_await update_instance_settings(
      ctx.state, cmd.instance, [&](InstanceUserSettings& s) { s.account_override = cmd.account; });
  if (!done) {
    log_error(kTarget, "Failed to save account override for instance {}: {:#}",
              redact_url_passwords(cmd.instance), done.error());
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось сохранить переопределение аккаунта: {}",
                    "Failed to save account override: {}", done.error().display());
  }
  publish_backend_state(ctx.state, ctx.events);
}

}  // namespace korvel
