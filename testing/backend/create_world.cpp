/*
 * Drives the create, retry and cancel handlers against a state whose actual creation step is
 * replaced. The replacement logs each job in the shared Creations object and answers from its
 * failure field, so a test steers and inspects it through creations. The remaining functions read
 * the outcome back from the per-instance operations and the events, or plant a failed creation for
 * retry and cancel to work on.
 */
#include "testing/backend/create_world.hpp"

#include <algorithm>
#include <utility>

#include "backend/backend_handlers.hpp"
#include "utils/paths.hpp"
#include "utils/uuid.hpp"

namespace korvel::testing {

CreateWorld::CreateWorld() {
  state.storage.data_dir = dir.path();
  // Makes the directory as the real creation does, then answers.
  handlers.create_local =
      [creations = creations](LocalCreateJob job) -> Task<Result<InstallOutcome, GeneralError>> {
    // The coroutine reaches creations through the lambda object, so handlers.create_local must not
    // be replaced or destroyed while one of its tasks is still to run.
    creations->jobs.push_back(job);
    write_text(instance_dir(job.data_dir, job.instance_id) / "minecraft/options.txt", "x");
    // Checked after the file is written, so a failed creation leaves its directory behind. The
    // field is read when the job runs, which lets a test set it after construction.
    if (creations->failure) co_return Err(general_error_msg(*creations->failure));
    LocalInstance created;
    created.handle = InstanceHandle(job.handle);
    created.id = job.instance_id;
    co_return InstallOutcome{created, {}};
  };
}

void CreateWorld::create(std::string name, std::string game, LoaderKind loader,
                         std::optional<std::string> loader_version) {
  auto c = ctx();
  handlers.handle_create_local(
      c, backend_command::CreateLocalInstance{std::move(name), std::move(game), loader,
                                              std::move(loader_version)});
}

void CreateWorld::retry(const std::string& key) {
  auto c = ctx();
  handlers.handle_retry_local_create(c, key);
}

void CreateWorld::cancel(const std::string& key) {
  auto c = ctx();
  handlers.handle_cancel_operation(c, key);
}

std::vector<std::string> CreateWorld::creating_keys() const {
  std::vector<std::pair<OpId, std::string>> ops;
  for (const auto& [key, op] : ops_field(state, &InstanceOps::running)) ops.push_back({op.id, key});
  // Orders by operation id, since the order of the map says nothing about start order: ids 7 for
  // "local:b" and 3 for "local:a" come out as "local:a", "local:b".
  std::sort(ops.begin(), ops.end());
  std::vector<std::string> keys;
  for (auto& [id, key] : ops) keys.push_back(key);
  return keys;
}

std::string CreateWorld::failed_creation(const std::string& id) {
  // A random UUID keeps repeated calls apart, even for the same id.
  std::string key = "local:" + Uuid::new_v4().to_string();
  state.ops[key].local_create = id;
  state.ops[key].create_request =
      LocalCreateRequest{id, "1.20.1", std::nullopt, LoaderKind::Vanilla};
  // No running operation is set, so the entry shows a creation that has ended with an error but
  // still holds the request to repeat.
  state.ops[key].install_error = share_text("sync failed");
  write_text(instance_dir(state.data_dir, id) / "minecraft/options.txt", "x");
  return key;
}

std::vector<std::pair<std::string, NotificationSeverity>> notices(
    const std::vector<BackendEvent>& events) {
  std::vector<std::pair<std::string, NotificationSeverity>> out;
  for (const auto& e : events) {
    // Other events are skipped, and the notices keep the order in which they were sent.
    if (auto* n = std::get_if<backend_event::Notice>(&e)) out.push_back({*n->message, n->severity});
  }
  return out;
}

bool state_is_empty(const BackendState& s) {
  // Looks at these five fields over all keys; entries left in the map do not matter as long as
  // none of these is set.
  return ops_field(s, &InstanceOps::running).empty() &&
         ops_field(s, &InstanceOps::local_create).empty() &&
         ops_field(s, &InstanceOps::create_request).empty() &&
         ops_field(s, &InstanceOps::install_error).empty() &&
         ops_field(s, &InstanceOps::launch_after_install).empty();
}

}  // namespace korvel::testing
