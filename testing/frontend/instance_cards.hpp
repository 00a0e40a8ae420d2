#pragma once
// Hand-made instance cards, task entries, backend rows and account rows for
// tests of the instances page.

#include <optional>
#include <string>
#include <vector>

#include "bridge/events.hpp"
#include "frontend/bridge_types.hpp"
#include "utils/url.hpp"

namespace korvel::testing {

// A card named after its key; from the backend at `source` when given,
// local otherwise.
inline InstanceCard make_card(std::string key,
                              InstanceStatusKind kind = InstanceStatusKind::Installed,
                              std::optional<std::string> source = std::nullopt) {
  InstanceCard card;
  card.display_name = share_text(key);
  card.instance_id = share_text(key);
  card.key = std::move(key);
  card.status.kind = kind;
  if (source) card.manifest_url = builtin_url(*source);
  return card;
}

// "pack", shown as "Pack": installed, from a backend.
inline InstanceCard installed_pack_card() {
  InstanceCard c = make_card("pack", InstanceStatusKind::Installed,
                             "https://packs.example/data/instance_manifest.json");
  c.display_name = share_text("Pack");
  c.installed = true;
  return c;
}

// What a task counts: things, or bytes (shown as sizes).
enum class TaskUnit { Count, Bytes };

inline TaskEntry task(uint64_t id, std::string label, uint64_t done, uint64_t total,
                      bool finished = false, TaskUnit unit = TaskUnit::Count) {
  TaskEntry e;
  e.id = id;
  e.label = share_text(std::move(label));
  e.done = done;
  e.total = total;
  e.finished = finished;
  e.byte_progress = unit == TaskUnit::Bytes;
  return e;
}

inline InstanceCard installing_card(std::string key, std::vector<TaskEntry> tasks,
                                    std::optional<std::string> source = std::nullopt) {
  InstanceCard card = make_card(std::move(key), InstanceStatusKind::Installing, std::move(source));
  card.status.tasks = std::make_shared<const std::vector<TaskEntry>>(std::move(tasks));
  return card;
}

inline BackendRow backend_row(std::string url, CatalogStatus status = CatalogStatus::Loaded,
                              uint64_t count = 0) {
  BackendRow row;
  row.url = builtin_url(url);
  row.status = status;
  row.instance_count = count;
  row.configured = true;
  return row;
}

// An account as the backend lists it; its user name is its name.
inline AccountRow account_row(Uuid provider_id, std::string name, AuthProviderConfig provider) {
  AccountRow row;
  row.provider_id = provider_id;
  row.name = std::move(name);
  row.username = row.name;
  row.provider = std::move(provider);
  return row;
}

}  // namespace korvel::testing
