#include "instance/instance_sync.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "instance/asset_sync.hpp"
#include "instance/content_sync.hpp"
#include "instance/instance_libraries.hpp"
#include "instance/library_paths.hpp"
#include "instance/logging_config.hpp"
#include "instance/mod_sync.hpp"
#include "instance/sync_routines.hpp"
#include "utils/debug_format.hpp"
#include "utils/logging.hpp"
#include "utils/own_strand.hpp"
#include "utils/paths.hpp"

namespace korvel {

namespace {

Result<std::vector<FileCheckTask>, InstanceMetadataError> game_file_tasks(
    const InstanceMetadata& metadata, const SyncContext& context) {
  if (metadata.versions.empty()) return Err(InstanceMetadataError::MissingVersionMetadata{});
  const auto& first = metadata.versions.front();
  if (!first.downloads || !first.downloads->client) {
    return Err(InstanceMetadataError::MissingClientDownload{});
  }
  // Named after the last version, fetched from the first one's download.
  auto jar = safe_join(context.root, version_jar_path("versions", metadata.versions.back().id));
  if (!jar) return Err(InstanceMetadataError(InstanceMetadataError::ClientJarPath{jar.error()}));

  std::vector<FileCheckTask> check;
  check.push_back(download_task_from_download(*first.downloads->client, *jar));
  auto add =
      [&](const Library& library,
          const std::optional<GamePlatform>& platform) -> Result<void, InstanceMetadataError> {
    auto tasks = library_download_tasks(library, context.root, platform);
    if (!tasks) return Err(InstanceMetadataError(std::move(tasks.error())));
    append_moved(check, *tasks);
    return {};
  };
  auto libraries = applicable_libraries(metadata, context.platform);
  // The tables name the vendor's library server; a metadata record whose
  // author applied them keeps the URLs it carries.
  if (!metadata.overrides_applied) move_library_server_downloads(libraries, context.library_base);
  for (const auto& library : libraries) {
    if (auto r = add(library, context.platform); !r) return Err(std::move(r.error()));
  }
  for (const auto& library : metadata.extra_forge_libs) {
    if (auto r = add(library, context.platform); !r) return Err(std::move(r.error()));
  }
  if (auto r = add(metadata.authlib_injector, std::nullopt); !r) return Err(std::move(r.error()));
  if (const auto* logging = client_logging_config(metadata.versions)) {
    const auto& file = logging->file;
    if (auto path = logging_config_path(context.root, file)) {
      check.push_back(download_task_from_download(Download{file.sha1, file.url, file.size}, *path));
    } else {
      // Without the file the game keeps its built-in logging set-up.
      log_warn(kInstanceSyncLogTarget, "Ignoring logging configuration with unsafe file id {}",
               debug_quote(file.id));
    }
  }
  return check;
}

// Several tasks for one target would race two downloads into one file; the
// vendor's documents repeat libraries, so the first task of a target stays.
std::vector<FileCheckTask> one_task_per_target(std::vector<FileCheckTask> check) {
  const auto keys = check_task_keys(check);
  std::unordered_map<std::string_view, size_t> first;
  first.reserve(check.size());
  std::unordered_set<std::string_view> reported;
  std::vector<FileCheckTask> unique;
  unique.reserve(check.size());
  for (size_t i = 0; i < check.size(); ++i) {
    auto& task = check[i];
    auto [it, inserted] = first.try_emplace(keys[i].joined(), unique.size());
    if (inserted) {
      unique.push_back(std::move(task));
      continue;
    }
    const auto& kept = unique[it->second];
    if ((kept.size != task.size || kept.sha1 != task.sha1) &&
        reported.insert(keys[i].joined()).second) {
      log_warn(kInstanceSyncLogTarget,
               "Conflicting check tasks for {}: keeping the first (size {}, SHA-1 {}), dropping "
               "size {}, SHA-1 {}",
               kept.path.string(), kept.size ? fmt::to_string(*kept.size) : "none",
               kept.sha1.value_or("none"), task.size ? fmt::to_string(*task.size) : "none",
               task.sha1.value_or("none"));
    }
  }
  return unique;
}

Task<std::tuple<Result<SyncPlan, ModSyncError>, Result<ContentPlan, InstanceMetadataError>>>
mod_and_content_stages(const InstanceMetadata& metadata, const SyncContext& context) {
  using asio::experimental::awaitable_operators::operator&&;
  co_return co_await (plan_mod_sync(metadata.mod_entries, metadata.mod_sync, context) &&
                      plan_content_rules(metadata.content_rules, context));
}

}  // namespace

Task<Result<SyncPlan, InstanceMetadataError>> plan_instance_sync(const InstanceMetadata& metadata,
                                                                 const HttpClient& client,
                                                                 const SyncContext& context) {
  SyncPlan plan;
  const bool resources = !(context.launch && metadata.resource_sync == ResourceSyncMode::OnUpdate);
  if (resources) {
    auto game = game_file_tasks(metadata, context);
    if (!game) co_return Err(std::move(game.error()));
    plan.check = std::move(*game);
    auto assets = co_await plan_instance_assets(metadata.versions, metadata.resources_url_base,
                                                client, context);
    if (!assets) co_return Err(InstanceMetadataError(std::move(assets.error())));
    append_moved(plan.check, assets->objects);
    plan.asset_links.reserve(assets->tree.size());
    for (auto& file : assets->tree) {
      plan.asset_links.push_back(AssetLink{std::move(file.object), file.file.path});
      plan.check.push_back(std::move(file.file));
    }
  }

  // The mod and content stages only read, and neither reads what the other
  // plans: the content stage's status calls and walk run while the mod
  // stage waits for its jar reads. A mod stage error still comes first.
  auto [mods, content] = co_await on_own_strand(mod_and_content_stages(metadata, context));
  if (!mods) co_return Err(InstanceMetadataError(std::move(mods.error())));
  if (!content) co_return Err(std::move(content.error()));
  // A mods-directory file that a content rule places is the rule's: the
  // mirror rules would otherwise delete it on every sync.
  const auto& named = content->named;
  mods->delete_.retain([&](const std::filesystem::path& p) { return !named.contains(PathKey(p)); });
  std::erase_if(mods->warnings, [&](const ModSyncWarning& w) {
    return w.kind == ModSyncWarningKind::Removed && named.contains(PathKey(w.path));
  });
  extend_sync_plan(plan, std::move(mods->check), std::move(mods->config), mods->delete_.paths(),
                   std::move(mods->optional_links));
  plan.warnings = std::move(mods->warnings);
  extend_sync_plan(plan, std::move(content->check), std::move(content->config),
                   std::move(content->delete_), std::vector<OptionalModLink>{});

  plan.check = one_task_per_target(std::move(plan.check));
  co_return plan;
}

}  // namespace korvel
