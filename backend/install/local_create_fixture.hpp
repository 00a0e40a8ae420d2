/*
 * Creation builds a job in a temporary directory and hands out steps whose fakes record their
 * arguments in a shared Seen and answer as the test chose. It keeps the receiving ends of the
 * job's channels, so a test can read the reports after the run. The free helpers write and read
 * files, build metadata and turn the task list into comparable text.
 */
#pragma once
// The fixture of the local creation's tests (local_create_test.cpp and
// local_create_step_test.cpp): runs of the creation with its generator,
// install flow and Java step replaced, over real files and a loopback
// server. Each of the two files gets its own copy.

#include "backend/install/local_create.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/file_check.hpp"
#include "utils/read_file.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Used for both the job and its task reporter, so the two always agree.
constexpr std::string_view kHandle = "local:0c4f2a9e-2d0b-4e7a-9b1a-3f2e6d5c4b3a";

// Binary mode keeps the bytes as given, so sizes and hashes match on every platform. The temporary
// stream closes at the end of its statement, so the file is complete on return.
inline void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be read gives "<missing>", so a comparison fails with readable text instead
// of dereferencing an empty result.
inline std::string read(const fs::path& path) {
  auto text = read_file_to_string_blocking(path);
  return text ? *text : std::string("<missing>");
}

inline InstanceMetadata metadata_of(std::string id) {
  InstanceMetadata m = *parse_instance_metadata_json(
      R"({"mod_sync":{"mode":"delta"},"resource_sync":"on_update","overrides_applied":false})");
  // The JSON above has no id, so it is set after parsing.
  m.id = std::move(id);
  return m;
}

// One label and its state per task of the list, in list order.
inline std::vector<std::string> task_rows(const TaskReporter& tasks) {
  std::vector<std::string> rows;
  const TaskSnapshot snapshot = tasks.list()->snapshot();
  for (const auto& e : *snapshot) {
    // Gives rows such as "Copying files (done 2/2)" or, with byte progress, "Downloading install
    // files (open 10/40 bytes)".
    rows.push_back(*e.label + (e.finished ? " (done " : " (open ") + std::to_string(e.done) + "/" +
                   std::to_string(e.total) + (e.byte_progress ? " bytes)" : ")"));
  }
  return rows;
}

// What the replaced steps saw.
struct Seen {
  // The file step and the Java step run side by side, so their fakes may record at the same
  // moment.
  std::mutex mutex;
  std::vector<GenerateSpec> specs;
  std::vector<GenerateLocation> locations;
  std::vector<fs::path> game_dirs;
  std::vector<InstallFilesRequest> installs;
  // meta.json as it stood when the install flow began.
  std::vector<std::string> meta_at_install;
  int java_calls = 0;
};

struct Creation {
  // Declared first and so destroyed last, after the job and the channels.
  testing::TempDir dir;
  std::pair<JobSender, JobReceiver> jobs = make_channel<JobEvent>();
  std::pair<EventSender, EventReceiver> ui = make_channel<BackendEvent>();
  LocalCreateJob job;
  // Shared with the fakes, so the record outlives whichever of the two ends first.
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();

  Creation() {
    // Task labels follow the UI language; fixing it here lets tests compare the English ones.
    set_ui_language(UiLanguage::English);
    job.handle = kHandle;
    job.instance_id = "pack";
    job.game_version = "1.20.1";
    job.data_dir = dir.path();
    job.tasks = TaskReporter(std::string(kHandle), jobs.first);
    job.ui_events = ui.first;
    job.job_events = jobs.first;
  }
  fs::path instance() const { return dir / "instances/pack"; }

  // The generator gives `generated`, or fails when it is none; the install
  // flow fails with `install_error` when one is given; the Java step gives
  // /usr/bin/java or fails with `java_error`.
  LocalCreateSteps steps(std::optional<GeneratedInstance> generated,
                         std::optional<std::string> install_error = std::nullopt,
                         std::optional<std::string> java_error = std::nullopt) {
    LocalCreateSteps s;
    // The lambda only forwards. If it were a coroutine itself, it would reach its captures through
    // the lambda object, which could be gone after a suspension; the static function holds its own
    // copies in its frame. The same holds for the two fakes below.
    s.generate = [seen = seen, generated](GenerateSpec spec, GenerateLocation location,
                                          fs::path game_dir) {
      return fake_generate(seen, generated, std::move(spec), std::move(location),
                           std::move(game_dir));
    };
    s.install_files = [seen = seen, install_error](const HttpClient&, const InstanceMetadata&,
                                                   const InstallFilesRequest& request,
                                                   const TaskReporter&, const EventSender&) {
      return fake_install(seen, install_error, request);
    };
    s.java = [seen = seen, java_error](HttpClient, const InstanceMetadata&, fs::path, TaskReporter,
                                       std::optional<std::string> saved, JavaStepPlaces) {
      return fake_java(seen, java_error, std::move(saved));
    };
    return s;
  }

  static Task<Result<GeneratedInstance, GenerateError>> fake_generate(
      std::shared_ptr<Seen> seen, std::optional<GeneratedInstance> generated, GenerateSpec spec,
      GenerateLocation location, fs::path game_dir) {
    {
      std::lock_guard lock(seen->mutex);
      seen->specs.push_back(std::move(spec));
      seen->locations.push_back(location);
      seen->game_dirs.push_back(std::move(game_dir));
    }
    // One fixed error stands for any failure of the generator.
    if (!generated) co_return Err(GenerateError(GenerateError::VanillaVersionNotFound{}));
    co_return std::move(*generated);
  }
  static Task<Result<void, GeneralError>> fake_install(std::shared_ptr<Seen> seen,
                                                       std::optional<std::string> error,
                                                       InstallFilesRequest request) {
    // Read before the request is moved into the record, and outside the lock, so that file access
    // does not hold up the other fake.
    std::string meta = read(instance_meta_path(resolve_rel(request.root, request.instance_path)));
    {
      std::lock_guard lock(seen->mutex);
      seen->installs.push_back(std::move(request));
      seen->meta_at_install.push_back(std::move(meta));
    }
    if (error) co_return Err(general_error_msg(*error));
    co_return Result<void, GeneralError>{};
  }
  static Task<Result<LaunchPreparation, GeneralError>> fake_java(std::shared_ptr<Seen> seen,
                                                                 std::optional<std::string> error,
                                                                 std::optional<std::string> saved) {
    {
      std::lock_guard lock(seen->mutex);
      ++seen->java_calls;
    }
    // A new instance has no saved Java path.
    if (saved) co_return Err(general_error_msg("a saved Java path was passed"));
    // The call has already been counted, so a test can tell a failed Java step from one that never
    // ran.
    if (error) co_return Err(general_error_msg(*error));
    co_return LaunchPreparation{"17.0.15", "/usr/bin/java"};
  }

  // Drains the job channel and drops every other event, task reports included. A second call
  // returns only what arrived since the first.
  std::vector<job_event::JavaResolved> java_reports() {
    std::vector<job_event::JavaResolved> out;
    // try_receive does not wait, so the loop ends at the first empty answer; call this after the
    // creation has finished.
    for (auto p = jobs.second.try_receive(); p.value; p = jobs.second.try_receive()) {
      if (auto* j = std::get_if<job_event::JavaResolved>(&*p.value)) out.push_back(std::move(*j));
    }
    return out;
  }
};

}  // namespace
}  // namespace korvel
