#pragma once
// Running the launch job in tests: what a run sent, a job on a thread of
// its own watched from the test, and the fake game's version document.

#include <signal.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backend/launch/launch_job.hpp"
#include "testing/eventually.hpp"

namespace korvel::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline bool gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The pid a fake game printed as "pid: N".
inline int printed_pid(const std::string& log) {
  auto at = log.find("pid: ");
  return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 5);
}

// The machine's own Java runtime, for the launches of the real game.
inline std::optional<std::filesystem::path> host_java() {
  for (const char* candidate : {"/usr/bin/java", "/usr/local/bin/java"}) {
    if (std::filesystem::exists(candidate)) return std::filesystem::canonical(candidate);
  }
  return std::nullopt;
}
// What one run sent, in order.
struct Sent {
  std::vector<JobEvent> jobs;
  std::vector<BackendEvent> ui;

  // The launch's own reports, by name.
  std::vector<std::string> launch_events() const {
    std::vector<std::string> out;
    for (const auto& e : jobs) {
      if (std::holds_alternative<job_event::AccountRefreshed>(e)) out.push_back("refreshed");
      if (auto* f = std::get_if<job_event::JobFinished>(&e)) {
        out.push_back(f->during_launch ? "finished(launch)" : "finished");
      }
      if (std::holds_alternative<job_event::GameStarted>(e)) out.push_back("started");
      if (std::holds_alternative<job_event::GameExited>(e)) out.push_back("exited");
    }
    return out;
  }
  template <class E>
  const E* find() const {
    for (const auto& e : jobs) {
      if (auto* found = std::get_if<E>(&e)) return found;
    }
    return nullptr;
  }
  GameExit exit() const {
    auto* exited = find<job_event::GameExited>();
    return exited ? exited->exit : GameExit{GameExit::Kind::LaunchFailed, -1, "no exit sent"};
  }
};

template <class T>
void drain(Receiver<T>& from, std::vector<T>& into) {
  for (auto polled = from.try_receive(); polled.value; polled = from.try_receive()) {
    into.push_back(std::move(*polled.value));
  }
}

// A job running on a thread of its own, watched from the test.
class RunningJob {
 public:
  RunningJob(LaunchRequest request, Receiver<JobEvent>& jobs) : jobs_(jobs) {
    handle_ = spawn_launch_job(io_.get_executor(), std::move(request));
    thread_ = std::thread([this] { io_.run(); });
  }
  ~RunningJob() {
    work_.reset();
    thread_.join();
  }
  JobControl& handle() { return *handle_; }

  // Waits a bounded time for an event of kind `E`.
  template <class E>
  bool wait_for() {
    return eventually([&] {
      drain(jobs_, sent_.jobs);
      return sent_.find<E>() != nullptr;
    });
  }
  // Stops the runtime with the job still in it, as the launcher's shutdown
  // does; the job's frames go with the runtime.
  void shut_down() {
    io_.stop();
    thread_.join();
    thread_ = std::thread([] {});
    drain(jobs_, sent_.jobs);
  }
  // Waits for the job to end.
  Sent finish() {
    work_.reset();
    thread_.join();
    thread_ = std::thread([] {});
    drain(jobs_, sent_.jobs);
    return sent_;
  }

 private:
  Receiver<JobEvent>& jobs_;
  Sent sent_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread thread_;
  JobHandle handle_;
};

// The fake game's version: most placeholders and an unknown one, a
// demo flag behind a feature that never holds, the window size behind one
// that does, and the class path and natives from the JVM list.
inline VersionMetadata game_version(std::string id) {
  VersionMetadata v;
  v.id = std::move(id);
  v.main_class = "korvel.fake.Game";
  v.java_version = JavaVersion{17};
  v.asset_index = AssetIndex{"5", "", *Url::parse("http://127.0.0.1:9/5.json")};
  Arguments args;
  for (std::string a : {"--username", "${auth_player_name}", "--version", "${version_name}",
                        "--gameDir", "${game_directory}", "--assetIndex", "${assets_index_name}",
                        "--uuid", "${auth_uuid}", "--accessToken", "${auth_access_token}",
                        "--userType", "${user_type}", "--unknown", "${no_such_key}"}) {
    args.game.emplace_back(a);
  }
  args.game.emplace_back(
      ComplexArgument{std::vector<std::string>{"--demo"},
                      {Rule{.action = "allow", .features = FeatureMap{{"is_demo_user", true}}}}});
  args.game.emplace_back(ComplexArgument{
      std::vector<std::string>{"--width", "${resolution_width}", "--height",
                               "${resolution_height}"},
      {Rule{.action = "allow", .features = FeatureMap{{"has_custom_resolution", true}}}}});
  for (std::string a : {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}) {
    args.jvm.emplace_back(a);
  }
  v.arguments = std::move(args);
  return v;
}

}  // namespace korvel::testing
