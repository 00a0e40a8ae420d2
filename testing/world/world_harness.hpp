#pragma once
// The real backend task on a data directory of its own, set up as the
// launcher sets it up on the test world (`WorldSetup`), driven by commands
// and read by the events it publishes. Only declarations and the bridge's
// values, so the end-to-end tests and the benchmark that include it need
// not read the backend's headers.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/commands.hpp"
#include "bridge/events.hpp"

namespace korvel {
struct BackendOptions;
}  // namespace korvel

namespace korvel::testing {

class BackendHarness;
class TestWorld;
class WorldSetup;

class WorldHarness {
 public:
  // Starts the backend; `adjust` has the last word on its options.
  WorldHarness(const TestWorld& world, const std::filesystem::path& data,
               const std::function<void(BackendOptions&)>& adjust = {});
  ~WorldHarness();
  WorldHarness(const WorldHarness&) = delete;
  WorldHarness& operator=(const WorldHarness&) = delete;

  void send(BackendCommand command);
  // The next event, waiting at most `limit`.
  std::optional<BackendEvent> next(std::chrono::milliseconds limit);
  // Events until `pred` holds for one (included) or the time runs out.
  std::vector<BackendEvent> until(const std::function<bool(const BackendEvent&)>& pred,
                                  std::chrono::milliseconds limit);
  // Everything the commands sent so far caused (the backend harness's
  // barrier on each channel).
  std::vector<BackendEvent> settle(std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Restarts of the launcher asked for: by deleting all data, by the
  // self-update.
  int restarts() const;
  int update_restarts() const;

 private:
  // Declared first, so the handlers and the closed port outlive the backend.
  std::unique_ptr<WorldSetup> setup_;
  std::unique_ptr<BackendHarness> harness_;
};

}  // namespace korvel::testing
