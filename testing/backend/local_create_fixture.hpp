#pragma once
// The local creation over a data directory of its own, with its generator,
// install flow and Java step replaced by ones that record what they saw.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/install/local_create.hpp"
#include "testing/temp_dir.hpp"

namespace korvel::testing::local_create {

inline constexpr std::string_view kHandle = "local:0c4f2a9e-2d0b-4e7a-9b1a-3f2e6d5c4b3a";

void write(const std::filesystem::path& path, std::string_view text);
std::string read(const std::filesystem::path& path);
InstanceMetadata metadata_of(std::string id);
// One label and its state per task of the list, in list order.
std::vector<std::string> task_rows(const TaskReporter& tasks);

// What the replaced steps saw.
struct Seen {
  std::mutex mutex;
  std::vector<GenerateSpec> specs;
  std::vector<GenerateLocation> locations;
  std::vector<std::filesystem::path> game_dirs;
  std::vector<InstallFilesRequest> installs;
  // meta.json as it stood when the install flow began.
  std::vector<std::string> meta_at_install;
  int java_calls = 0;
};

struct Creation {
  TempDir dir;
  std::pair<JobSender, JobReceiver> jobs = make_channel<JobEvent>();
  std::pair<EventSender, EventReceiver> ui = make_channel<BackendEvent>();
  LocalCreateJob job;
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();

  Creation();
  ~Creation();
  std::filesystem::path instance() const { return dir / "instances/pack"; }

  // The generator gives `generated`, or fails when it is none; the install
  // flow fails with `install_error` when one is given; the Java step gives
  // /usr/bin/java or fails with `java_error`.
  LocalCreateSteps steps(std::optional<GeneratedInstance> generated,
                         std::optional<std::string> install_error = std::nullopt,
                         std::optional<std::string> java_error = std::nullopt);

  std::vector<job_event::JavaResolved> java_reports();
};

}  // namespace korvel::testing::local_create
