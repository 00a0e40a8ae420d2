// Switching an optional mod set from the instance's details: the busy
// guard, the saved choice and the set's walk (install/optional_mods.cpp).

#include "backend/optional_mods_handlers.hpp"

#include <algorithm>
#include <filesystem>

#include "backend/inline_commands.hpp"
#include "backend/install/optional_mods.hpp"
#include "backend/notices.hpp"
#include "backend/operations.hpp"
#include "backend/publish.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "launcher_backend";
using Sev = NotificationSeverity;

// The pointer leads into `storage.instances` and holds only while that vector is unchanged. An
// entry with the right key in any other state counts as absent.
const LocalInstance* installed_entry(const BackendState& state, const std::string& key) {
  for (const auto& entry : state.storage.instances) {
    if (entry.handle.text() == key && entry.state == LocalInstanceState::Installed) return &entry;
  }
  return nullptr;
}

// The busy instance's notice, or false when nothing runs for it.
bool refuse_busy(const BackendState& state, const EventSender& events, const std::string& key) {
  // An install is asked about first and gets the milder Info notice. A local creation has its own
  // field in the record, so it is checked apart from the kind. What is left for the last branch is
  // a launch or a running game.
  auto kind = running_op_kind(state, key);
  if (kind == static_cast<uint8_t>(RunningOpKind::Install)) {
    send_notice(events, Sev::Info, "Установка уже выполняется", "Install is already running");
  } else if (is_local_install_running(state, key)) {
    send_notice(events, Sev::Warning,
                "Опциональные моды нельзя изменить, пока идёт локальная установка",
                "Optional mods cannot be changed while a local install is in progress");
  } else if (kind != kNoRunningOp) {
    send_notice(events, Sev::Warning,
                "Опциональные моды нельзя изменить, пока инстанс запускается или уже запущен",
                "Optional mods cannot be changed while the instance is launching or running");
  } else {
    return false;
  }
  return true;
}

}  // namespace

Task<Result<void, GeneralError>> save_optional_mod_set_setting(BackendState& state,
                                                               const std::string& instance_key,
                                                               const std::string& set_id,
                                                               bool enabled) {
  // The change captures `set_id` by reference, which holds because this coroutine waits for the
  // update. The caller's strings must therefore outlive the task.
  co_return co_await update_instance_settings(
      state, instance_key,
      [&set_id, enabled](InstanceUserSettings& s) { s.optional_mod_sets[set_id] = enabled; });
}

Task<void> apply_optional_mods(BackendState& state, const EventSender& events,
                               const std::string& instance_key, const std::string& set_id,
                               bool enabled, std::string os_name) {
  if (refuse_busy(state, events, instance_key)) co_return;
  const LocalInstance* entry = installed_entry(state, instance_key);
  if (!entry) co_return;
  // The path is built before the first suspension, and `entry` is not used after it, so a change
  // to the instance list while this waits cannot leave a dangling pointer in use.
  const fs::path dir = instance_dir(state.data_dir, entry->id);
  auto metadata = co_await read_instance_metadata(dir);
  if (!metadata) co_return;
  const auto& sets = metadata->mod_sync.optional_sets;
  // `set` points into `metadata`, which lives in this coroutine's frame, so it stays valid across
  // the waits below.
  auto set = std::find_if(sets.begin(), sets.end(),
                          [&](const OptionalModSet& s) { return s.id == set_id; });
  if (set == sets.end()) co_return;

  auto saved = co_await save_optional_mod_set_setting(state, instance_key, set_id, enabled);
  // A failed save ends the switch before any jar is touched, so the game directory keeps matching
  // the choice saved earlier.
  if (!saved) {
    log_error(kTarget, "Failed to save optional mod set setting for instance {}: {:#}",
              redact_url_passwords(instance_key), saved.error());
    send_notice_fmt(events, Sev::Error, "Не удалось сохранить настройку опционального мода: {}",
                    "Failed to save optional mod setting: {}", saved.error().display());
    co_return;
  }
  // Published before the walk as well as after it, so the UI need not wait for the files to learn
  // of the saved choice.
  publish_backend_state(state, events);

  auto synced = co_await sync_optional_mod_set(dir, *metadata, *set, enabled, os_name);
  // The saved choice is not rolled back when the walk fails: settings then hold the new value
  // while the files may not follow it. The state is published either way.
  if (!synced) {
    log_error(kTarget, "Failed to apply optional mod set {} for instance {}: {:#}", set_id,
              redact_url_passwords(instance_key), synced.error());
    send_notice_fmt(events, Sev::Error, "Не удалось синхронизировать опциональные моды: {}",
                    "Failed to sync optional mods: {}", synced.error().display());
  }
  publish_backend_state(state, events);
}

}  // namespace korvel
