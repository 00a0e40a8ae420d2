/*
 * Builds a local creation job whose generate, install and Java steps are fakes. Creation wires the
 * job to a temporary directory and to channels that the test reads, and steps() hands out lambdas
 * that start the fake coroutines. These record their inputs in the shared Seen under its mutex,
 * then give the result or the error that the test chose.
 */
#include "testing/backend/local_create_fixture.hpp"

#include <fstream>

#include "utils/paths.hpp"
#include "utils/read_file.hpp"
#include "utils/ui_language.hpp"

namespace korvel::testing::local_create {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A failed read of any kind gives the text "<missing>", so a comparison fails with a readable
// value and fake_install can record that meta.json was not there yet.
std::string read(const fs::path& path) {
  auto text = read_file_to_string_blocking(path);
  return text ? *text : std::string("<missing>");
}

// The literal has no id, so the id is set afterwards. The parse result is dereferenced unchecked,
// so the literal must stay valid metadata.
InstanceMetadata metadata_of(std::string id) {
  InstanceMetadata m = *parse_instance_metadata_json(
      R"({"mod_sync":{"mode":"delta"},"resource_sync":"on_update","overrides_applied":false})");
  m.id = std::move(id);
  return m;
}

// One label and its state per task of the list, in list order.
std::vector<std::string> task_rows(const TaskReporter& tasks) {
  std::vector<std::string> rows;
  // Held in a local so that the snapshot handle outlives the loop over what it points to.
  const TaskSnapshot snapshot = tasks.list()->snapshot();
  for (const auto& e : *snapshot) {
    // An unfinished task "Libraries" at 3 of 5 gives "Libraries (open 3/5)"; a finished one that
    // counts bytes gives "Libraries (done 10/10 bytes)".
    rows.push_back(*e.label + (e.finished ? " (done " : " (open ") + std::to_string(e.done) + "/" +
                   std::to_string(e.total) + (e.byte_progress ? " bytes)" : ")"));
  }
  return rows;
}

namespace {

// Takes its arguments by value because a coroutine keeps its parameters in its own frame, where
// they outlive the lambda call that started it. The inputs are recorded before the outcome is
// chosen, so a failing generator leaves its record too.
Task<Result<GeneratedInstance, GenerateError>> fake_generate(
    std::shared_ptr<Seen> seen, std::optional<GeneratedInstance> generated, GenerateSpec spec,
    GenerateLocation location, fs::path game_dir) {
  {
    std::lock_guard lock(seen->mutex);
    seen->specs.push_back(std::move(spec));
    seen->locations.push_back(location);
    seen->game_dirs.push_back(std::move(game_dir));
  }
  if (!generated) co_return Err(GenerateError(GenerateError::VanillaVersionNotFound{}));
  co_return std::move(*generated);
}
Task<Result<void, GeneralError>> fake_install(std::shared_ptr<Seen> seen,
                                              std::optional<std::string> error,
                                              InstallFilesRequest request) {
  // Read before anything else, so the text shows what the creation had written by the time it
  // called the install step. The file read stays outside the lock.
  std::string meta = read(instance_meta_path(resolve_rel(request.root, request.instance_path)));
  {
    std::lock_guard lock(seen->mutex);
    seen->installs.push_back(std::move(request));
    seen->meta_at_install.push_back(std::move(meta));
  }
  if (error) co_return Err(general_error_msg(*error));
  co_return Result<void, GeneralError>{};
}
Task<Result<LaunchPreparation, GeneralError>> fake_java(std::shared_ptr<Seen> seen,
                                                        std::optional<std::string> error,
                                                        std::optional<std::string> saved) {
  {
    std::lock_guard lock(seen->mutex);
    // Counted ahead of the checks below, so calls that end in an error count as well.
    ++seen->java_calls;
  }
  // A new instance has no saved Java path.
  if (saved) co_return Err(general_error_msg("a saved Java path was passed"));
  if (error) co_return Err(general_error_msg(*error));
  co_return LaunchPreparation{"17.0.15", "/usr/bin/java"};
}

}  // namespace

Creation::~Creation() = default;

// The id "pack" must match the folder that instance() names. The reporter gets the same handle and
// sender as the job, and the test holds the receiving ends in `jobs` and `ui`.
Creation::Creation() {
  set_ui_language(UiLanguage::English);
  job.handle = kHandle;
  job.instance_id = "pack";
  job.game_version = "1.20.1";
  job.data_dir = dir.path();
  job.tasks = TaskReporter(std::string(kHandle), jobs.first);
  job.ui_events = ui.first;
  job.job_events = jobs.first;
}

LocalCreateSteps Creation::steps(std::optional<GeneratedInstance> generated,
                                 std::optional<std::string> install_error,
                                 std::optional<std::string> java_error) {
  LocalCreateSteps s;
  // The lambdas capture the shared Seen, not the Creation. They are not mutable, so each call
  // passes on a copy of the captured outcome and a step can run again with the same result.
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

// Empties the job channel: events of other kinds are dropped, and a second call gives just the
// reports sent since the first.
std::vector<job_event::JavaResolved> Creation::java_reports() {
  std::vector<job_event::JavaResolved> out;
  for (auto p = jobs.second.try_receive(); p.value; p = jobs.second.try_receive()) {
    if (auto* j = std::get_if<job_event::JavaResolved>(&*p.value)) out.push_back(std::move(*j));
  }
  return out;
}

}  // namespace korvel::testing::local_create
