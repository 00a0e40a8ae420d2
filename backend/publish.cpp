/*
 * Rebuilds what the UI shows from the backend state and sends it as four events in a fixed order.
 * The collecting functions only read the state and return fresh lists, so a publication needs no
 * record of the one before. Backend rows join two sources, the settings and the manifest URLs of
 * local instances, matched by their text.
 */
#include "backend/publish.hpp"

#include <set>

#include "utils/ui_language.hpp"

namespace korvel {

std::vector<BackendUrlEntry> collect_backend_urls(const BackendState& state) {
  std::set<std::string> configured;
  for (const auto& u : state.settings.backend_urls) configured.insert(u.as_str());
  // Pointers into the stored instances, valid because nothing changes the state during the call.
  // Two instances from one URL add a single pointer.
  std::vector<const Url*> used;
  std::set<std::string> used_text;
  for (const auto& inst : state.storage.instances) {
    if (inst.source && used_text.insert(inst.source->manifest_url.as_str()).second) {
      used.push_back(&inst.source->manifest_url);
    }
  }
  std::vector<BackendUrlEntry> out;
  std::set<std::string> listed;
  for (const auto& u : state.settings.backend_urls) {
    out.push_back({u, true, used_text.count(u.as_str()) > 0});
    listed.insert(u.as_str());
  }
  for (const Url* u : used) {
    // The insert fails for a URL already listed, so a configured backend gets no second row here.
    if (listed.insert(u->as_str()).second) {
      out.push_back({*u, configured.count(u->as_str()) > 0, true});
    }
  }
  return out;
}

std::optional<AccountSummary> account_summary(const BackendState& state,
                                              const StorageAccountEntry& entry) {
  auto provider = state.accounts.data.providers.find(entry.provider_id);
  if (provider == state.accounts.data.providers.end()) return std::nullopt;
  AccountSummary s;
  s.provider_id = entry.provider_id;
  s.name = entry.user_info.username;
  s.provider = provider->second;
  s.user_uuid = entry.user_info.uuid;
  s.username = entry.user_info.username;
  return s;
}

SharedList<AccountSummary> collect_account_summaries(const BackendState& state) {
  std::vector<AccountSummary> out;
  for (const auto& entry : state.accounts.data.accounts) {
    auto s = account_summary(state, entry);
    if (!s) continue;
    // Marks the first account kept, not the first stored: if account 1 has no registered provider,
    // account 2 gets the flag.
    s->is_first = out.empty();
    out.push_back(std::move(*s));
  }
  return share_list(std::move(out));
}

void publish_backend_state(const BackendState& state, const EventSender& events) {
  std::vector<BackendRow> rows;
  for (const auto& entry : collect_backend_urls(state)) {
    BackendRow row;
    row.url = entry.url;
    row.configured = entry.configured;
    row.in_use = entry.in_use;
    // A backend without a catalog entry keeps the row's default status.
    if (auto cat = state.catalogs.find(entry.url.as_str()); cat != state.catalogs.end()) {
      row.status = cat->second.status;
      // A manifest held while the catalog is loading, offline or failed is not counted, so the row
      // then shows 0.
      if (row.status == CatalogStatus::Loaded && cat->second.manifest) {
        row.instance_count = cat->second.manifest->instances.size();
      }
      if (row.status == CatalogStatus::Failed) {
        row.message =
            cat->second.message ? cat->second.message : share_text("unknown catalog error");
      }
    }
    rows.push_back(std::move(row));
  }
  events.send(backend_event::Backends{share_list(std::move(rows))});
  events.send(backend_event::LauncherSettings{
      resolve_language_code(state.settings.language, std::nullopt),
      state.settings.hide_window_after_launch, state.settings.hide_usernames_in_cards});
  events.send(backend_event::Accounts{collect_account_summaries(state)});
  events.send(backend_event::InstanceCards{build_instance_cards(state)});
}

}  // namespace korvel
