#pragma once
// Running the launch job in tests: what a run sent, a job on a thread of
// its own watched from the test, and the fake game's version document.
// The members are compiled once in launch_fixtures.cpp, so the test
// files that share them do not build the job's coroutines again.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/job_event.hpp"
#include "bridge/events.hpp"
#include "testing/eventually.hpp"
#include "testing/files.hpp"
#include "utils/channel.hpp"

namespace korvel {
class JobControl;        // backend/backend_state.hpp
struct LaunchRequest;    // backend/launch/launch_job.hpp
struct VersionMetadata;  // instance/version_metadata.hpp
}  // namespace korvel

namespace korvel::testing {

bool gone(int pid);

// The pid a fake game printed as "pid: N".
int printed_pid(const std::string& log);

// The machine's own Java runtime, for the launches of the real game.
std::optional<std::filesystem::path> host_java();

// What one run sent, in order.
struct Sent {
  std::vector<JobEvent> jobs;
  std::vector<BackendEvent> ui;

  // The launch's own reports, by name.
  std::vector<std::string> launch_events() const;
  template <class E>
  const E* find() const {
    for (const auto& e : jobs) {
      if (auto* found = std::get_if<E>(&e)) return found;
    }
    return nullptr;
  }
  GameExit exit() const;
};

template <class T>
void drain(Receiver<T>& from, std::vector<T>& into) {
  for (auto polled = from.try_receive(); polled.value; polled = from.try_receive()) {
    into.push_back(std::move(*polled.value));
  }
}
// The same for the two event kinds, compiled once: moving the events'
// variants is costly to compile in each test file.
void drain(Receiver<JobEvent>& from, std::vector<JobEvent>& into);
void drain(Receiver<BackendEvent>& from, std::vector<BackendEvent>& into);

// A job running on a thread of its own, watched from the test.
class RunningJob {
 public:
  RunningJob(LaunchRequest request, Receiver<JobEvent>& jobs);
  ~RunningJob();
  RunningJob(const RunningJob&) = delete;
  RunningJob& operator=(const RunningJob&) = delete;
  JobControl& handle();

  // Waits a bounded time for an event of kind `E`.
  template <class E>
  bool wait_for() {
    return wait_until([](const Sent& s) { return s.find<E>() != nullptr; });
  }
  // Waits a bounded time until what the job sent so far satisfies `done`.
  bool wait_until(const std::function<bool(const Sent&)>& done);
  // Stops the runtime with the job still in it, as the launcher's shutdown
  // does; the job's frames go with the runtime.
  void shut_down();
  // Waits for the job to end.
  Sent finish();

 private:
  struct Loop;
  Receiver<JobEvent>& jobs_;
  Sent sent_;
  std::unique_ptr<Loop> loop_;
};

// The fake game's version: most placeholders and an unknown one, a
// demo flag behind a feature that never holds, the window size behind one
// that does, and the class path and natives from the JVM list.
VersionMetadata game_version(std::string id);

}  // namespace korvel::testing
