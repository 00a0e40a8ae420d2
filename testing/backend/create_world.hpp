#pragma once
// A state of its own for the create, retry and cancel handlers, with the
// creation replaced by one that makes the instance directory and answers
// as the test says.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend_state.hpp"
#include "backend/install/local_create_job.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/backend/pack_state.hpp"

namespace korvel::testing {

// What the replaced creation was given, and how it answers.
struct Creations {
  std::vector<LocalCreateJob> jobs;
  std::optional<std::string> failure;
};

struct CreateWorld : HandlerState {
  std::shared_ptr<Creations> creations = std::make_shared<Creations>();

  CreateWorld();
  void create(std::string name, std::string game = "1.20.1",
              LoaderKind loader = LoaderKind::Vanilla,
              std::optional<std::string> loader_version = std::nullopt);
  void retry(const std::string& key);
  void cancel(const std::string& key);
  // The keys of the creations started, in the order they were started.
  std::vector<std::string> creating_keys() const;
  // A creation whose run failed: what the loop keeps of it.
  std::string failed_creation(const std::string& id);
};

std::vector<std::pair<std::string, NotificationSeverity>> notices(
    const std::vector<BackendEvent>& events);

bool state_is_empty(const BackendState& s);

}  // namespace korvel::testing
