/*
 * Carries out UI commands and reacts to job reports for the command loop. dispatch_command picks a
 * branch by the command's variant type and either works on the shared BackendState here or passes
 * the request to CommandHandlers; dispatch_job_event does the same for what jobs send back. A
 * typical edit changes memory, awaits the write to disk, turns a failure into a log line and a
 * notice, and publishes the state so the UI can follow. Instances are named by handle throughout,
 * while their directories are found by id.
 */
#include "backend/inline_commands.hpp"

#include <set>
#include <unordered_set>

#include "auth/providers/offline.hpp"
#include "backend/notices.hpp"
#include "backend/publish.hpp"
#include "utils/files.hpp"
#include "utils/instance_id.hpp"
#include "utils/java.hpp"
#include "utils/logging.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher_backend";
using Sev = NotificationSeverity;

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// -- Per-instance settings -------------------------------------------------

// Finds the instance, reads its settings, applies `change` and writes them.
template <class F>
Task<Result<void, GeneralError>> update_instance_settings(BackendState& state,
                                                          const std::string& handle, F change) {
  // The lookup can also create the instance: a handle known only from a fetched catalog gets a
  // local PendingRemote record, so a setting can be saved before the instance is installed.
  auto entry = co_await find_instance_entry(state, handle);
  if (!entry) co_return Err(entry.error());
  auto dir = instance_dir_of(state, entry->id);
  auto settings = co_await read_instance_settings(dir);
  if (!settings) co_return Err(general_error_from(settings.error()));
  // The change is applied to the full set just read, so the other settings survive the write. A
  // failed read has already returned, so unreadable settings are not overwritten.
  change(*settings);
  auto written = co_await write_instance_settings(dir, std::move(*settings));
  if (!written) co_return Err(general_error_from(written.error()));
  co_return Result<void, GeneralError>{};
}

// Message formats for one kind of per-instance setting. They go through fmt::runtime, so
// placeholders are not checked at compile time, and one that does not fit its arguments throws
// when the error is reported. ru and en take a single argument, the error's display text.
struct InstanceUpdateTexts {
  std::string_view log;  // "{}" the handle, "{:#}" the error
  std::string_view ru;
  std::string_view en;
  // When true, the state is sent again even though the save failed. After a successful save it is
  // sent regardless of this flag.
  bool publish_on_failure;
};

template <class F>
Task<void> per_instance_update(LoopContext& ctx, const std::string& handle,
                               const InstanceUpdateTexts& texts, F change) {
  // Moving change is fine here: it is used once, and the whole update is awaited before anything
  // else runs in this function.
  auto done = co_await update_instance_settings(ctx.state, handle, std::move(change));
  if (!done) {
    log_record(LogLevel::Error, kTarget,
               fmt::format(fmt::runtime(texts.log), handle, done.error()));
    // The format is known only at run time, so the language is picked here and send_notice gets
    // the finished text.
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
// The user sees the same text as for kJvmTexts; only the log line tells the two settings apart.
const InstanceUpdateTexts kGcTexts{"Failed to save GC options for instance {}: {:#}",
                                   "Не удалось сохранить опции JVM: {}",
                                   "Failed to save JVM options: {}", true};
const InstanceUpdateTexts kJavaTexts{"Failed to save Java path for instance {}: {:#}",
                                     "Не удалось сохранить путь к Java: {}",
                                     "Failed to save Java path: {}", false};
const InstanceUpdateTexts kGlfwTexts{"Failed to save native GLFW setting for instance {}: {:#}",
                                     "Не удалось сохранить настройку native GLFW: {}",
                                     "Failed to save native GLFW setting: {}", false};

// Judged by the local_creates entry, not by running_ops. job_finished erases that entry when the
// install reports success.
bool is_local_install_running(const BackendState& state, const std::string& handle) {
  return state.local_creates.count(handle) > 0;
}

// Returns a copy of the kind, so the answer stays usable after the map changes. An empty result
// means that no operation is recorded for the handle.
std::optional<RunningOpKind> running_op_kind(const BackendState& state, const std::string& h) {
  auto it = state.running_ops.find(h);
  if (it == state.running_ops.end()) return std::nullopt;
  return it->second.kind;
}

// -- Settings commands -----------------------------------------------------

Task<void> save_settings(LoopContext& ctx, const backend_command::SaveSettings& cmd) {
  auto& settings = ctx.state.settings;
  settings.hide_window_after_launch = cmd.hide_window_after_launch;
  settings.hide_usernames_in_cards = cmd.hide_usernames_in_cards;
  // The resolved code is stored, not the raw request. The UI language switches before the save is
  // awaited, so the choice takes effect even when writing fails.
  settings.language = resolve_language_code(cmd.language, std::nullopt);
  set_ui_language(*settings.language);
  auto saved = co_await save_launcher_settings(ctx.state.data_dir, settings);
  // A failed save is not rolled back: the new values stay in memory and are published below along
  // with the error notice.
  if (!saved) {
    log_error(kTarget, "Failed to save launcher settings: {:#}", saved.error());
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось сохранить настройки лаунчера: {}",
                    "Failed to save launcher settings: {}", saved.error().display());
  }
  publish_backend_state(ctx.state, ctx.events);
}

Task<void> set_java_path(LoopContext& ctx, CommandHandlers&,
                         const backend_command::SetJavaPath& cmd) {
  if (is_local_install_running(ctx.state, cmd.instance)) {
    send_notice(ctx.events, Sev::Warning,
                "Путь к Java нельзя изменить, пока идёт локальная установка",
                "Java path cannot be changed while a local install is in progress");
    co_return;
  }
  // This command can set a path but not clear one: a missing or empty path is logged and dropped,
  // and the stored value stays.
  if (!cmd.path || cmd.path->empty()) {
    log_warn(kTarget, "Ignoring request to clear Java path for instance {}", cmd.instance);
    co_return;
  }
  auto cards = build_instance_cards(ctx.state);
  std::optional<std::string> wanted;
  for (const auto& c : *cards) {
    if (c.key == cmd.instance) {
      wanted = c.java_version;
      break;
    }
  }
  // The required version comes from the instance's card. Without it there is nothing to check the
  // chosen file against, so the request ends here with a log line and no notice.
  if (!wanted) {
    log_error(kTarget, "Missing required Java version for instance {}", cmd.instance);
    co_return;
  }
  bool accepted = false;
  // Acceptance needs all of these: the file is found, the probe reports a version, the build is
  // x86_64, and the version fits the wanted one. A build for another architecture is refused even
  // if its version matches.
  if (auto found = find_in_path(*cmd.path)) {
    auto probe = co_await validate_java_executable(*found);
    accepted = probe.version && probe.is_x86_64 && java_version_matches(*probe.version, *wanted);
  }
  if (!accepted) {
    send_notice(ctx.events, Sev::Error,
                "Неверная установка Java: выбранный файл не является совместимым исполняемым "
                "файлом Java",
                "Invalid Java installation: the selected file is not a compatible Java executable");
    co_return;
  }
  // Stores the path as the command gave it, not the one find_in_path returned. The lambda may hold
  // cmd by reference because the update is awaited within this call.
  auto done = co_await update_instance_settings(
      ctx.state, cmd.instance, [&](InstanceUserSettings& s) { s.java_path = *cmd.path; });
  if (!done) {
    log_record(LogLevel::Error, kTarget,
               fmt::format(fmt::runtime(kJavaTexts.log), cmd.instance, done.error()));
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось сохранить путь к Java: {}",
                    "Failed to save Java path: {}", done.error().display());
    co_return;
  }
  log_info(kTarget, "Java path set for instance {}", cmd.instance);
  publish_backend_state(ctx.state, ctx.events);
}

// -- Instance, backend and data commands ----------------------------------

Task<void> delete_instance(LoopContext& ctx, const std::string& handle) {
  auto& state = ctx.state;
  // An instance with a recorded operation is left alone, because the install or the game may be
  // using the directory. The two branches differ only in what they log.
  if (auto kind = running_op_kind(state, handle)) {
    if (*kind == RunningOpKind::Install) {
      log_warn(kTarget, "Ignoring delete for {}: install is in progress", handle);
    } else {
      log_warn(kTarget, "Ignoring delete for {}: instance is running or launching", handle);
    }
    co_return;
  }
  auto& list = state.storage.instances;
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const LocalInstance& i) { return i.handle.text() == handle; });
  // The UI asked about an instance that storage does not have, so the state is published to bring
  // its list up to date.
  if (it == list.end()) {
    send_notice(ctx.events, Sev::Warning, "Инстанс не установлен локально",
                "Instance is not installed locally");
    publish_backend_state(state, ctx.events);
    co_return;
  }
  // The path has to be built before the erase, which invalidates the iterator and the id it leads
  // to.
  auto dir = instance_dir_of(state, it->id);
  // The entry leaves the list before the removal is awaited, so a lookup made meanwhile cannot
  // find an instance whose files are going.
  list.erase(it);
  auto removed = co_await remove_path(dir);
  if (!removed) {
    InstanceStorageError err(InstanceStorageError::DeleteInstanceDir{dir, removed.error()});
    log_error(kTarget, "Failed to delete instance {}: {:#}", handle, general_error_from(err));
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось удалить инстанс: {}",
                    "Failed to delete instance: {}", err.display());
    publish_backend_state(state, ctx.events);
    co_return;
  }
  // A remote instance gets the same handle when it is installed again, since the handle is
  // computed from the catalog URL and entry id. Messages left here would then show up on the new
  // installation.
  state.install_errors.erase(handle);
  state.launch_messages.erase(handle);
  log_info(kTarget, "Instance deleted: {}", handle);
  publish_backend_state(state, ctx.events);
}

Task<void> add_backend(LoopContext& ctx, CommandHandlers& handlers, const Url& url) {
  auto& state = ctx.state;
  auto& urls = state.settings.backend_urls;
  // URLs are compared by their text. Adding a known one is not an error: nothing is saved or
  // fetched, and the UI just gets the current state.
  if (std::any_of(urls.begin(), urls.end(),
                  [&](const Url& u) { return u.as_str() == url.as_str(); })) {
    publish_backend_state(state, ctx.events);
    co_return;
  }
  urls.push_back(url);
  // The catalog gets an empty entry at once, so the state has a place for this URL before the
  // fetch delivers a manifest.
  state.catalogs[url.as_str()] = CatalogState{};
  auto saved = co_await save_launcher_settings(state.data_dir, state.settings);
  if (!saved) {
    log_error(kTarget, "Failed to add backend URL {}: {:#}", url.as_str(), saved.error());
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось добавить URL бэкенда: {}",
                    "Failed to add backend URL: {}", saved.error().display());
    co_return;
  }
  // The first publish shows the new backend before the refresh is requested; the second carries
  // whatever refresh_catalog changed in the state.
  publish_backend_state(state, ctx.events);
  handlers.refresh_catalog(ctx, url);
  publish_backend_state(state, ctx.events);
}

Task<void> remove_backend(LoopContext& ctx, const Url& url) {
  auto& state = ctx.state;
  auto& urls = state.settings.backend_urls;
  std::erase_if(urls, [&](const Url& u) { return u.as_str() == url.as_str(); });
  // An instance that came from this URL keeps the catalog and its cached manifest in place; then
  // only the URL in the settings goes. Instances without a source do not count.
  bool in_use = std::any_of(state.storage.instances.begin(), state.storage.instances.end(),
                            [&](const LocalInstance& i) {
                              return i.source && i.source->manifest_url.as_str() == url.as_str();
                            });
  if (!in_use) {
    state.catalogs.erase(url.as_str());
    auto removed = co_await remove_path(catalog_cache_path(state.data_dir, url));
    // A cache file that cannot be deleted is worth a warning only, and the URL is still removed
    // from the settings below.
    if (!removed) {
      log_warn(kTarget, "Failed to delete cached manifest for {}: {:#}", url.as_str(),
               general_error_from(removed.error()));
    }
  }
  auto saved = co_await save_launcher_settings(state.data_dir, state.settings);
  if (!saved) {
    log_error(kTarget, "Failed to remove backend URL {}: {:#}", url.as_str(), saved.error());
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось удалить URL бэкенда: {}",
                    "Failed to remove backend URL: {}", saved.error().display());
    co_return;
  }
  publish_backend_state(state, ctx.events);
}

// Deletes in listing order, but only in a directory that carries the
// launcher's marker, so an override pointing at a home or other populated
// directory is never wiped.
Task<Result<void, GeneralError>> delete_data_entries(std::filesystem::path data_dir) {
  // run_blocking takes the slow file work, and the coroutine waits for it. The lambda can refer to
  // data_dir because the parameter lives in the coroutine frame until then.
  co_return co_await run_blocking([&]() -> Result<void, GeneralError> {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(data_dir / "data_format", ec)) {
      return Err(general_error_msg("{} does not look like a launcher data directory",
                                   path_display(data_dir)));
    }
    std::filesystem::directory_iterator it(data_dir, ec);
    if (ec) return Err(general_error_from(IoError(ec)));
    // Collecting the paths before removing them keeps the listing apart from the deletion and lets
    // the marker be moved to the end.
    std::vector<std::filesystem::path> entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) return Err(general_error_from(IoError(ec)));
      // Skipped by exact name, so the launcher's log directory survives the wipe.
      if (it->path().filename() == "logs") continue;
      entries.push_back(it->path());
    }
    // The marker goes last, so an interrupted deletion can be run again.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const auto& p) { return p.filename() != "data_format"; });
    // A listing of a, data_format, b arrives here as a, b, data_format. If b cannot be deleted,
    // the function returns with the marker still there, and the next attempt passes the check at
    // the top.
    for (const auto& path : entries) {
      std::error_code e;
      // symlink_status does not follow links. A link to a directory therefore goes to the plain
      // remove, which deletes the link and leaves the directory behind it untouched.
      if (std::filesystem::is_directory(std::filesystem::symlink_status(path, e))) {
        std::filesystem::remove_all(path, e);
      } else {
        std::filesystem::remove(path, e);
      }
      // Both removal calls set e afresh, so it speaks for the removal alone. An entry that is
      // already gone counts as removed.
      if (e) {
        return Err(
            with_context(IoError(e), fmt::format("failed to delete {}", path_display(path))));
      }
    }
    return {};
  });
}

Task<void> delete_all_data(LoopContext& ctx, CommandHandlers& handlers) {
  auto& state = ctx.state;
  // Any recorded operation blocks the wipe, whether an install or a running game, since both work
  // with files under the data directory.
  if (!state.running_ops.empty()) {
    send_notice(ctx.events, Sev::Warning,
                "Остановите запущенные игры и установки перед удалением данных лаунчера.",
                "Stop running games and installs before deleting launcher data.");
    co_return;
  }
  // A pending sign-in is stopped before the files go, so it does not carry on and store an account
  // in a directory that is being deleted. The handles may be null, hence the checks.
  if (state.auth_cancel) state.auth_cancel->abort();
  if (state.auth_job) state.auth_job->abort();
  state.auth_cancel.reset();
  state.auth_job.reset();
  log_warn(kTarget, "Deleting all launcher data in {}", path_display(state.data_dir));
  auto deleted = co_await delete_data_entries(state.data_dir);
  if (deleted) {
    auto restarted = handlers.restart_launcher();
    if (restarted) co_return;
    // The restart error is put into the same result, so the reporting below serves both failures.
    deleted = Err(general_error_from(restarted.error()));
  }
  log_error(kTarget, "Failed to delete all launcher data: {:#}", deleted.error());
  send_notice_fmt(ctx.events, Sev::Error, "Не удалось удалить данные лаунчера: {}",
                  "Failed to delete launcher data: {}", deleted.error().display());
}

// -- Account commands ------------------------------------------------------

std::optional<AuthProviderConfig> provider_for_account(const BackendState& state,
                                                       const AccountRef& ref) {
  // An account is matched by provider id and username together. The result is empty both for an
  // unknown account and for one whose provider has no stored config. select_account treats that as
  // a mismatch with a required provider, while set_account_override lets it through.
  for (const auto& a : state.accounts.data.accounts) {
    if (a.provider_id == ref.provider_id && a.user_info.username == ref.name) {
      auto p = state.accounts.data.providers.find(a.provider_id);
      if (p != state.accounts.data.providers.end()) return p->second;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<AuthProviderConfig> provider_for_instance(const BackendState& state,
                                                        const std::string& handle) {
  // Keep the list alive for the loop: it is shared, not owned by the call.
  auto cards = build_instance_cards(state);
  for (const auto& c : *cards) {
    // An empty value here means that the instance requires no particular provider. Callers treat
    // it like a missing card and skip their check.
    if (c.key == handle) return c.required_provider;
  }
  return std::nullopt;
}

Task<void> add_offline_account(LoopContext& ctx, const std::string& nickname) {
  // Spaces around the nickname are dropped before the check: "  Alex " becomes "Alex", while a
  // name of spaces alone becomes empty and is refused.
  std::string name(trim_white_space(nickname));
  if (name.empty()) {
    send_notice(ctx.events, Sev::Warning, "Офлайн-ник не может быть пустым",
                "Offline nickname cannot be empty");
    co_return;
  }
  auto record = create_offline_account(name);
  auto added = co_await add_account(ctx.state.accounts, record.config, record.access_token,
                                    record.refresh_token, record.user_info);
  if (added) {
    log_info(kTarget, "Added offline account {}", name);
  } else {
    log_error(kTarget, "Failed to save offline account {}: {:#}", record.provider_id.to_string(),
              general_error_from(added.error()));
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось сохранить офлайн-аккаунт: {}",
                    "Failed to save offline account: {}", added.error().display());
  }
  publish_backend_state(ctx.state, ctx.events);
}

Task<void> remove_account(LoopContext& ctx, const AccountRef& ref) {
  auto& state = ctx.state;
  auto& accounts = state.accounts.data.accounts;
  // Both parts have to match, because one provider can have several accounts and the others must
  // stay.
  std::erase_if(accounts, [&](const StorageAccountEntry& a) {
    return a.provider_id == ref.provider_id && a.user_info.username == ref.name;
  });
  // Drops the providers that no account uses any more. It has to follow the erase above: with two
  // accounts under one provider, removing the first keeps the config and removing the second drops
  // it.
  std::erase_if(state.accounts.data.providers, [&](const auto& p) {
    return std::none_of(accounts.begin(), accounts.end(),
                        [&](const StorageAccountEntry& a) { return a.provider_id == p.first; });
  });
  auto id = ref.provider_id.to_string();
  // The account store is written before any instance is touched. If that fails, the function
  // returns and the instances keep their references.
  auto saved = co_await save_auth_storage(state.accounts);
  if (!saved) {
    log_error(kTarget, "Failed to remove account {}: {:#}", id, general_error_from(saved.error()));
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось удалить аккаунт: {}",
                    "Failed to remove account: {}", saved.error().display());
    publish_backend_state(state, ctx.events);
    co_return;
  }
  for (const auto& inst : state.storage.instances) {
    auto dir = instance_dir_of(state, inst.id);
    auto settings = co_await read_instance_settings(dir);
    if (!settings) {
      log_warn(kTarget, "Failed to clear instance account references for {}: {:#}", id,
               general_error_from(settings.error()));
      break;
    }
    // An instance can name the account as its selection, as its override, or as both. The flag
    // avoids rewriting the settings of instances that never mentioned it.
    bool changed = false;
    if (settings->selected_account == ref) {
      settings->selected_account.reset();
      changed = true;
    }
    if (settings->account_override == ref) {
      settings->account_override.reset();
      changed = true;
    }
    if (!changed) continue;
    auto written = co_await write_instance_settings(dir, std::move(*settings));
    if (!written) {
      log_warn(kTarget, "Failed to clear instance account references for {}: {:#}", id,
               general_error_from(written.error()));
      break;
    }
  }
  log_info(kTarget, "Account removed: {}", id);
  publish_backend_state(state, ctx.events);
}

Task<void> select_account(LoopContext& ctx, const backend_command::SelectAccount& cmd) {
  // Clearing the selection needs no check. Otherwise the account's provider must equal the one the
  // instance requires, if it requires one.
  if (cmd.account) {
    auto required = provider_for_instance(ctx.state, cmd.instance);
    if (required && provider_for_account(ctx.state, *cmd.account) != required) {
      send_notice(ctx.events, Sev::Warning,
                  "Выбранный аккаунт должен соответствовать провайдеру инстанса",
                  "Selected account must match the instance auth provider");
      co_return;
    }
  }
  auto done =
      co_await update_instance_settings(ctx.state, cmd.instance, [&](InstanceUserSettings& s) {
        s.selected_account = cmd.account;
        // Choosing an account also drops the override, so the new choice is not left beside an
        // older one. Clearing the selection leaves the override as it was.
        if (cmd.account) s.account_override.reset();
      });
  if (!done) {
    log_error(kTarget, "Failed to save selected account for instance {}: {:#}", cmd.instance,
              done.error());
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось сохранить выбранный аккаунт: {}",
                    "Failed to save selected account: {}", done.error().display());
  }
  publish_backend_state(ctx.state, ctx.events);
}

Task<void> set_account_override(LoopContext& ctx, const backend_command::SetAccountOverride& cmd) {
  if (cmd.account) {
    auto required = provider_for_instance(ctx.state, cmd.instance);
    // The reverse of the rule in select_account. If an instance requires provider A, an account
    // from A is refused here and belongs in the selection, while one from B is accepted here and
    // refused there. Without a required provider both commands accept either.
    if (required && provider_for_account(ctx.state, *cmd.account) == required) {
      send_notice(ctx.events, Sev::Warning,
                  "Используйте выбор аккаунта для провайдера, требуемого инстансом",
                  "Use Account selection for accounts from the required provider");
      co_return;
    }
  }
  auto done = co_await update_instance_settings(
      ctx.state, cmd.instance, [&](InstanceUserSettings& s) { s.account_override = cmd.account; });
  if (!done) {
    log_error(kTarget, "Failed to save account override for instance {}: {:#}", cmd.instance,
              done.error());
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось сохранить переопределение аккаунта: {}",
                    "Failed to save account override: {}", done.error().display());
  }
  publish_backend_state(ctx.state, ctx.events);
}

// -- Job event reactions ---------------------------------------------------

void publish(LoopContext& ctx) { publish_backend_state(ctx.state, ctx.events); }

void set_instance_tasks(LoopContext& ctx, job_event::InstanceTasks ev) {
  // A report can arrive after its operation has ended. Such a report is dropped, so no progress is
  // shown for an idle instance.
  auto it = ctx.state.running_ops.find(ev.key);
  if (it == ctx.state.running_ops.end()) return;
  // The list is copied into the state before it is moved into the event; in the other order the
  // state would receive a moved-from value. Only this small event goes out, not the whole state.
  it->second.tasks = ev.tasks;
  send_event(ctx.events, backend_event::InstanceTasks{std::move(ev.key), std::move(ev.tasks)});
}

void mark_game_running(LoopContext& ctx, const std::string& key) {
  // The existing entry is changed in place and its task list emptied, since the steps before the
  // start are over. The entry stays until report_game_exit erases it, and so keeps blocking
  // deletion.
  if (auto it = ctx.state.running_ops.find(key); it != ctx.state.running_ops.end()) {
    it->second.kind = RunningOpKind::GameRunning;
    it->second.tasks = share_list<TaskEntry>({});
  }
  publish(ctx);
}

void report_game_exit(LoopContext& ctx, job_event::GameExited ev) {
  auto& state = ctx.state;
  state.pending_auth_instance.reset();
  // Erased before the publish at the end, so the published state no longer shows the instance as
  // busy and it can be deleted again.
  state.running_ops.erase(ev.key);
  InstanceExitOutcome outcome;
  // A success or a termination clears the last launch message, while the other two kinds replace
  // it. An exit with code 1 stores "Minecraft exited with code 1" and also puts 1 in the outcome
  // for the event.
  switch (ev.exit.kind) {
    case GameExit::Kind::Success:
      state.launch_messages.erase(ev.key);
      outcome.kind = InstanceExitOutcome::Kind::Success;
      break;
    case GameExit::Kind::Terminated:
      state.launch_messages.erase(ev.key);
      outcome.kind = InstanceExitOutcome::Kind::Terminated;
      break;
    case GameExit::Kind::ExitCode: {
      bool ru = ui_language() == UiLanguage::Russian;
      state.launch_messages[ev.key] =
          ru ? fmt::format("Minecraft завершился с кодом {}", ev.exit.code)
             : fmt::format("Minecraft exited with code {}", ev.exit.code);
      outcome.kind = InstanceExitOutcome::Kind::ExitCode;
      outcome.code = ev.exit.code;
      break;
    }
    case GameExit::Kind::LaunchFailed: {
      bool ru = ui_language() == UiLanguage::Russian;
      state.launch_messages[ev.key] = ru ? fmt::format("Ошибка запуска: {}", ev.exit.message)
                                         : fmt::format("Launch failed: {}", ev.exit.message);
      outcome.kind = InstanceExitOutcome::Kind::FailedToLaunch;
      outcome.message = share_text(ev.exit.message);
      break;
    }
  }
  send_event(ctx.events, backend_event::InstanceExited{ev.key, outcome});
  publish(ctx);
}

// Lets go of the handles without calling abort, for a sign-in that has already ended.
// delete_all_data has to abort first because its job may still be running.
void detach_auth_job(BackendState& state) {
  state.auth_job.reset();
  state.auth_cancel.reset();
}

Task<void> job_finished(LoopContext& ctx, CommandHandlers& handlers, job_event::JobFinished ev) {
  auto& state = ctx.state;
  bool launch_after = false;
  // The wish to launch is used up by this report whatever the result, so it cannot carry over to a
  // later install. It counts only if it was set, the install was not part of a launch, and the job
  // delivered an outcome rather than an error.
  if (auto it = state.launch_after_install.find(ev.key); it != state.launch_after_install.end()) {
    launch_after =
        it->second && !ev.during_launch && std::holds_alternative<InstallOutcome>(ev.result);
    state.launch_after_install.erase(it);
  }
  // An install that ran as part of a launch leaves the operation in place, because the launch goes
  // on. The kind is checked so that an entry for something else is not erased.
  if (!ev.during_launch) {
    auto op = state.running_ops.find(ev.key);
    if (op != state.running_ops.end() && op->second.kind == RunningOpKind::Install) {
      state.running_ops.erase(op);
    }
  }
  std::optional<LaunchPreparation> preparation;
  if (auto* failure = std::get_if<SharedText>(&ev.result)) {
    log_error(kTarget, "Install task for instance {} failed: {}", ev.key, **failure);
    // The text is also kept in the state, so it outlasts the notice until a later install
    // succeeds. local_creates and create_requests are not touched on this path.
    state.install_errors[ev.key] = **failure;
    send_notice_fmt(ctx.events, Sev::Error, "Ошибка установки: {}", "Install failed: {}",
                    **failure);
  } else {
    auto& outcome = std::get<InstallOutcome>(ev.result);
    // Kept outside the branch because handle_launch receives it after the result has been stored
    // and published.
    preparation = outcome.launch;
    state.local_creates.erase(ev.key);
    state.create_requests.erase(ev.key);
    auto& list = state.storage.instances;
    auto same = std::find_if(list.begin(), list.end(), [&](const LocalInstance& i) {
      return i.handle == outcome.instance.handle;
    });
    Result<void, InstanceStorageError> saved;
    // A known handle means an existing record is being updated, for example one left as
    // PendingRemote. It goes to disk first, and memory follows only if that worked. An unknown
    // handle is added as a new instance.
    if (same != list.end()) {
      saved = co_await save_local_instance(state.data_dir, outcome.instance);
      if (saved) {
        // The list may have changed while the save was awaited: look again.
        auto again = std::find_if(list.begin(), list.end(), [&](const LocalInstance& i) {
          return i.handle == outcome.instance.handle;
        });
        // If the instance was deleted during the save, it is not put back into the list.
        if (again != list.end()) *again = outcome.instance;
      }
    } else {
      saved = co_await add_local_instance(state.storage, outcome.instance);
    }
    if (saved) {
      state.install_errors.erase(ev.key);
      if (!ev.during_launch) log_info(kTarget, "Instance install completed for {}", ev.key);
    } else {
      log_error(kTarget, "Failed to save installed instance {}: {:#}", ev.key,
                general_error_from(saved.error()));
      // A result that could not be stored is recorded as an install error, just like a failed job.
      state.install_errors[ev.key] = saved.error().display();
      send_notice_fmt(ctx.events, Sev::Error, "Не удалось сохранить установленный инстанс: {}",
                      "Failed to save installed instance: {}", saved.error().display());
    }
  }
  // The finished install is published before the launch is requested. The second publish then
  // shows what handle_launch changed.
  publish(ctx);
  if (launch_after) {
    // No account is named, so the choice is left to the handler; true marks the launch as
    // following an install.
    handlers.handle_launch(ctx, ev.key, std::nullopt, true, preparation);
    publish(ctx);
  }
}

Task<void> account_refreshed(LoopContext& ctx, job_event::AccountRefreshed ev) {
  const auto& a = ev.account.account;
  auto added = co_await add_account(ctx.state.accounts, ev.account.provider, a.access_token,
                                    a.refresh_token, a.user_info);
  // Failing to store the refreshed account is only a warning, and the state is published either
  // way.
  if (!added) {
    send_notice_fmt(ctx.events, Sev::Warning, "Не удалось сохранить обновлённый аккаунт: {}",
                    "Failed to save refreshed account: {}", added.error().display());
  }
  publish(ctx);
}

Task<void> auth_finished(LoopContext& ctx, job_event::AuthFinished ev) {
  // The handles are dropped before the save is awaited, so the ended sign-in is not taken for an
  // active one meanwhile. The prompt is cleared for success and failure alike.
  detach_auth_job(ctx.state);
  send_event(ctx.events, backend_event::AuthPromptCleared{});
  if (auto* failure = std::get_if<SharedText>(&ev.result)) {
    log_error(kTarget, "Authentication failed: {}", **failure);
    send_notice_fmt(ctx.events, Sev::Error, "Ошибка авторизации: {}", "Authentication failed: {}",
                    **failure);
  } else {
    auto& signed_in = std::get<SignedInAccount>(ev.result);
    const auto& a = signed_in.account;
    auto added = co_await add_account(ctx.state.accounts, signed_in.provider, a.access_token,
                                      a.refresh_token, a.user_info);
    if (added) {
      log_info(kTarget, "Added account {}", signed_in.account.user_info.username);
    } else {
      log_error(kTarget, "Failed to save authenticated account: {:#}",
                general_error_from(added.error()));
      send_notice_fmt(ctx.events, Sev::Error, "Не удалось сохранить аккаунт: {}",
                      "Failed to save account: {}", added.error().display());
    }
  }
  publish(ctx);
}

Task<void> java_resolved(LoopContext& ctx, job_event::JavaResolved ev) {
  // Without a path there is nothing to save, and the settings stay as they are. A failed save is
  // only logged.
  if (ev.path) {
    auto done = co_await update_instance_settings(
        ctx.state, ev.key, [&](InstanceUserSettings& s) { s.java_path = *ev.path; });
    if (done) {
      publish(ctx);
    } else {
      log_error(kTarget, "Failed to save Java path for instance {}: {:#}", ev.key, done.error());
    }
  }
  // Sent in every case, so the UI always learns that the search has ended. An empty text stands
  // for no path.
  send_event(ctx.events,
             backend_event::JavaResolved{ev.key, ev.path ? share_text(*ev.path) : SharedText{}});
}

}  // namespace

// Takes the storage id, not the handle. The two are separate, and find_instance_entry may give a
// record an id other than the catalog's.
std::filesystem::path instance_dir_of(const BackendState& state, const std::string& id) {
  return instance_dir(state.data_dir, id);
}

}  // namespace korvel

namespace korvel {

Task<void> reload_local_instances(LoopContext& ctx, CommandHandlers& handlers) {
  auto& state = ctx.state;
  auto loaded = co_await load_instance_storage(state.data_dir);
  // When loading fails, the list in memory is kept rather than emptied, and the catalogs are still
  // refreshed below.
  if (!loaded) {
    log_warn(kTarget, "Failed to reload local instance storage: {:?}", loaded.error());
    send_notice(ctx.events, Sev::Warning,
                "Не удалось прочитать установленные инстансы с диска; список может быть неполным",
                "Could not read installed instances from disk; the list may be incomplete");
  } else {
    state.storage.instances = std::move(loaded->instances);
    if (!loaded->recovered_ids.empty()) {
      send_notice_fmt(ctx.events, Sev::Warning,
                      "Восстановлено инстансов с повреждёнными данными: {}; их файлы сохранены",
                      "Recovered {} instance(s) with corrupted data; their files were kept",
                      loaded->recovered_ids.size());
    }
  }
  // The refreshes come before the publish, so any change they make to the state at once is
  // included in it.
  for (const auto& entry : collect_backend_urls(state)) handlers.refresh_catalog(ctx, entry.url);
  publish_backend_state(state, ctx.events);
}

Task<Result<LocalInstance, GeneralError>> find_instance_entry(BackendState& state,
                                                              const std::string& handle) {
  // Stored instances are searched first, so a catalog entry that already has a record does not get
  // a second one. The caller receives a copy, which stays valid when the list changes.
  for (const auto& inst : state.storage.instances) {
    if (inst.handle.text() == handle) co_return inst;
  }
  for (const auto& [url_text, catalog] : state.catalogs) {
    // A catalog whose manifest has not arrived has nothing to search, so its instances cannot be
    // found yet.
    if (!catalog.manifest) continue;
    for (const auto& entry : catalog.manifest->instances) {
      // The handle is computed from the URL and the entry id, so the search recomputes it for each
      // entry until one agrees.
      if (remote_instance_handle(url_text, entry.id) != handle) continue;
      // The id comes from a remote catalog and is about to name a local directory, so it is
      // checked before a record is made from it.
      if (auto valid = validate_instance_id(entry.id); !valid) {
        co_return Err(general_error_msg("invalid instance id '{}' in catalog {}: {}", entry.id,
                                        url_text, valid.error().display()));
      }
      std::unordered_set<std::string> taken;
      // Two catalogs can offer the same id. If "alpha" is already taken, unique_name picks another
      // local id, while source below keeps "alpha" so the record still points at its catalog
      // entry.
      for (const auto& i : state.storage.instances) taken.insert(i.id);
      auto url = Url::parse(url_text);
      if (!url) co_return Err(general_error_from(url.error()));
      LocalInstance record;
      record.handle = InstanceHandle(handle);
      record.id = unique_name(entry.id, taken);
      record.state = LocalInstanceState::PendingRemote;
      record.source = RemoteSource{*url, entry.id};
      // The record is stored before it is returned, so a later call with this handle finds it in
      // the first loop.
      auto added = co_await add_local_instance(state.storage, record);
      if (!added) co_return Err(general_error_from(added.error()));
      co_return record;
    }
  }
  co_return Err(
      general_error_msg("instance {} was not found in local storage or fetched catalogs", handle));
}

// The command is taken by value and lives in the coroutine frame. The functions awaited below hold
// references into it, which stay valid until they finish.
Task<void> dispatch_command(LoopContext& ctx, CommandHandlers& handlers, BackendCommand command) {
  namespace bc = backend_command;
  auto& state = ctx.state;
  if (auto* c = std::get_if<bc::Refresh>(&command)) {
    (void)c;
    co_await reload_local_instances(ctx, handlers);
  } else if (auto* c = std::get_if<bc::Install>(&command)) {
    // Handlers called without co_await return once they have made their immediate changes to the
    // state. The publish that follows shows those, not the end of the job.
    handlers.handle_install(ctx, *c);
    publish(ctx);
  } else if (auto* c = std::get_if<bc::CancelOperation>(&command)) {
    handlers.handle_cancel_operation(ctx, c->instance);
  } else if (auto* c = std::get_if<bc::RetryLocalCreate>(&command)) {
    handlers.handle_retry_local_create(ctx, c->instance);
    publish(ctx);
  } else if (auto* c = std::get_if<bc::DeleteInstance>(&command)) {
    co_await delete_instance(ctx, c->instance);
  } else if (auto* c = std::get_if<bc::Launch>(&command)) {
    // Here false says that the launch was asked for directly, in contrast to the one job_finished
    // starts after an install.
    handlers.handle_launch(ctx, c->instance, c->account, false, std::nullopt);
    publish(ctx);
  } else if (auto* c = std::get_if<bc::StopInstance>(&command)) {
    handlers.stop_instance(ctx, c->instance);
  } else if (auto* c = std::get_if<bc::AddBackend>(&command)) {
    co_await add_backend(ctx, handlers, c->url);
  } else if (auto* c = std::get_if<bc::RemoveBackend>(&command)) {
    co_await remove_backend(ctx, c->url);
  } else if (auto* c = std::get_if<bc::AddAccount>(&command)) {
    handlers.handle_add_account(ctx, c->provider);
  } else if (auto* c = std::get_if<bc::AddOfflineAccount>(&command)) {
    co_await add_offline_account(ctx, c->nickname);
  } else if (auto* c = std::get_if<bc::RemoveAccount>(&command)) {
    co_await remove_account(ctx, c->account);
  } else if (auto* c = std::get_if<bc::SelectAccount>(&command)) {
    co_await select_account(ctx, *c);
  } else if (auto* c = std::get_if<bc::SetAccountOverride>(&command)) {
    co_await set_account_override(ctx, *c);
  } else if (auto* c = std::get_if<bc::SaveSettings>(&command)) {
    co_await save_settings(ctx, *c);
  } else if (auto* c = std::get_if<bc::SetMemory>(&command)) {
    co_await per_instance_update(ctx, c->instance, kMemoryTexts,
                                 [&](InstanceUserSettings& s) { s.xmx_mb = c->memory_mb; });
  } else if (auto* c = std::get_if<bc::SetJvmOptions>(&command)) {
    // Blank options count as none: "  -Xss2M " is stored as "-Xss2M", while an empty or all-space
    // text clears the setting.
    std::optional<std::string> opts;
    if (c->options) {
      auto trimmed = trim_white_space(*c->options);
      if (!trimmed.empty()) opts = std::string(trimmed);
    }
    co_await per_instance_update(ctx, c->instance, kJvmTexts,
                                 [&](InstanceUserSettings& s) { s.jvm_opts = opts; });
  } else if (auto* c = std::get_if<bc::SetGcPreset>(&command)) {
    co_await per_instance_update(ctx, c->instance, kGcTexts,
                                 [&](InstanceUserSettings& s) { s.jvm_gc_opts = c->preset; });
  } else if (auto* c = std::get_if<bc::SetJavaPath>(&command)) {
    co_await set_java_path(ctx, handlers, *c);
  } else if (auto* c = std::get_if<bc::SetNativeGlfw>(&command)) {
    if (is_local_install_running(state, c->instance)) {
      send_notice(ctx.events, Sev::Warning,
                  "Настройку native GLFW нельзя изменить, пока идёт локальная установка",
                  "The native GLFW setting cannot be changed while a local install is in progress");
    } else {
      co_await per_instance_update(ctx, c->instance, kGlfwTexts, [&](InstanceUserSettings& s) {
        s.use_native_glfw = c->use_native_glfw;
      });
    }
  } else if (auto* c = std::get_if<bc::SetOptionalModSet>(&command)) {
    co_await handlers.apply_optional_mods(ctx, *c);
  } else if (auto* c = std::get_if<bc::SetLaunchAfterInstall>(&command)) {
    // The wish can be changed only while an entry exists, and job_finished removes it with the
    // report. Using operator[] here would leave a stray entry for an instance with no install
    // under way.
    if (auto it = state.launch_after_install.find(c->instance);
        it != state.launch_after_install.end()) {
      it->second = c->launch_after_install;
      publish(ctx);
    }
  } else if (auto* c = std::get_if<bc::ResolveJava>(&command)) {
    handlers.handle_java_resolve(ctx, c->instance);
  } else if (auto* c = std::get_if<bc::CreateLocalInstance>(&command)) {
    handlers.handle_create_local(ctx, *c);
    publish(ctx);
  } else if (std::holds_alternative<bc::LoadGameVersions>(command)) {
    handlers.spawn_game_versions_fetch(ctx);
  } else if (auto* c = std::get_if<bc::LoadLoaderVersions>(&command)) {
    handlers.spawn_loader_versions_fetch(ctx, *c);
  } else if (std::holds_alternative<bc::ProceedAfterUpdate>(command)) {
    // Sends a default UpdateStatus in place of the last one reported, with no change to the state.
    send_event(ctx.events, backend_event::UpdateState{UpdateStatus{}});
  } else if (std::holds_alternative<bc::CancelAuth>(command)) {
    handlers.cancel_authentication(ctx);
  } else if (std::holds_alternative<bc::DeleteAllData>(command)) {
    co_await delete_all_data(ctx, handlers);
  }
  // Shutdown ends the loop before it reaches here.
}

// The event is owned here, so its parts can be moved into the reactions. Those that write to disk
// are awaited; the rest finish at once.
Task<void> dispatch_job_event(LoopContext& ctx, CommandHandlers& handlers, JobEvent event) {
  if (auto* e = std::get_if<job_event::CatalogFetched>(&event)) {
    handlers.handle_catalog_fetched(ctx, std::move(*e));
  } else if (auto* e = std::get_if<job_event::InstanceTasks>(&event)) {
    set_instance_tasks(ctx, std::move(*e));
  } else if (auto* e = std::get_if<job_event::JobFinished>(&event)) {
    co_await job_finished(ctx, handlers, std::move(*e));
  } else if (auto* e = std::get_if<job_event::GameStarted>(&event)) {
    mark_game_running(ctx, e->key);
  } else if (auto* e = std::get_if<job_event::AccountRefreshed>(&event)) {
    co_await account_refreshed(ctx, std::move(*e));
  } else if (auto* e = std::get_if<job_event::GameExited>(&event)) {
    report_game_exit(ctx, std::move(*e));
  } else if (auto* e = std::get_if<job_event::AuthFinished>(&event)) {
    co_await auth_finished(ctx, std::move(*e));
  } else if (std::holds_alternative<job_event::AuthCancelled>(event)) {
    // A cancelled sign-in ends like a finished one, but without an account to store or an error to
    // show.
    detach_auth_job(ctx.state);
    send_event(ctx.events, backend_event::AuthPromptCleared{});
  } else if (auto* e = std::get_if<job_event::AuthPromptInstance>(&event)) {
    // Remembered until a game exit is reported, when report_game_exit resets it.
    ctx.state.pending_auth_instance = e->key;
  } else if (auto* e = std::get_if<job_event::JavaResolved>(&event)) {
    co_await java_resolved(ctx, std::move(*e));
  }
}

}  // namespace korvel
