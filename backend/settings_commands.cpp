/*
 * Carries out the commands that change launcher-wide and per-instance settings. The memory, JVM,
 * GC and GLFW commands pass a small change to per_instance_update, which applies it through
 * update_instance_settings and reports a failure in the log and as a notice. The Java path command
 * does these steps itself because it first has to check the executable. A successful change ends
 * with a publication of the backend state, so the UI sees the new value. Java path and GLFW
 * changes are refused while a local install of the same instance runs.
 */
#include "backend/inline_commands.hpp"
#include "backend/local_scan.hpp"
#include "backend/notices.hpp"
#include "backend/publish.hpp"
#include "utils/instance_id.hpp"
#include "utils/java.hpp"
#include "utils/logging.hpp"
#include "utils/text.hpp"
#include "utils/ui_language.hpp"
#include "utils/url.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher_backend";
using Sev = NotificationSeverity;

// What differs between the commands that share per_instance_update. The log format takes two
// arguments, the handle and then the error, while both notice formats take the error's display
// text alone. They are parsed at run time, so a wrong placeholder shows up as an exception on the
// failure path and not at compile time.
struct InstanceUpdateTexts {
  std::string_view log;  // "{}" the handle, "{:#}" the error
  std::string_view ru;
  std::string_view en;
  // When true, a failed save still publishes the state after the notice. When false, the notice is
  // all that the UI gets.
  bool publish_on_failure;
};

// The change may capture the caller's locals and command by reference: each caller awaits this
// task to its end, so they outlive the call. Starting it without awaiting would break that.
template <class F>
Task<void> per_instance_update(LoopContext& ctx, const std::string& handle,
                               const InstanceUpdateTexts& texts, F change) {
  auto done = co_await update_instance_settings(ctx.state, handle, std::move(change));
  if (!done) {
    // The handle goes to the log only with URL passwords redacted. The log gets the error in its
    // "{:#}" form, the notice its display text.
    log_record(LogLevel::Error, kTarget,
               fmt::format(fmt::runtime(texts.log), redact_url_passwords(handle), done.error()));
    bool russian = ui_language() == UiLanguage::Russian;
    send_notice(ctx.events, Sev::Error,
                fmt::format(fmt::runtime(russian ? texts.ru : texts.en), done.error().display()));
    if (texts.publish_on_failure) publish_backend_state(ctx.state, ctx.events);
    co_return;
  }
  publish_backend_state(ctx.state, ctx.events);
}

const InstanceUpdateTexts kMemoryTexts{"Failed to save memory override for instance {}: {:#}",
                                       "Не удалось сохранить переопределение памяти: {}",
                                       "Failed to save memory override: {}", true};
const InstanceUpdateTexts kJvmTexts{"Failed to save JVM options for instance {}: {:#}",
                                    "Не удалось сохранить опции JVM: {}",
                                    "Failed to save JVM options: {}", true};
// Shares its notice texts with the JVM options, so only the log record tells which of the two
// saves failed.
const InstanceUpdateTexts kGcTexts{"Failed to save GC options for instance {}: {:#}",
                                   "Не удалось сохранить опции JVM: {}",
                                   "Failed to save JVM options: {}", true};
const InstanceUpdateTexts kJavaTexts{"Failed to save Java path for instance {}: {:#}",
                                     "Не удалось сохранить путь к Java: {}",
                                     "Failed to save Java path: {}", false};
const InstanceUpdateTexts kGlfwTexts{"Failed to save native GLFW setting for instance {}: {:#}",
                                     "Не удалось сохранить настройку native GLFW: {}",
                                     "Failed to save native GLFW setting: {}", false};

}  // namespace

// Returns the result of the write unchanged. The cached settings are dropped after the write and
// not before it, since a scan running during the await could otherwise cache the old file again.
Task<Result<void, IoError>> save_instance_settings(const BackendState& state,
                                                   const std::string& instance_id,
                                                   InstanceUserSettings settings) {
  auto written =
      co_await write_instance_settings(instance_dir_of(state, instance_id), std::move(settings));
  // Also after a failure: the file may have been replaced all the same.
  if (state.scan_cache) state.scan_cache->forget_settings(instance_id);
  co_return written;
}

// The settings in memory change first and stay changed when the file cannot be written. A failed
// save therefore adds a log record and a notice but does not end the command: the state is
// published either way.
Task<void> save_settings(LoopContext& ctx, const backend_command::SaveSettings& cmd) {
  auto& settings = ctx.state.settings;
  settings.hide_window_after_launch = cmd.hide_window_after_launch;
  settings.hide_usernames_in_cards = cmd.hide_usernames_in_cards;
  // With no second choice given, "ru-RU" and "ru_RU" are stored as "ru", while "RU", "rus" and an
  // empty text become "en".
  settings.language = resolve_language_code(cmd.language, std::nullopt);
  // Switched before the save, so a notice about its failure already comes in the new language.
  set_ui_language(*settings.language);
  auto saved = co_await save_launcher_settings(ctx.state.data_dir, settings);
  if (!saved) {
    log_error(kTarget, "Failed to save launcher settings: {:#}", saved.error());
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось сохранить настройки лаунчера: {}",
                    "Failed to save launcher settings: {}", saved.error().display());
  }
  publish_backend_state(ctx.state, ctx.events);
}

// A command without a value removes the override.
Task<void> set_memory(LoopContext& ctx, const backend_command::SetMemory& cmd) {
  co_await per_instance_update(ctx, cmd.instance, kMemoryTexts,
                               [&](InstanceUserSettings& s) { s.xmx_mb = cmd.memory_mb; });
}

Task<void> set_jvm_options(LoopContext& ctx, const backend_command::SetJvmOptions& cmd) {
  // Stays empty, which clears the stored options, both when the command has none and when they are
  // blank. "  -Xss2m  " is stored as "-Xss2m", "   " as nothing.
  std::optional<std::string> opts;
  if (cmd.options) {
    auto trimmed = trim_white_space(*cmd.options);
    if (!trimmed.empty()) opts = std::string(trimmed);
  }
  co_await per_instance_update(ctx, cmd.instance, kJvmTexts,
                               [&](InstanceUserSettings& s) { s.jvm_opts = opts; });
}

Task<void> set_gc_preset(LoopContext& ctx, const backend_command::SetGcPreset& cmd) {
  co_await per_instance_update(ctx, cmd.instance, kGcTexts,
                               [&](InstanceUserSettings& s) { s.jvm_gc_opts = cmd.preset; });
}

// The path is taken only when it names a compatible Java executable.
Task<void> set_java_path(LoopContext& ctx, const backend_command::SetJavaPath& cmd) {
  // Tested first, so during an install even a request to clear the path gets the warning.
  if (is_local_install_running(ctx.state, cmd.instance)) {
    send_notice(ctx.events, Sev::Warning,
                "Путь к Java нельзя изменить, пока идёт локальная установка",
                "Java path cannot be changed while a local install is in progress");
    co_return;
  }
  // Clearing is not supported: the request leaves a log record but no notice, no write and no
  // publication.
  if (!cmd.path || cmd.path->empty()) {
    log_warn(kTarget, "Ignoring request to clear Java path for instance {}",
             redact_url_passwords(cmd.instance));
    co_return;
  }
  auto cards = build_instance_cards(ctx.state);
  // Stays empty when no card has this key. The command then ends with a log record only, as there
  // is no version to validate against.
  std::optional<std::string> wanted;
  for (const auto& c : *cards) {
    if (c.key == cmd.instance) {
      wanted = c.java_version;
      break;
    }
  }
  if (!wanted) {
    log_error(kTarget, "Missing required Java version for instance {}",
              redact_url_passwords(cmd.instance));
    co_return;
  }
  // Stays false both when the lookup finds no file and when validation turns the file down, so the
  // user gets the same notice for either.
  bool accepted = false;
  if (auto found = find_in_path(*cmd.path)) {
    accepted = co_await validate_java_executable(*found, *wanted);
  }
  if (!accepted) {
    send_notice(ctx.events, Sev::Error,
                "Неверная установка Java: выбранный файл не является совместимым исполняемым "
                "файлом Java",
                "Invalid Java installation: the selected file is not a compatible Java executable");
    co_return;
  }
  // Validation ran on the path that the lookup returned, but the text stored is the one the
  // command gave. A failed save returns without publishing.
  auto done = co_await update_instance_settings(
      ctx.state, cmd.instance, [&](InstanceUserSettings& s) { s.java_path = *cmd.path; });
  if (!done) {
    log_record(LogLevel::Error, kTarget,
               fmt::format(fmt::runtime(kJavaTexts.log), redact_url_passwords(cmd.instance),
                           done.error()));
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось сохранить путь к Java: {}",
                    "Failed to save Java path: {}", done.error().display());
    co_return;
  }
  log_info(kTarget, "Java path set for instance {}", redact_url_passwords(cmd.instance));
  publish_backend_state(ctx.state, ctx.events);
}

Task<void> set_native_glfw(LoopContext& ctx, const backend_command::SetNativeGlfw& cmd) {
  if (is_local_install_running(ctx.state, cmd.instance)) {
    send_notice(ctx.events, Sev::Warning,
                "Настройку native GLFW нельзя изменить, пока идёт локальная установка",
                "The native GLFW setting cannot be changed while a local install is in progress");
    co_return;
  }
  // Unlike the memory and JVM commands, a failure here publishes nothing, as kGlfwTexts says.
  co_await per_instance_update(ctx, cmd.instance, kGlfwTexts, [&](InstanceUserSettings& s) {
    s.use_native_glfw = cmd.use_native_glfw;
  });
}

}  // namespace korvel
