#include "backend/backend_state.hpp"

#include "backend/local_scan.hpp"
#include "backend/notices.hpp"
#include "utils/file_check.hpp"
#include "utils/files.hpp"
#include "utils/json_file.hpp"
#include "utils/logging.hpp"
#include "utils/read_file.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher_backend";

void add_notice(BackendState& state, std::string_view ru, std::string_view en) {
  state.startup_notices.push_back({NotificationSeverity::Warning, pick_text(ru, en)});
}

}  // namespace

void RemovingDirs::add(const std::string& name) {
  std::lock_guard lock(mutex_);
  ++running_[name];
}

void RemovingDirs::remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = running_.find(name);
  if (it != running_.end() && --it->second <= 0) running_.erase(it);
}

std::vector<std::string> RemovingDirs::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(running_.size());
  for (const auto& [name, count] : running_) out.push_back(name);
  return out;
}

const InstanceOps* InstanceOpsTable::find(const std::string& key) const {
  auto it = records_.find(key);
  return it == records_.end() ? nullptr : &it->second;
}

const RunningOp* InstanceOpsTable::running(const std::string& key) const {
  const InstanceOps* record = find(key);
  return record && record->running ? &*record->running : nullptr;
}

RunningOp* InstanceOpsTable::running(const std::string& key) {
  auto it = records_.find(key);
  return it == records_.end() || !it->second.running ? nullptr : &*it->second.running;
}

std::filesystem::path catalog_cache_path(const std::filesystem::path& data_dir,
                                         const Url& manifest_url) {
  return data_dir / "catalog_cache" / (sha1_hex_of(manifest_url.as_str()) + ".json");
}

Task<Result<BackendState, GeneralError>> backend_state_load(
    std::filesystem::path data_dir, std::shared_ptr<HttpClient> http,
    std::shared_ptr<TokenProtector> protector, Url server_base) {
  BackendState state;
  state.data_dir = data_dir;
  state.scan_cache = std::make_shared<InstanceScanCache>();
  state.storage.data_dir = data_dir;

  // 1. The data directory.
  auto created = co_await create_dir_all(data_dir);
  if (!created) co_return Err(general_error_from(created.error()));

  // 2. What earlier runs left: temporaries of writes cut short (instance
  // descriptors are two levels down) and the temporary directory's
  // entries. Listed before this process writes anything here, so that none
  // of its own is taken, and removed before it writes: an earlier process
  // with this one's id left names that this one's writers make again.
  {
    auto leftovers = co_await find_leftovers(data_dir, 2, data_dir / ".tmp");
    co_await remove_leftovers(std::move(leftovers));
  }

  // 3. Launcher settings.
  auto settings_path = launcher_settings_path(data_dir);
  auto file = co_await read_file_to_string(settings_path);
  bool missing = !file && file.error().is_not_found();
  bool reset = false;
  if (file) {
    if (auto parsed = parse_launcher_settings(*file)) {
      state.settings = std::move(*parsed);
    } else {
      log_warn(kTarget, "Corrupt launcher settings {}: {}; resetting", path_display(settings_path),
               parsed.error());
      reset = true;
    }
  } else if (!missing) {
    log_warn(kTarget, "Corrupt launcher settings {}: {}; resetting", path_display(settings_path),
             file.error());
    reset = true;
  }
  if (missing || reset) state.settings = default_settings(server_base);
  if (reset) {
    auto moved = co_await quarantine_corrupt_file(settings_path);
    if (!moved) log_warn(kTarget, "Failed to back up corrupt settings file: {}", moved.error());
  }

  // 4-5. The language, and the settings written back when needed.
  bool save = false;
  if (!state.settings.language) {
    state.settings.language = system_ui_language();
    save = true;
  }
  set_ui_language(resolve_language_code(state.settings.language, std::nullopt));
  if (!save) {
    bool exists = co_await run_blocking([&] {
      std::error_code ec;
      return std::filesystem::exists(settings_path, ec);
    });
    save = !exists;
  }
  if (save) {
    auto saved = co_await save_launcher_settings(data_dir, state.settings);
    if (!saved) co_return Err(general_error_from(saved.error()));
  }

  // 6. The reset notice.
  if (reset) {
    add_notice(state, "Настройки лаунчера были повреждены и сброшены на стандартные",
               "Launcher settings were corrupted and have been reset to defaults");
  }

  // 7. Cached backend manifests.
  for (const auto& url : state.settings.backend_urls) {
    CatalogState catalog;
    auto cached = co_await load_instance_manifest(catalog_cache_path(data_dir, url));
    if (cached) {
      log_info(kTarget, "Loaded cached backend manifest from {}: {} published instances", url,
               cached->instances.size());
      catalog.manifest = std::make_shared<const InstanceManifest>(std::move(*cached));
    } else {
      log_warn(kTarget, "Failed to load cached backend manifest for {}: {:#}", url,
               general_error_from(cached.error()));
    }
    state.catalogs[url.as_str()] = std::move(catalog);
  }

  // 8. Local instances.
  auto loaded = co_await load_instance_storage(data_dir);
  if (!loaded) {
    log_warn(kTarget, "Failed to load local instance storage: {:?}", loaded.error());
    add_notice(state,
               "Не удалось прочитать установленные инстансы с диска; список может быть неполным",
               "Could not read installed instances from disk; the list may be incomplete");
  } else {
    state.storage.instances = std::move(loaded->instances);
    if (!loaded->recovered_ids.empty()) {
      bool ru = ui_language() == UiLanguage::Russian;
      auto n = loaded->recovered_ids.size();
      state.startup_notices.push_back(
          {NotificationSeverity::Warning,
           ru ? fmt::format(
                    "Восстановлено инстансов с повреждёнными данными: {}; их файлы сохранены", n)
              : fmt::format("Recovered {} instance(s) with corrupted data; their files were kept",
                            n)});
    }
  }

  // 9. Saved accounts.
  auto loaded_accounts = co_await load_auth_store(data_dir, std::move(protector));
  if (loaded_accounts.error) {
    log_warn(kTarget, "Failed to load saved accounts: {}", *loaded_accounts.error);
    if (loaded_accounts.set_aside_error) {
      log_warn(kTarget, "Failed to back up corrupt auth storage: {}",
               *loaded_accounts.set_aside_error);
    }
    add_notice(state, "Сохранённые аккаунты повреждены и не были загружены; войдите снова",
               "Saved accounts were corrupted and could not be loaded; please sign in again");
  }
  state.accounts = std::move(loaded_accounts.store);

  // 10. The shared HTTP client.
  state.http_client = std::move(http);
  co_return state;
}

}  // namespace korvel
