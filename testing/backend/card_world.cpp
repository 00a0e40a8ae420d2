/*
 * Fills a throwaway data directory and an in-memory backend state, then derives instance cards
 * from the two. Calls such as local, remote, catalog, account and running change only the state,
 * while write_meta and write_settings put files under state.data_dir. The two sides are joined by
 * the instance id alone, so a test passes the same id to both. cards() works from what is there at
 * the call, so the setup has to come first.
 */
#include "testing/backend/card_world.hpp"

#include <memory>
#include <utility>

#include "backend/instance_cards.hpp"
#include "backend/local_scan.hpp"
#include "testing/files.hpp"
#include "utils/paths.hpp"

namespace korvel::testing::card_world {

InstanceMetadata meta() { return *parse_instance_metadata_json(kMinimalMeta); }

VersionMetadata version(std::string id, std::optional<uint64_t> java) {
  VersionMetadata v;
  v.id = std::move(id);
  if (java) v.java_version = JavaVersion{*java};
  return v;
}

InstanceManifestEntry entry(std::string id, std::string sha1) {
  InstanceManifestEntry e;
  e.id = std::move(id);
  // Reads e.id, not id, which was moved from two lines above.
  e.url = *Url::parse("https://packs.example/" + e.id + "/meta.json");
  e.sha1 = std::move(sha1);
  e.required_java_version = "21";
  e.minecraft_version = "1.21.1";
  e.loader = "Fabric";
  return e;
}

Uuid uuid(std::string_view name) { return Uuid::new_v3(Uuid::kNamespaceDns, name); }

World::World() {
  state.data_dir = dir.path();
  state.settings.language = "en";
}

LocalInstance& World::local(std::string id, LocalInstanceState st) {
  LocalInstance rec;
  // Built before id is moved into the record: id "a" gives the handle "local:a" and the id "a".
  // The returned reference points into storage.instances, so finish with it before adding another
  // instance.
  rec.handle = InstanceHandle("local:" + id);
  rec.id = std::move(id);
  rec.state = st;
  state.storage.instances.push_back(std::move(rec));
  return state.storage.instances.back();
}

LocalInstance& World::remote(std::string id, std::optional<std::string> sha1,
                             std::string_view backend) {
  auto& rec = local(id);
  // Replaces the "local:" handle that local() has just set; id was passed there as a copy because
  // it is still needed here and for the source.
  rec.handle = InstanceHandle(remote_instance_handle(backend, id));
  rec.source = RemoteSource{*Url::parse(backend), id};
  rec.last_synced_sha1 = std::move(sha1);
  return rec;
}

void World::write_meta(const std::string& id, const InstanceMetadata& m) {
  write_text(instance_meta_path(instance_dir(state.data_dir, id)), *ser_instance_metadata(m));
}

void World::write_settings(const std::string& id, const InstanceUserSettings& s) {
  write_text(instance_settings_path(instance_dir(state.data_dir, id)),
             write_instance_user_settings(s));
}

void World::catalog(std::vector<InstanceManifestEntry> entries, std::string_view url,
                    CatalogStatus status) {
  auto m = std::make_shared<InstanceManifest>();
  m->instances = std::move(entries);
  // A second call with the same url replaces the earlier catalog instead of adding to it.
  state.catalogs[std::string(url)] = CatalogState{m, nullptr, status};
}

void World::account(std::string name, AuthProviderConfig provider) {
  // A name-based UUID is the same on each call, so two accounts whose providers share a tag also
  // share one provider entry.
  Uuid pid = uuid("provider-" + std::string(provider.tag()));
  state.accounts.data.providers[pid] = provider;
  StorageAccountEntry a;
  a.provider_id = pid;
  a.access_token = "token";
  // Has to come before the next line, which moves name away.
  a.user_info.uuid = uuid(name);
  a.user_info.username = std::move(name);
  state.accounts.data.accounts.push_back(std::move(a));
}

void World::running(const std::string& key, RunningOpKind kind, TaskSnapshot tasks) {
  RunningOp op;
  op.kind = kind;
  op.tasks = std::move(tasks);
  // Creates the entry for key if there is none, and leaves the other fields of an existing one as
  // they were.
  state.ops[key].running = std::move(op);
}

std::vector<InstanceCard> World::cards() { return *build_instance_cards(state); }

std::vector<std::string> keys(const std::vector<InstanceCard>& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c.key);
  return out;
}

// The result points into cards, so the vector must outlive it: keep what World::cards() returns in
// a variable rather than passing the call directly. With duplicate keys the first match wins.
const InstanceCard* find(const std::vector<InstanceCard>& cards, std::string_view key) {
  for (const auto& c : cards) {
    if (c.key == key) return &c;
  }
  return nullptr;
}

std::string remote_key(std::string_view id, std::string_view backend) {
  return remote_instance_handle(backend, id);
}

}  // namespace korvel::testing::card_world
