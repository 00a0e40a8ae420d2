/*
 * Turns a local create job into an installed instance. create_local_instance makes the directory
 * and awaits the generator, then splits what it gave: the check and copy lists move into
 * local_create_step, while the metadata stays in its own frame and is lent to the file step and
 * the Java step. Both steps are awaited together before that frame ends, which keeps the borrowed
 * metadata alive. The generator, install flow and Java step are called through LocalCreateSteps,
 * so they can be exchanged without touching the order of the stages.
 */
#include "backend/install/local_create.hpp"

#include <algorithm>
#include <utility>

#include "backend/install/install_job.hpp"
#include "backend/notices.hpp"
#include "generate/instance.hpp"
#include "instance/instance_metadata.hpp"
#include "utils/adaptive_download.hpp"
#include "utils/debug_format.hpp"
#include "utils/file_check.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// The operation label of the shared file functions' log lines.
constexpr std::string_view kLabel = "local create";

// Fits the generator to the three arguments of LocalCreateSteps::generate, filling its optional
// ones with none and using a default Forge installer host.
Task<Result<GeneratedInstance, GenerateError>> generate_production(GenerateSpec spec,
                                                                   GenerateLocation location,
                                                                   fs::path game_dir) {
  // Built outside the co_await: g++ 12 destroys a defaulted argument that
  // holds lambdas twice when the call stands in a co_await expression.
  auto generating = generate_instance(std::move(spec), std::nullopt, std::move(location),
                                      std::move(game_dir), std::nullopt, ForgeInstallerHost{});
  co_return co_await std::move(generating);
}

}  // namespace

// Every field has to be set: calling an empty std::function throws std::bad_function_call.
LocalCreateSteps LocalCreateSteps::production() {
  LocalCreateSteps steps;
  steps.generate = generate_production;
  steps.install_files = install_instance_files;
  steps.java = ensure_java_step;
  return steps;
}

GenerateSpec local_generate_spec(const LocalCreateJob& job) {
  GenerateSpec spec;
  spec.id = job.instance_id;
  // The trimmed text is copied into the spec, so " 1.20.1 " becomes "1.20.1".
  spec.minecraft_version = std::string(trim_white_space(job.game_version));
  spec.loader = job.loader;
  spec.loader_version = normalized_loader_version(job.loader_version);
  spec.http_client = job.client;
  spec.endpoints = job.endpoints;
  return spec;
}

Task<Result<void, GeneralError>> local_create_step(
    std::vector<FileCheckTask> check_tasks, std::vector<CopyTask> copy_tasks, TaskReporter tasks,
    std::string instance_id, fs::path data_dir, const InstanceMetadata& metadata,
    GenerateLocation paths, HttpClient client, EventSender ui_events,
    InstallFilesFlow install_files) {
  TaskHandle checking =
      tasks.start_task(TaskKind::CheckingInstallFiles, false,
                       pick_text("Проверка файлов установки", "Checking install files"));
  log_info(kLocalLogTarget, "local create for instance '{}': {} check task(s)", instance_id,
           check_tasks.size());
  log_check_tasks(kLabel, instance_id, check_tasks);
  // Taken before the move below empties the list; the log line after the check still needs it.
  const size_t checked = check_tasks.size();
  auto downloads = co_await check_local_files(std::move(check_tasks), checking);
  // Returning before finish() leaves the task open in the list, at the stage that failed.
  if (!downloads) co_return Err(general_error_from(downloads.error()));
  log_download_tasks(kLabel, instance_id, checked, *downloads);
  checking.finish();

  if (!downloads->empty()) {
    // Progress runs in bytes only if every size is known: sizes of 100 and 200 allow it, but one
    // file without a size rules it out. It must be worked out before the list is moved into the
    // download.
    const bool byte_progress =
        std::all_of(downloads->begin(), downloads->end(),
                    [](const DownloadTask& task) { return task.size.has_value(); });
    TaskHandle downloading =
        tasks.start_task(TaskKind::DownloadingInstallFiles, byte_progress,
                         pick_text("Загрузка файлов установки", "Downloading install files"));
    const fs::path temp_dir = data_dir / ".tmp";
    auto fetched = co_await adaptive_download(std::move(*downloads), downloading, temp_dir);
    if (!fetched) co_return Err(general_error_from(fetched.error()));
    downloading.finish();
  }

  if (!copy_tasks.empty()) {
    log_copy_tasks(kLabel, instance_id, copy_tasks);
    TaskHandle copying = tasks.start_task(TaskKind::CopyingFiles, false,
                                          pick_text("Копирование файлов", "Copying files"));
    // The total has to be set before the list is moved into copy_files.
    copying.set_total(copy_tasks.size());
    auto copied = co_await copy_files(std::move(copy_tasks), copying);
    if (!copied) co_return Err(general_error_from(copied.error()));
  }

  const fs::path instance = resolve_rel(paths.data_dir, paths.instance_path);
  // Has to come before the install flow, which may expect meta.json on disk.
  auto written = co_await write_instance_metadata(instance, metadata);
  if (!written) co_return Err(general_error_from(written.error()));

  InstallFilesRequest request;
  request.root = paths.data_dir;
  request.instance_path = paths.instance_path;
  co_return co_await install_files(client, metadata, request, tasks, ui_events);
}

Task<Result<InstallOutcome, GeneralError>> create_local_instance(LocalCreateJob job,
                                                                 LocalCreateSteps steps) {
  // For the id "pack" the instance path is "instances/pack", relative to the data directory.
  const GenerateLocation paths{job.data_dir, join_rel("instances", job.instance_id)};
  const fs::path dir = resolve_rel(paths.data_dir, paths.instance_path);
  // A retry finds the directory from the first run.
  auto made = co_await create_dir_all(dir);
  if (!made) {
    co_return Err(general_error_msg("failed to create instance directory {}: {}", path_display(dir),
                                    made.error().display()));
  }

  TaskHandle generating = job.tasks.start_task(
      TaskKind::GeneratingMetadata, false,
      pick_text("Генерация метаданных инстанса", "Generating instance metadata"));
  // `paths` is copied because the file step needs it again; the data directory doubles as the game
  // directory.
  auto generated = co_await steps.generate(local_generate_spec(job), paths, job.data_dir);
  // The task stays unfinished: the list shows where the creation stopped.
  if (!generated) co_return Err(general_error_from(generated.error()));
  generating.finish();
  log_info(kLocalLogTarget, "Starting local create for instance '{}' (handle {})", job.instance_id,
           job.handle);

  // Only the metadata is kept beyond this point; meta.json is its one copy
  // once the file step has written it.
  const InstanceMetadata metadata = std::move(generated->metadata);
  // The lists are moved out of the generator's result, but `metadata` is passed by reference and
  // must stay in this frame until both steps are done.
  auto files =
      local_create_step(std::move(generated->download_tasks), std::move(generated->copy_tasks),
                        job.tasks, job.instance_id, job.data_dir, metadata, paths, job.client,
                        job.ui_events, steps.install_files);
  // No saved Java path is passed, since the instance is only now being created.
  auto java =
      steps.java(job.client, metadata, job.data_dir, job.tasks, std::nullopt, job.java_places);
  auto found = co_await install_files_with_java(std::move(files), std::move(java));
  if (!found) co_return Err(std::move(found.error()));

  // Sent only once both steps have succeeded, and before `found` is moved into the outcome.
  send_java_resolved_event(job.handle, found->path, job.job_events);
  LocalInstance created;
  created.handle = InstanceHandle(job.handle);
  created.id = job.instance_id;
  created.state = LocalInstanceState::Installed;
  co_return InstallOutcome{std::move(created), std::move(*found)};
}

}  // namespace korvel
