#include "backend/inline_commands.hpp"
#include "backend/notices.hpp"
#include "backend/publish.hpp"
#include "utils/files.hpp"
#include "utils/instance_id.hpp"
#include "utils/logging.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher_backend";
using Sev = NotificationSeverity;

}  // namespace

void publish(LoopContext& ctx) { publish_backend_state(ctx.state, ctx.events); }

std::filesystem::path instance_dir_of(const BackendState& state, const std::string& id) {
  return instance_dir(state.data_dir, id);
}

Task<void> reload_local_instances(LoopContext& ctx, BackendHandlers& handlers) {
  auto& state = ctx.state;
  auto loaded = co_await load_instance_storage(state.data_dir);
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
  for (const auto& entry : collect_backend_urls(state)) handlers.refresh_catalog(ctx, entry.url);
  publish_backend_state(state, ctx.events);
}

Task<Result<LocalInstance, GeneralError>> find_instance_entry(BackendState& state,
                                                              const std::string& handle) {
  for (const auto& inst : state.storage.instances) {
    if (inst.handle.text() == handle) co_return inst;
  }
  // A creation in progress has its directory but no record until it ends.
  if (const InstanceOps* ops = state.ops.find(handle); ops && ops->local_create) {
    LocalInstance record;
    record.handle = InstanceHandle(handle);
    record.id = *ops->local_create;
    record.state = LocalInstanceState::PendingRemote;
    co_return record;
  }
  for (const auto& [url_text, catalog] : state.catalogs) {
    if (!catalog.manifest) continue;
    for (const auto& entry : catalog.manifest->instances) {
      if (remote_instance_handle(url_text, entry.id) != handle) continue;
      if (auto valid = validate_instance_id(entry.id); !valid) {
        co_return Err(general_error_msg("invalid instance id '{}' in catalog {}: {}", entry.id,
                                        redact_url_passwords(url_text), valid.error().display()));
      }
      auto url = Url::parse(url_text);
      if (!url) co_return Err(general_error_from(url.error()));
      LocalInstance record;
      record.handle = InstanceHandle(handle);
      // A running install keeps the directory it was given; otherwise the
      // reserved names are left to their owners.
      const InstanceOps* ops = state.ops.find(handle);
      record.id = ops && ops->install_dir ? *ops->install_dir : free_instance_dir(state, entry.id);
      record.state = LocalInstanceState::PendingRemote;
      record.source = RemoteSource{*url, entry.id};
      auto added = co_await add_local_instance(state.storage, record);
      if (!added) co_return Err(general_error_from(added.error()));
      co_return record;
    }
  }
  co_return Err(general_error_msg("instance {} was not found in local storage or fetched catalogs",
                                  redact_url_passwords(handle)));
}

Task<void> delete_instance(LoopContext& ctx, const std::string& handle) {
  auto& state = ctx.state;
  if (auto kind = running_op_kind(state, handle); kind != kNoRunningOp) {
    if (kind == static_cast<uint8_t>(RunningOpKind::Install)) {
      log_warn(kTarget, "Ignoring delete for {}: install is in progress",
               redact_url_passwords(handle));
    } else {
      log_warn(kTarget, "Ignoring delete for {}: instance is running or launching",
               redact_url_passwords(handle));
    }
    co_return;
  }
  auto& list = state.storage.instances;
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const LocalInstance& i) { return i.handle.text() == handle; });
  if (it == list.end()) {
    send_notice(ctx.events, Sev::Warning, "Инстанс не установлен локально",
                "Instance is not installed locally");
    publish_backend_state(state, ctx.events);
    co_return;
  }
  auto dir = instance_dir_of(state, it->id);
  list.erase(it);
  auto removed = co_await remove_path(dir);
  if (!removed) {
    InstanceStorageError err(InstanceStorageError::DeleteInstanceDir{dir, removed.error()});
    log_error(kTarget, "Failed to delete instance {}: {:#}", redact_url_passwords(handle),
              general_error_from(err));
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось удалить инстанс: {}",
                    "Failed to delete instance: {}", err.display());
    publish_backend_state(state, ctx.events);
    co_return;
  }
  state.ops.clear(handle, &InstanceOps::install_error);
  state.ops.clear(handle, &InstanceOps::launch_message);
  log_info(kTarget, "Instance deleted: {}", redact_url_passwords(handle));
  publish_backend_state(state, ctx.events);
}

Task<void> add_backend(LoopContext& ctx, BackendHandlers& handlers, const Url& url) {
  auto& state = ctx.state;
  auto& urls = state.settings.backend_urls;
  if (std::any_of(urls.begin(), urls.end(),
                  [&](const Url& u) { return u.as_str() == url.as_str(); })) {
    publish_backend_state(state, ctx.events);
    co_return;
  }
  urls.push_back(url);
  state.catalogs[url.as_str()] = CatalogState{};
  auto saved = co_await save_launcher_settings(state.data_dir, state.settings);
  if (!saved) {
    log_error(kTarget, "Failed to add backend URL {}: {:#}", url, saved.error());
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось добавить URL бэкенда: {}",
                    "Failed to add backend URL: {}", saved.error().display());
    co_return;
  }
  publish_backend_state(state, ctx.events);
  handlers.refresh_catalog(ctx, url);
  publish_backend_state(state, ctx.events);
}

Task<void> remove_backend(LoopContext& ctx, const Url& url) {
  auto& state = ctx.state;
  auto& urls = state.settings.backend_urls;
  std::erase_if(urls, [&](const Url& u) { return u.as_str() == url.as_str(); });
  bool in_use = std::any_of(state.storage.instances.begin(), state.storage.instances.end(),
                            [&](const LocalInstance& i) {
                              return i.source && i.source->manifest_url.as_str() == url.as_str();
                            });
  if (!in_use) {
    state.catalogs.erase(url.as_str());
    auto removed = co_await remove_path(catalog_cache_path(state.data_dir, url));
    if (!removed) {
      log_warn(kTarget, "Failed to delete cached manifest for {}: {:#}", url,
               general_error_from(removed.error()));
    }
  }
  auto saved = co_await save_launcher_settings(state.data_dir, state.settings);
  if (!saved) {
    log_error(kTarget, "Failed to remove backend URL {}: {:#}", url, saved.error());
    send_notice_fmt(ctx.events, Sev::Error, "Не удалось удалить URL бэкенда: {}",
                    "Failed to remove backend URL: {}", saved.error().display());
    co_return;
  }
  publish_backend_state(state, ctx.events);
}

// Deletes in listing order, but only in a directory that carries the
// launcher's marker, so an override pointing at a home or other populated

void set_launch_after_install(LoopContext& ctx, const backend_command::SetLaunchAfterInstall& cmd) {
  const InstanceOps* ops = ctx.state.ops.find(cmd.instance);
  if (ops && ops->launch_after_install) {
    ctx.state.ops[cmd.instance].launch_after_install = cmd.launch_after_install;
    publish(ctx);
  }
}

}  // namespace korvel
