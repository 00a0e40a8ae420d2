#include "backend/install/install_files.hpp"

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "backend/install/config_edit.hpp"
#include "backend/install/optional_mod_link.hpp"
#include "backend/notices.hpp"
#include "instance/content_sync.hpp"
#include "instance/instance_libraries.hpp"
#include "instance/instance_sync.hpp"
#include "instance/library_paths.hpp"
#include "instance/mod_sync.hpp"
#include "utils/adaptive_download.hpp"
#include "utils/debug_format.hpp"
#include "utils/file_check.hpp"
#include "utils/files.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"
#include "utils/read_file.hpp"
#include "utils/ui_language.hpp"
#include "utils/zip.hpp"

namespace korvel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = kInstallLogTarget;
constexpr std::string_view kDownloadCompleteMarker = ".download_complete";
constexpr std::string_view kNativesMarker = ".extracted";

using Outcome = Result<void, GeneralError>;

std::string_view mode_text(const InstallFilesRequest& request) {
  if (request.launch) return "launch";
  return request.force ? "force sync" : "sync";
}

std::string instance_name(const InstallFilesRequest& request) {
  fs::path name = resolve_rel(request.root, request.instance_path).filename();
  if (name.empty() || name == "." || name == "..") return "unknown";
  return path_display(name);
}

TaskHandle start_preparing(const TaskReporter& tasks) {
  return tasks.start_task(TaskKind::CheckingInstallFiles, false,
                          pick_text("Подготовка к установке", "Preparing to install"));
}

void log_plan(const SyncPlan& plan, std::string_view mode, std::string_view name) {
  if (!plan.warnings.empty()) {
    log_info(kLogTarget, "{} for instance '{}': {} mod sync warning(s)", mode, name,
             plan.warnings.size());
  }
  log_info(kLogTarget,
           "{} for instance '{}': {} check, {} delete, {} config, {} optional-mod task(s)", mode,
           name, plan.check.size(), plan.delete_.size(), plan.config.size(),
           plan.optional_links.size());
  log_check_tasks(mode, name, plan.check);
}

// Told before anything is deleted, so the user learns of every change even
// when a later stage fails.
void announce_warnings(const std::vector<ModSyncWarning>& warnings, const EventSender& ui_events) {
  for (const auto& warning : warnings) {
    std::string path = path_display(warning.path);
    if (warning.kind == ModSyncWarningKind::Restored) {
      log_warn(kLogTarget, "Restored mod {} to {}", warning.mod_id, path);
      send_notice(
          ui_events, NotificationSeverity::Warning,
          tr_format("Восстановлен мод {} ({})", "Restored mod {} ({})", warning.mod_id, path));
    } else {
      log_warn(kLogTarget, "Removed mod {} at {}", warning.mod_id, path);
      send_notice(ui_events, NotificationSeverity::Warning,
                  tr_format("Удалён мод {} ({})", "Removed mod {} ({})", warning.mod_id, path));
    }
  }
}

// An empty ".download_complete" in every existing directory that a
// directory rule names, so that the game's own tools can tell a finished
// download from an interrupted one. A rule path that the safe join refuses
// (once its empty parts are dropped, as the sync drops them) names no place
// inside the game directory and gets no marker.
Task<Result<void, InstanceMetadataError>> write_directory_markers(
    const std::vector<ContentRule>& rules, const fs::path& game_dir) {
  for (const auto& rule : rules) {
    if (!std::holds_alternative<DirectoryRule>(rule.kind)) continue;
    auto dir = safe_join(game_dir, content_rule_path(rule));
    if (!dir) continue;
    std::error_code ec;
    if (!fs::is_directory(*dir, ec)) continue;
    // Also clears what a run killed mid-write left beside the marker.
    co_await sweep_stale_siblings(*dir / kDownloadCompleteMarker);
    auto written = co_await write_atomic(*dir / kDownloadCompleteMarker, std::string());
    if (!written) co_return Err(InstanceMetadataError(std::move(written.error())));
  }
  co_return Result<void, InstanceMetadataError>{};
}

// The files of an old asset index that the check found missing or wrong,
// each with the object it is made from. They come from the store, not the
// network.
struct AssetPlacement {
  fs::path object;
  fs::path target;
};

// Takes the asset files laid out by name out of the download list. Their
// objects are downloaded in this run when the check found them wrong;
// any other object is checked against its hash first (by size alone it
// passed), and one that fails is downloaded again, so that no wrong object
// is laid out under a name.
Task<Result<std::vector<AssetPlacement>, DownloadCheckError>> take_asset_placements(
    const std::vector<AssetLink>& links, std::vector<DownloadTask>& downloads) {
  std::vector<AssetPlacement> placements;
  if (links.empty() || downloads.empty()) co_return placements;
  std::unordered_map<PathKey, const AssetLink*, PathKeyHash> by_target;
  by_target.reserve(links.size());
  for (const auto& link : links) by_target.try_emplace(PathKey(link.target), &link);

  std::vector<DownloadTask> rest;
  std::vector<DownloadTask> by_name;
  for (auto& task : downloads) {
    if (by_target.contains(PathKey(task.path))) {
      by_name.push_back(std::move(task));
    } else {
      rest.push_back(std::move(task));
    }
  }
  if (by_name.empty()) {
    downloads = std::move(rest);
    co_return placements;
  }
  PathKeySet fetched;
  for (const auto& task : rest) fetched.insert(PathKey(task.path));
  PathKeySet verifying;
  std::vector<FileCheckTask> objects;
  placements.reserve(by_name.size());
  for (auto& task : by_name) {
    const AssetLink& link = *by_target.at(PathKey(task.path));
    placements.push_back(AssetPlacement{link.object, std::move(task.path)});
    PathKey key(link.object);
    if (fetched.contains(key) || !verifying.insert(std::move(key)).second) continue;
    objects.push_back(FileCheckTask{task.size, std::move(task.url), link.object, task.sha1});
  }
  // Named first: g++ 12 destroys a temporary argument of a coroutine call
  // twice. The check entry has finished; this one shows no progress.
  TaskHandle quiet;
  auto wrong = co_await check_local_files(std::move(objects), quiet);
  if (!wrong) co_return Err(std::move(wrong.error()));
  for (auto& task : *wrong) rest.push_back(std::move(task));
  downloads = std::move(rest);
  co_return placements;
}

// Makes each file from its object: whatever holds the name goes first, so
// that a copy never writes through an old link into the object itself. A
// refused link (another file system, or one without links) makes a copy.
Task<Outcome> place_asset_files(std::vector<AssetPlacement> placements, std::string_view mode,
                                std::string_view name) {
  if (placements.empty()) co_return Outcome{};
  auto copied = co_await run_blocking([&]() -> Result<size_t, IoError> {
    size_t copies = 0;
    for (const auto& p : placements) {
      if (auto made = create_parent_dirs_now(p.target); !made) return Err(std::move(made.error()));
      std::error_code ec;
      fs::remove(p.target, ec);
      if (ec) return Err(IoError(ec));
      fs::create_hard_link(p.object, p.target, ec);
      if (!ec) continue;
      if (copies++ == 0) {
        log_warn(kLogTarget, "Cannot hard-link {} to {}, copying asset files instead: {}",
                 path_display(p.object), path_display(p.target), IoError(ec).display());
      }
      fs::copy_file(p.object, p.target, fs::copy_options::overwrite_existing, ec);
      if (ec) return Err(IoError(ec));
    }
    return copies;
  });
  if (!copied) co_return Err(general_error_from(copied.error()));
  log_info(kLogTarget, "{} for instance '{}': laid out {} asset file(s) by name, {} copied", mode,
           name, placements.size(), *copied);
  co_return Outcome{};
}

// True when `dir` is a directory (not a link) whose one entry is the
// regular file `name` (not a link).
bool holds_only(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return false;
  size_t entries = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (++entries > 1 || it->path().filename() != name) return false;
    if (!fs::is_regular_file(it->symlink_status(ec))) return false;
  }
  return !ec && entries == 1;
}

// The native jars of the version chain for the request's platform, below
// the data directory, in library order.
Result<std::vector<fs::path>, InstanceMetadataError> native_jars(
    const InstanceMetadata& metadata, const InstallFilesRequest& request) {
  std::vector<fs::path> jars;
  for (const auto& library : applicable_libraries(metadata, request.platform)) {
    auto jar = library_native_jar(library, request.platform, request.root);
    if (!jar) return Err(InstanceMetadataError(std::move(jar.error())));
    if (*jar) jars.push_back(std::move((*jar)->path));
  }
  return jars;
}

Task<Outcome> extract_natives(const InstanceMetadata& metadata, const InstallFilesRequest& request,
                              const TaskReporter& tasks, const PathKeySet& downloaded) {
  auto jars = native_jars(metadata, request);
  if (!jars) co_return Err(general_error_from(jars.error()));
  if (metadata.versions.empty()) {
    co_return Err(
        general_error_from(InstanceMetadataError(InstanceMetadataError::MissingVersionMetadata{})));
  }
  // Instances of one version share its directory, keyed by the first id.
  // The directory is removed whole before extracting, so an id must not
  // name its parent.
  const std::string& id = metadata.versions.front().id;
  if (!is_safe_segment(id)) {
    co_return Err(
        general_error_from(InstanceMetadataError(InstanceMetadataError::NativesDirName{id})));
  }
  const fs::path dir = resolve_rel(request.root, natives_dir(id));
  const fs::path marker = dir / kNativesMarker;
  std::string marker_text = natives_marker_text(*jars);

  bool jar_downloaded =
      !downloaded.empty() && std::any_of(jars->begin(), jars->end(), [&](const fs::path& jar) {
        return downloaded.contains(PathKey(jar));
      });
  auto stored = co_await read_file_to_string(marker);
  bool stale = !stored || *stored != marker_text;
  if (!request.force && !stale && !jar_downloaded) {
    log_debug(kLogTarget, "Skipping natives extraction for {}: up to date", path_display(dir));
    co_return Outcome{};
  }

  TaskHandle entry =
      tasks.start_task(TaskKind::ExtractingNatives, false,
                       pick_text("Распаковка нативных библиотек", "Extracting native libraries"));
  entry.set_total(jars->size());
  if (!stale && !jar_downloaded && jars->empty()) {
    // Forced with no jars: extracting makes an empty directory with an empty
    // marker. One that is already exactly that stays as it is, so a verify
    // that finds every file good writes nothing (the marker's rewrite waited
    // for two flushes to disk).
    bool made = co_await run_blocking([&] { return holds_only(dir, kNativesMarker); });
    if (made) {
      entry.finish();
      co_return Outcome{};
    }
  }
  // The old marker goes with the directory, so an extraction cut short is
  // redone in full by the next run.
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    auto removed = co_await remove_path(dir);
    if (!removed) co_return Err(general_error_from(removed.error()));
  }
  auto made = co_await create_dir_all(dir);
  if (!made) co_return Err(general_error_from(made.error()));
  for (const auto& jar : *jars) {
    auto extracted = co_await extract_zip(jar, dir, true);
    if (!extracted) co_return Err(general_error_from(extracted.error()));
    entry.add_progress(1);
  }
  auto written = co_await write_atomic(marker, std::move(marker_text));
  if (!written) co_return Err(general_error_from(written.error()));
  entry.finish();
  co_return Outcome{};
}

}  // namespace

std::string natives_marker_text(const std::vector<fs::path>& jars) {
  std::vector<std::string> texts;
  texts.reserve(jars.size());
  for (const auto& jar : jars) texts.push_back(path_display(jar));
  std::sort(texts.begin(), texts.end());
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += '\n';
    out += texts[i];
  }
  return out;
}

Task<Outcome> install_instance_files(const HttpClient& client, const InstanceMetadata& metadata,
                                     const InstallFilesRequest& request, const TaskReporter& tasks,
                                     const EventSender& ui_events) {
  TaskHandle preparing = start_preparing(tasks);
  auto plan = co_await plan_instance_sync(metadata, client, request);
  if (!plan) co_return Err(general_error_from(plan.error()));
  co_return co_await install_planned_files(std::move(*plan), metadata, request, tasks, ui_events,
                                           std::move(preparing));
}

Task<Outcome> install_planned_files(SyncPlan plan, const InstanceMetadata& metadata,
                                    const InstallFilesRequest& request, const TaskReporter& tasks,
                                    const EventSender& ui_events,
                                    std::optional<TaskHandle> preparing) {
  const std::string mode(mode_text(request));
  const std::string name = instance_name(request);
  const TaskHandle checking = preparing ? std::move(*preparing) : start_preparing(tasks);

  log_plan(plan, mode, name);
  announce_warnings(plan.warnings, ui_events);

  for (const auto& path : plan.delete_) {
    auto removed = co_await remove_path(path);
    if (!removed) co_return Err(general_error_from(removed.error()));
  }

  const size_t checked = plan.check.size();
  checking.set_label_str(tr("Проверка файлов установки", "Checking install files"));
  auto downloads = co_await check_local_files(std::move(plan.check), checking);
  if (!downloads) co_return Err(general_error_from(downloads.error()));
  auto placements = co_await take_asset_placements(plan.asset_links, *downloads);
  if (!placements) co_return Err(general_error_from(placements.error()));
  log_download_tasks(mode, name, checked, *downloads);
  checking.finish();

  PathKeySet downloaded;
  downloaded.reserve(downloads->size());
  for (const auto& task : *downloads) downloaded.insert(PathKey(task.path));

  if (!downloads->empty()) {
    bool byte_progress =
        std::all_of(downloads->begin(), downloads->end(),
                    [](const DownloadTask& task) { return task.size.has_value(); });
    TaskHandle downloading =
        tasks.start_task(TaskKind::DownloadingInstallFiles, byte_progress,
                         pick_text("Загрузка файлов установки", "Downloading install files"));
    auto fetched = co_await adaptive_download(std::move(*downloads), downloading,
                                              request.root / ".tmp", request.downloads);
    if (!fetched) co_return Err(general_error_from(fetched.error()));
    downloading.finish();
  }

  auto placed = co_await place_asset_files(std::move(*placements), mode, name);
  if (!placed) co_return placed;

  for (auto& link : plan.optional_links) {
    auto linked = co_await link_optional_mod(std::move(link.source), std::move(link.target));
    if (!linked) co_return Err(general_error_from(linked.error()));
  }

  for (auto& task : plan.config) {
    auto edited = co_await run_config_task(std::move(task));
    if (!edited) co_return Err(general_error_from(edited.error()));
  }

  auto marked = co_await write_directory_markers(metadata.content_rules, sync_game_dir(request));
  if (!marked) co_return Err(general_error_from(marked.error()));

  co_return co_await extract_natives(metadata, request, tasks, downloaded);
}

}  // namespace korvel
