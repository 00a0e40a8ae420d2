#include "backend/install/java_step.hpp"

#include <chrono>
#include <map>
#include <mutex>

#include "instance/launch_arguments.hpp"
#include "utils/logging.hpp"
#include "utils/platform/file.hpp"
#include "utils/ui_language.hpp"
#include "utils/utf8.hpp"

namespace korvel {
namespace {

constexpr std::string_view kLogTarget = "launcher_backend::install";

LaunchPreparation preparation_of(JavaInstallation java) {
  return LaunchPreparation{std::move(java.version), std::move(java.path)};
}

// What saved runtimes reported, by the file each path resolves to, so that
// a launch right after an install or another launch does not run the same
// runtime once more (a "-version" run costs as much as a game's first
// tens of milliseconds). File times are coarse: a file changed in the last
// seconds may change again without a new identity, so its report is not
// kept.
constexpr auto kSettledAge = std::chrono::seconds(2);

struct ProbeMemo {
  std::mutex mutex;
  std::map<std::filesystem::path, std::pair<platform::FileIdentity, JavaProbe>> entries;
};

ProbeMemo& probe_memo() {
  static ProbeMemo memo;
  return memo;
}

bool settled(const platform::FileIdentity& id) {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const int64_t age = std::chrono::nanoseconds(kSettledAge).count();
  return id.modified_ns < now - age && id.changed_ns < now - age;
}

Task<JavaProbe> probe_remembered(const std::filesystem::path& java) {
  auto before = platform::path_identity(java);
  if (before) {
    std::lock_guard lock(probe_memo().mutex);
    auto it = probe_memo().entries.find(java);
    if (it != probe_memo().entries.end() && it->second.first == *before)
      co_return it->second.second;
  }
  JavaProbe probe = co_await probe_java_executable(java);
  auto after = platform::path_identity(java);
  if (before && after && *before == *after && settled(*after) && probe.version && probe.is_x86_64) {
    std::lock_guard lock(probe_memo().mutex);
    probe_memo().entries[java] = {*after, probe};
  }
  co_return probe;
}

// One "-version" run decides whether the saved path fits and gives what it
// reports; the same file unchanged since is not run again.
Task<std::optional<JavaInstallation>> probe_saved_java(const std::string& saved,
                                                       const std::string& required,
                                                       const platform::EnvLookup& env) {
  auto resolved = find_in_path(saved, env);
  if (!resolved) co_return std::nullopt;
  auto probe = co_await probe_remembered(*resolved);
  if (!probe.version || !probe.is_x86_64 || !java_version_matches(*probe.version, required)) {
    co_return std::nullopt;
  }
  co_return JavaInstallation{std::move(*probe.version), std::move(*resolved)};
}

}  // namespace

Task<Result<LaunchPreparation, GeneralError>> ensure_java_step(
    HttpClient client, const InstanceMetadata& metadata, std::filesystem::path data_dir,
    TaskReporter tasks, std::optional<std::string> saved_java_path, JavaStepPlaces places) {
  std::string required = java_major_version_text(metadata.versions);
  TaskHandle task = tasks.start_task(TaskKind::CheckingJava, true,
                                     std::string(tr("Проверка Java", "Checking Java")));
  auto found_without_install = [&task](JavaInstallation java) {
    task.set_label_str(tr("Java уже установлена", "Java is already installed"));
    task.finish();
    return preparation_of(std::move(java));
  };

  if (saved_java_path && !saved_java_path->empty()) {
    if (auto saved = co_await probe_saved_java(*saved_java_path, required, places.search.env)) {
      co_return found_without_install(std::move(*saved));
    }
    log_warn(kLogTarget, "Stored Java path {} is invalid for Java {}; searching for a replacement",
             *saved_java_path, required);
  }

  auto held = co_await lock_java_version(data_dir, required);
  if (auto found = co_await find_installed_java(required, data_dir, places.search)) {
    co_return found_without_install(std::move(*found));
  }

  bool russian = ui_language() == UiLanguage::Russian;
  task.set_label(russian ? fmt::format("Установка Java {}", required)
                         : fmt::format("Installing Java {}", required));
  std::string unpack_label(tr("Распаковка Java", "Unpacking Java"));
  Result<JavaInstallation, JavaDownloadError> installed =
      Err(JavaDownloadError(JavaDownloadError::NoJavaVersionsAvailable{}));
  if (const JavaRuntime* listed =
          select_listed_java_runtime(metadata.java_runtimes, required, java_platform_tags())) {
    // Named first: g++ 12 destroys a braced temporary argument of a
    // coroutine call twice.
    ListedJavaArchive archive{listed->name, listed->archive_type, listed->url};
    installed = co_await download_listed_java_runtime(held, client, std::move(archive), required,
                                                      data_dir, task, unpack_label);
  } else {
    installed = co_await download_vendor_java_runtime(held, client, places.vendor_base_url,
                                                      required, data_dir, task, unpack_label);
  }
  if (!installed) co_return Err(general_error_from(installed.error()));
  task.finish();

  auto again = co_await find_installed_java(required, data_dir, places.search);
  if (!again) co_return Err(general_error_msg("Java {} is still missing after download", required));
  co_return preparation_of(std::move(*again));
}

void send_java_resolved_event(std::string instance_key, const std::filesystem::path& java,
                              const JobSender& jobs) {
  jobs.send(job_event::JavaResolved{std::move(instance_key), utf8_lossy(java.string())});
}

}  // namespace korvel
