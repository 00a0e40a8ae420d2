#pragma once
// A state of its own for the create, retry and cancel handlers, with the
// creation replaced by one that makes the instance directory and answers
// as the test says.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend_handlers.hpp"
#include "backend/backend_state.hpp"
#include "backend/install/local_create_job.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/backend/pack_state.hpp"
#include "utils/paths.hpp"
#include "utils/uuid.hpp"

namespace korvel::testing {

// What the replaced creation was given, and how it answers.
struct Creations {
  std::vector<LocalCreateJob> jobs;
  std::optional<std::string> failure;
};

struct CreateWorld : HandlerState {
  std::shared_ptr<Creations> creations = std::make_shared<Creations>();

  CreateWorld() {
    state.storage.data_dir = dir.path();
    // Makes the directory as the real creation does, then answers.
    handlers.create_local =
        [creations = creations](LocalCreateJob job) -> Task<Result<InstallOutcome, GeneralError>> {
      creations->jobs.push_back(job);
      write_text(instance_dir(job.data_dir, job.instance_id) / "minecraft/options.txt", "x");
      if (creations->failure) co_return Err(general_error_msg(*creations->failure));
      LocalInstance created;
      created.handle = InstanceHandle(job.handle);
      created.id = job.instance_id;
      co_return InstallOutcome{created, {}};
    };
  }
  void create(std::string name, std::string game = "1.20.1",
              LoaderKind loader = LoaderKind::Vanilla,
              std::optional<std::string> loader_version = std::nullopt) {
    auto c = ctx();
    handlers.handle_create_local(
        c, backend_command::CreateLocalInstance{std::move(name), std::move(game), loader,
                                                std::move(loader_version)});
  }
  void retry(const std::string& key) {
    auto c = ctx();
    handlers.handle_retry_local_create(c, key);
  }
  void cancel(const std::string& key) {
    auto c = ctx();
    handlers.handle_cancel_operation(c, key);
  }
  // The keys of the creations started, in the order they were started.
  std::vector<std::string> creating_keys() const {
    std::vector<std::pair<OpId, std::string>> ops;
    for (const auto& [key, op] : ops_field(state, &InstanceOps::running))
      ops.push_back({op.id, key});
    std::sort(ops.begin(), ops.end());
    std::vector<std::string> keys;
    for (auto& [id, key] : ops) keys.push_back(key);
    return keys;
  }
  // A creation whose run failed: what the loop keeps of it.
  std::string failed_creation(const std::string& id) {
    std::string key = "local:" + Uuid::new_v4().to_string();
    state.ops[key].local_create = id;
    state.ops[key].create_request =
        LocalCreateRequest{id, "1.20.1", std::nullopt, LoaderKind::Vanilla};
    state.ops[key].install_error = share_text("sync failed");
    write_text(instance_dir(state.data_dir, id) / "minecraft/options.txt", "x");
    return key;
  }
};

inline std::vector<std::pair<std::string, NotificationSeverity>> notices(
    const std::vector<BackendEvent>& events) {
  std::vector<std::pair<std::string, NotificationSeverity>> out;
  for (const auto& e : events) {
    if (auto* n = std::get_if<backend_event::Notice>(&e)) out.push_back({*n->message, n->severity});
  }
  return out;
}

inline bool state_is_empty(const BackendState& s) {
  return ops_field(s, &InstanceOps::running).empty() &&
         ops_field(s, &InstanceOps::local_create).empty() &&
         ops_field(s, &InstanceOps::create_request).empty() &&
         ops_field(s, &InstanceOps::install_error).empty() &&
         ops_field(s, &InstanceOps::launch_after_install).empty();
}

}  // namespace korvel::testing
