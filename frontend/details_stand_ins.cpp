/*
 * Three independent helpers for the instance details: one derives a status label, one turns a
 * provider into a backend command, and one copies a lookup result into the Java input.
 */
#include "frontend/details_stand_ins.hpp"

#include <fmt/format.h>

#include "utils/text.hpp"
#include "utils/ui_language.hpp"

namespace korvel {

// The switch picks the base text and whether the account note may follow it: with `account_note`
// set, an installed card reads "Installed, no account", while a running one stays "Running".
std::string stand_in_instance_status_label(const InstanceCard& card) {
  std::string text;
  bool note_applies = false;
  switch (card.status.kind) {
    case InstanceStatusKind::Available: text = tr("Доступен", "Available"); break;
    case InstanceStatusKind::Installed:
      text = tr("Установлен", "Installed");
      note_applies = true;
      break;
    case InstanceStatusKind::Outdated:
      text = tr("Устарел", "Outdated");
      note_applies = true;
      break;
    case InstanceStatusKind::Installing: text = tr("Установка", "Installing"); break;
    case InstanceStatusKind::Failed: text = tr("Ошибка", "Failed"); break;
    case InstanceStatusKind::Launching: text = tr("Запуск", "Launching"); break;
    case InstanceStatusKind::Running: text = tr("Запущен", "Running"); break;
    case InstanceStatusKind::Message:
      text = card.status.text ? *card.status.text : std::string();
      note_applies = true;
      break;
    case InstanceStatusKind::Orphaned:
      text = tr("Не в каталоге", "Orphaned");
      note_applies = true;
      break;
  }
  if (note_applies && card.account_note)
    return tr_format("{}, нет аккаунта", "{}, no account", text);
  return text;
}

void stand_in_add_account_for_provider(const AuthProviderConfig& provider,
                                       const CommandSender& commands, const TextInput& nickname) {
  if (provider.is<OfflineAuthProvider>()) {
    // `name` is only a view into the input's text, so the command gets its own string: "  Steve "
    // sends "Steve", blanks send "Player".
    std::string_view name = trim_white_space(nickname.text);
    commands.send(backend_command::AddOfflineAccount{name.empty() ? "Player" : std::string(name)});
    return;
  }
  commands.send(backend_command::AddAccount{provider});
}

void stand_in_fill_java_input_from_resolve(InstancesPage& page, std::string_view instance_id) {
  // A lookup of another instance must not overwrite the input of the open one.
  if (!page.details_instance_id || *page.details_instance_id != instance_id) return;
  JavaLookup found = page.handles.java->lookup(instance_id);
  // Null for every state but `Found`, so a lookup still pending empties the input as well.
  const auto* path = std::get_if<java_lookup::Found>(&found);
  page.java_path_input.text = path && path->path ? *path->path : std::string();
}

}  // namespace korvel
