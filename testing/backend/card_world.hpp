/*
 * Declares the world a card test sets up and the helpers that read its result. A test adds
 * instances, catalogs and operations to a World, calls cards(), and then looks at the outcome
 * through keys() or find(). Remote instances, catalogs and remote_key share one default backend
 * address, which is what lets an instance and its catalog meet without the test naming it.
 */
#pragma once
// Small data directories for the instance cards and the local scan: one
// state per case, the files the scan reads written as the launcher writes
// them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend_state.hpp"
#include "bridge/events.hpp"
#include "instance/instance_metadata.hpp"
#include "instance/instance_user_settings.hpp"
#include "instance/manifest.hpp"
#include "testing/temp_dir.hpp"
#include "utils/uuid.hpp"

namespace korvel::testing::card_world {

// meta() dereferences the parse result unchecked, so this text must stay valid instance metadata.
inline constexpr std::string_view kMinimalMeta =
    R"({"mod_sync":{"mode":"delta"},"resource_sync":"on_update","overrides_applied":false})";
inline constexpr std::string_view kBackend = "https://packs.example/manifest.json";

InstanceMetadata meta();
VersionMetadata version(std::string id, std::optional<uint64_t> java = std::nullopt);
InstanceManifestEntry entry(std::string id, std::string sha1 = "sha-new");
Uuid uuid(std::string_view name);

struct World {
  // Declared before state so that it exists when the constructor reads its path, and is destroyed
  // after the state that refers to it.
  TempDir dir;
  BackendState state;

  World();
  LocalInstance& local(std::string id, LocalInstanceState st = LocalInstanceState::Installed);
  // Leaving sha1 out gives a record with no last synced hash; passing one other than the "sha-new"
  // default of entry() makes the two differ.
  LocalInstance& remote(std::string id, std::optional<std::string> sha1 = std::nullopt,
                        std::string_view backend = kBackend);
  void write_meta(const std::string& id, const InstanceMetadata& m);
  void write_settings(const std::string& id, const InstanceUserSettings& s);
  void catalog(std::vector<InstanceManifestEntry> entries, std::string_view url = kBackend,
               CatalogStatus status = CatalogStatus::Loaded);
  void account(std::string name, AuthProviderConfig provider);
  void running(const std::string& key, RunningOpKind kind, TaskSnapshot tasks = nullptr);
  std::vector<InstanceCard> cards();
};

std::vector<std::string> keys(const std::vector<InstanceCard>& cards);
const InstanceCard* find(const std::vector<InstanceCard>& cards, std::string_view key);
std::string remote_key(std::string_view id, std::string_view backend = kBackend);

}  // namespace korvel::testing::card_world
