/*
 * Answers questions about running operations from the per-key records in `state.ops`, and picks
 * directory names for new instances. The directory helpers build on each other: the reservations
 * join the stored records in one set of taken names, a numbered variant is sought against that
 * set, and a catalog install starts that search from its entry's id. Nothing here stores the name
 * it picks, so a caller has to record it before the next pick, or both can get the same one.
 */
#include "backend/operations.hpp"

#include <unordered_set>

#include "backend/notices.hpp"
#include "utils/instance_id.hpp"
#include "utils/paths.hpp"

namespace korvel {

uint8_t running_op_kind(const BackendState& state, const std::string& key) {
  const RunningOp* op = state.ops.running(key);
  return op ? static_cast<uint8_t>(op->kind) : kNoRunningOp;
}

bool is_local_install_running(const BackendState& state, const std::string& key) {
  const InstanceOps* record = state.ops.find(key);
  return record && record->local_create;
}

OpId new_op_id(BackendState& state) { return ++state.last_op_id; }

bool is_current_op(const BackendState& state, const std::string& key, OpId op) {
  const RunningOp* running = state.ops.running(key);
  // With nothing running, any id passes, even that of an operation that has ended;
  // `is_end_of_running_op` refuses the same id.
  return !running || running->id == op;
}

bool is_end_of_running_op(const BackendState& state, const std::string& key, OpId op) {
  const RunningOp* running = state.ops.running(key);
  // 0 can stand for "no operation" because `new_op_id` increments before it returns and so starts
  // at 1.
  return running ? running->id == op : op == 0;
}

std::vector<std::string> reserved_instance_dirs(const BackendState& state) {
  std::vector<std::string> out = state.removing_dirs->names();
  for (const auto& [key, record] : state.ops) {
    // One record can add several names, even the same one twice; the set in `instance_dirs_in_use`
    // merges them.
    if (record.local_create) out.push_back(*record.local_create);
    if (record.create_request) out.push_back(record.create_request->instance_id);
    if (record.install_dir) out.push_back(*record.install_dir);
  }
  return out;
}

std::unordered_set<std::string> instance_dirs_in_use(const BackendState& state) {
  std::unordered_set<std::string> taken;
  for (const auto& record : state.storage.instances) taken.insert(record.id);
  for (auto& id : reserved_instance_dirs(state)) taken.insert(std::move(id));
  return taken;
}

std::string free_instance_dir(const BackendState& state, std::string_view candidate) {
  return unique_name(candidate, instance_dirs_in_use(state));
}

std::optional<std::string> catalog_install_dir(const BackendState& state, const std::string& key) {
  for (const auto& record : state.storage.instances) {
    if (record.handle.text() == key) return std::nullopt;
  }
  for (const auto& [url_text, catalog] : state.catalogs) {
    if (!catalog.manifest) continue;
    for (const auto& entry : catalog.manifest->instances) {
      if (remote_instance_handle(url_text, entry.id) != key) continue;
      // The id comes from a manifest and is about to become a directory name. A bad one ends the
      // search; later catalogs are not tried.
      if (!validate_instance_id(entry.id)) return std::nullopt;
      return free_instance_dir(state, entry.id);
    }
  }
  return std::nullopt;
}

void notify_busy(const BackendState& state, std::string_view key, const EventSender& events) {
  const RunningOp* op = state.ops.running(std::string(key));
  if (op && op->kind == RunningOpKind::Install) {
    send_notice(events, NotificationSeverity::Info, "Установка уже выполняется",
                "Install is already running");
  } else {
    send_notice(events, NotificationSeverity::Info, "Инстанс уже запускается или работает",
                "Instance is already launching or running");
  }
}

std::filesystem::path InstanceLocation::settings_path() const {
  return instance_settings_path(dir());
}

std::filesystem::path InstanceLocation::meta_path() const { return instance_meta_path(dir()); }

InstanceLocation instance_location(const BackendState& state, std::string_view name) {
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  InstanceLocation loc;
  loc.data_dir = state.data_dir;
  loc.relative_dir = "instances/";
  loc.relative_dir.append(name);
  return loc;
}

void detach_auth_job(BackendState& state) {
  // Only the state's references go. Nothing is aborted here, so the job runs on for as long as
  // something else holds it.
  state.auth_job.reset();
  state.auth_cancel.reset();
}

void finish_auth_session(BackendState& state, const EventSender& events) {
  detach_auth_job(state);
  send_event(events, backend_event::AuthPromptCleared{});
}

}  // namespace korvel
