/*
 * Turns an instance card into the view that is drawn, with texts in the current language and
 * callbacks for its buttons. The card's status picks the label, the pill or progress rows and the
 * main button, while a note about a missing account changes several of these. Callbacks outlive
 * the card they were made from, so they hold their own copies and either send a backend command or
 * go through update_page to reach the page's state at the moment of the click. The group builder
 * renders its cards one after another and adds the texts for an empty group.
 */
#include "frontend/view/instance_card.hpp"

#include <fmt/format.h>

#include "frontend/view/page_texts.hpp"
#include "utils/text.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using namespace backend_command;
using Kind = InstanceStatusKind;

// A missing text becomes an empty string.
std::string text_of(const SharedText& text) { return text ? *text : std::string(); }

// The provider's name on the card: no base URL for Telegram.
std::string card_provider_name(const AuthProviderConfig& provider) {
  switch (provider.kind()) {
    case AuthProviderConfig::Kind::Microsoft: return "Microsoft";
    case AuthProviderConfig::Kind::Telegram: return "Telegram";
    case AuthProviderConfig::Kind::ElyBy: return "Ely.by";
    // Leaves the switch for the translated name below; the other names are the same in both
    // languages.
    case AuthProviderConfig::Kind::Offline: break;
  }
  return std::string(tr("Офлайн", "Offline"));
}

// The provider of the chosen account wins over the one the card requires, and with neither the
// label says any provider will do. A Microsoft account set as an override gives "(Microsoft,
// Override)".
std::string provider_label(const InstanceCard& card) {
  const auto& provider = card.account_provider ? card.account_provider : card.required_provider;
  std::string label =
      provider ? card_provider_name(*provider) : std::string(tr("Любой провайдер", "Any provider"));
  if (card.account_override) label += tr(", переопределение", ", Override");
  return fmt::format("({})", label);
}

std::string account_text(const InstanceCard& card) {
  // The note is checked first, so a card that has both a note and an account name still asks for
  // an account.
  if (card.account_note) return std::string(tr("Добавить аккаунт", "Add account"));
  if (card.account_name) return *card.account_name;
  return std::string(tr("Аккаунт не выбран", "No account selected"));
}

// A task list counts only while the card is installing or launching, so one left over in another
// status is ignored. The list may also be absent.
bool has_unfinished_task(const InstanceCard& card) {
  if (card.status.kind != Kind::Installing && card.status.kind != Kind::Launching) return false;
  if (!card.status.tasks) return false;
  for (const auto& entry : *card.status.tasks) {
    if (!entry.finished) return true;
  }
  return false;
}

StatusPillView status_pill(const InstanceCard& card) {
  StatusPillView pill{.label = instance_status_label(card)};
  Kind kind = card.status.kind;
  // Red goes first: a failed card that also lacks an account stays red. The yellow tint does not
  // depend on the label, so a running card with an account note is yellow though its text is plain
  // "Running". With neither, the pill keeps its default colour.
  if (kind == Kind::Failed || kind == Kind::Message || card.attention) {
    pill.color = ThemeColor::Red;
    pill.alpha = 0.16f;
  } else if (card.account_note) {
    pill.color = ThemeColor::Yellow;
    pill.alpha = 0.18f;
  }
  return pill;
}

// Captures copies, as the card is valid only during the render and the click comes later. The
// command is sent from its stored copy, so the callback can run more than once.
std::function<void()> sends(const CommandSender& commands, BackendCommand command) {
  return [commands, command = std::move(command)] { commands.send(command); };
}

// An "Add Account" button: inside a page update, as the offline case reads
// the page's nickname input. Without a provider it does nothing.
std::function<void()> adds_account(const InstanceCard& card, const CommandSender& commands,
                                   const PageRef& page) {
  return [provider = card.required_provider, commands, page] {
    update_page(page, [&](PageHost& host) {
      if (provider)
        add_account_for_provider(*provider, commands, host.page().offline_nickname_input);
    });
  };
}

// The id is the prefix followed by the card's key, so the same action on two cards has different
// ids. The caller still has to set on_click or disable the button.
ButtonView button(std::string_view prefix, const std::string& key, std::string_view ru,
                  std::string_view en) {
  return ButtonView{.id = fmt::format("{}{}", prefix, key), .label = std::string(tr(ru, en))};
}

ButtonView primary_button(const InstanceCard& card, const CommandSender& commands,
                          const PageRef& page) {
  const std::string& key = card.key;
  // A card without a manifest address is local: there is nothing to install it from.
  bool local = !card.manifest_url;
  bool no_account = static_cast<bool>(card.account_note);
  // The reference captures are fine because this helper is used only within this call; the
  // callback it makes gets its own copy of the key.
  auto install = [&](std::string_view ru, std::string_view en) {
    ButtonView b = button("install-", key, ru, en);
    b.on_click = sends(commands, Install{key, InstallMode::InstallThenLaunch, false});
    return b;
  };
  switch (card.status.kind) {
    case Kind::Available:
    case Kind::Outdated: {
      // Checked before the account, so a local card gets the disabled button even when it has no
      // account either.
      if (local) {
        ButtonView b = button("local-unavailable-", key, "Установить", "Install");
        b.disabled = true;
        return b;
      }
      if (no_account) {
        ButtonView b = button("add-account-install-", key, "Добавить аккаунт", "Add Account");
        b.on_click = adds_account(card, commands, page);
        return b;
      }
      if (card.status.kind == Kind::Available) return install("Установить", "Install");
      return install("Обновить", "Update");
    }
    case Kind::Installed:
    case Kind::Orphaned: {
      if (no_account) {
        ButtonView b = button("add-account-", key, "Добавить аккаунт", "Add Account");
        b.on_click = adds_account(card, commands, page);
        return b;
      }
      ButtonView b = button("play-", key, "Играть", "Play");
      b.on_click = sends(commands, Launch{std::nullopt, key});
      return b;
    }
    case Kind::Installing: {
      ButtonView b = button("cancel-", key, "Отмена", "Cancel");
      b.on_click = sends(commands, CancelOperation{key});
      return b;
    }
    case Kind::Failed: {
      // The retry repeats the same Install command as the first attempt. A local card has no
      // manifest, so its creation is retried with a command of its own.
      if (!local) {
        ButtonView b = button("retry-", key, "Повторить", "Retry");
        b.on_click = sends(commands, Install{key, InstallMode::InstallThenLaunch, false});
        return b;
      }
      ButtonView b = button("retry-failed-local-", key, "Повторить", "Retry");
      b.on_click = sends(commands, RetryLocalCreate{key});
      return b;
    }
    case Kind::Launching: {
      // Stopping a launch and killing a running game send the same StopInstance command; only the
      // id and the label differ. An installation is ended by CancelOperation instead.
      ButtonView b = button("cancel-launch-", key, "Отмена", "Cancel");
      b.on_click = sends(commands, StopInstance{key});
      return b;
    }
    case Kind::Running: {
      ButtonView b = button("kill-", key, "Завершить", "Kill");
      b.on_click = sends(commands, StopInstance{key});
      return b;
    }
    // Goes on to the "play again" button below, which only this status reaches.
    case Kind::Message: break;
  }
  ButtonView b = no_account ? button("play-again-", key, "Добавить аккаунт", "Add Account")
                            : button("play-again-", key, "Играть снова", "Play Again");
  // Launch or sign in, as the card said when it was drawn.
  b.on_click = [key, provider = card.required_provider, commands, no_account, page] {
    update_page(page, [&](PageHost& host) {
      // The choice is fixed at render time, but the nickname is read from the page on the click.
      // With no account and no required provider the click does nothing.
      if (!no_account) {
        commands.send(Launch{std::nullopt, key});
      } else if (provider) {
        add_account_for_provider(*provider, commands, host.page().offline_nickname_input);
      }
    });
  };
  return b;
}

}  // namespace

std::string instance_status_label(const InstanceCard& card) {
  std::string text;
  switch (card.status.kind) {
    case Kind::Available: text = tr("Доступен", "Available"); break;
    case Kind::Installed: text = tr("Установлен", "Installed"); break;
    case Kind::Outdated: text = tr("Устарел", "Outdated"); break;
    case Kind::Installing: text = tr("Установка", "Installing"); break;
    case Kind::Failed: text = tr("Ошибка", "Failed"); break;
    case Kind::Launching: text = tr("Запуск", "Launching"); break;
    case Kind::Running: text = tr("Запущен", "Running"); break;
    // The text comes with the status itself and is empty when there is none.
    case Kind::Message: text = text_of(card.status.text); break;
    case Kind::Orphaned: text = tr("Не в каталоге", "Orphaned"); break;
  }
  Kind kind = card.status.kind;
  // The other statuses keep their plain text even without an account. An installed card with a
  // note reads "Installed, no account", while a failed one reads just "Failed".
  bool notes_account = kind == Kind::Installed || kind == Kind::Outdated || kind == Kind::Message ||
                       kind == Kind::Orphaned;
  if (card.account_note && notes_account) {
    // The pattern is picked by language at run time, so fmt cannot check it when compiling: each
    // translation has to keep its one pair of braces.
    return fmt::format(fmt::runtime(tr("{}, нет аккаунта", "{}, no account")), text);
  }
  return text;
}

void add_account_for_provider(const AuthProviderConfig& provider, const CommandSender& commands,
                              const TextInput& offline_nickname) {
  if (provider.is<OfflineAuthProvider>()) {
    std::string nickname(trim_white_space(input_text_to_string(offline_nickname)));
    // The fallback name is the same in both languages.
    commands.send(AddOfflineAccount{nickname.empty() ? std::string("Player") : nickname});
    return;
  }
  commands.send(AddAccount{provider});
}

std::vector<TaskProgressRow> card_progress_rows(const InstanceCard& card) {
  // Once every task is finished the rows go away, and the card returns to its pill even if the
  // status has not changed yet.
  if (!has_unfinished_task(card)) return {};
  return task_progress_rows(card.status.tasks);
}

InstanceCardView render_instance_card(const InstanceCard& card, bool hide_usernames,
                                      const CommandSender& commands, const PageRef& page) {
  InstanceCardView view;
  view.key = card.key;
  view.name = text_of(card.display_name);
  // Compares with view.name, so the name must be set first. A card without a display name has an
  // empty name and shows its id here.
  if (card.instance_id && *card.instance_id != view.name) view.secondary_name = *card.instance_id;
  // Two details are joined by a middle dot, a single one stands alone, and with none the line
  // stays absent.
  if (card.detail_first && card.detail_second) {
    view.detail_line = fmt::format("{} \u00b7 {}", *card.detail_first, *card.detail_second);
  } else if (card.detail_first || card.detail_second) {
    view.detail_line = card.detail_first ? *card.detail_first : *card.detail_second;
  }
  // With user names hidden the account text and provider label are left empty as well, so the view
  // does not carry them at all.
  view.account_row = !hide_usernames;
  if (view.account_row) {
    view.account_text = account_text(card);
    view.provider_label = provider_label(card);
  }
  view.border = card.highlighted ? ThemeColor::Primary : ThemeColor::Border;
  view.progress = card_progress_rows(card);
  // A card has either progress rows or a pill, so the rows must be worked out first.
  if (view.progress.empty()) view.pill = status_pill(card);
  // The outer check asks whether the card has this option at all; the value inside says whether it
  // is on.
  if (card.launch_after_install) {
    // The click sends the opposite of what was drawn: a checked box sends false. Two clicks before
    // the next render send the same value twice, not on and off.
    bool shown = *card.launch_after_install;
    view.launch_after_install = CheckboxView{
        .id = fmt::format("launch-after-install-{}", card.key),
        .label = std::string(tr("Запустить после установки", "Launch after install")),
        .checked = shown,
        .on_click = sends(commands, SetLaunchAfterInstall{card.key, !shown}),
    };
  }
  view.primary = primary_button(card, commands, page);
  view.settings = button("settings-", card.key, "Настройки", "Settings");
  // Keeps the key instead of the card and looks at the page's current cards on the click, since
  // the list may have been replaced since the render.
  view.settings.on_click = [key = card.key, page] {
    update_page(page, [&](PageHost& host) {
      InstancesPage& p = host.page();
      toggle_instance_details(p, key, p.handles.instances->cards());
    });
  };
  return view;
}

CatalogStateView catalog_state_view(const BackendRow& row) {
  return {catalog_state_text(row), catalog_state_color(row.status)};
}

InstanceGroupView render_instance_group(const InstanceGroup& group, const PageRef& page) {
  InstanceGroupView view;
  view.key = group.key;
  view.title = group.title;
  view.header_button = group.header_button;
  if (group.catalog_state) view.state = catalog_state_view(*group.catalog_state);
  view.cards.reserve(group.cards.size());
  for (const InstanceCard* card : group.cards) {
    // The pointers are followed without a check, so the group must hold no null entries. Hiding
    // user names and the command sender apply to the whole group.
    view.cards.push_back(render_instance_card(*card, group.hide_usernames, group.commands, page));
  }
  // Passed on only for an empty group, so the drawing code can show whatever it finds in these two
  // fields.
  if (view.cards.empty()) {
    view.empty_text = group.empty_text;
    view.empty_state = group.empty_state;
  }
  return view;
}

}  // namespace korvel
