#include "backend/publish.hpp"

#include <set>

#include "utils/ui_language.hpp"

namespace korvel {

std::vector<BackendUrlEntry> collect_backend_urls(const BackendState& state) {
  std::set<std::string> configured;
  for (const auto& u : state.settings.backend_urls) configured.insert(u.as_str());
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
    if (listed.insert(u->as_str()).second) {
      out.push_back({*u, configured.count(u->as_str()) > 0, true});
    }
  }
  return out;
}

SharedList<AccountSummary> collect_account_summaries(const BackendState& state) {
  std::vector<AccountSummary> out;
  for (const auto& entry : state.accounts.data.accounts) {
    auto provider = state.accounts.data.providers.find(entry.provider_id);
    if (provider == state.accounts.data.providers.end()) continue;
    AccountSummary s;
    s.provider_id = entry.provider_id;
    s.name = entry.user_info.username;
    s.provider = provider->second;
    s.access_token = entry.access_token;
    s.refresh_token = entry.refresh_token;
    s.user_uuid = entry.user_info.uuid;
    s.username = entry.user_info.username;
    s.is_first = out.empty();
    out.push_back(std::move(s));
  }
  return share_list(std::move(out));
}

namespace {

InstanceStatus status_of(const BackendState& state, const std::string& key, bool installed) {
  InstanceStatus st;
  if (auto op = state.running_ops.find(key); op != state.running_ops.end()) {
    switch (op->second.kind) {
      case RunningOpKind::Install:
        st.kind = InstanceStatusKind::Installing;
        st.tasks = op->second.tasks;
        return st;
      case RunningOpKind::Launch:
        st.kind = InstanceStatusKind::Launching;
        st.tasks = op->second.tasks;
        return st;
      case RunningOpKind::GameRunning: st.kind = InstanceStatusKind::Running; return st;
    }
  }
  if (auto e = state.install_errors.find(key); e != state.install_errors.end()) {
    st.kind = InstanceStatusKind::Failed;
    st.text = share_text(e->second);
    return st;
  }
  if (auto m = state.launch_messages.find(key); m != state.launch_messages.end()) {
    st.kind = InstanceStatusKind::Message;
    st.text = share_text(m->second);
    return st;
  }
  st.kind = installed ? InstanceStatusKind::Installed : InstanceStatusKind::Available;
  return st;
}

// The first entry of the instance's fetched or cached catalog with its id.
const InstanceManifestEntry* catalog_entry(const BackendState& state, const RemoteSource& source) {
  auto cat = state.catalogs.find(source.manifest_url.as_str());
  if (cat == state.catalogs.end() || !cat->second.manifest) return nullptr;
  for (const auto& e : cat->second.manifest->instances) {
    if (e.id == source.id_in_manifest) return &e;
  }
  return nullptr;
}

}  // namespace

// The cards as far as the state itself tells them: each local instance, each
// local creation in progress, and each catalog entry no local instance covers,
// with the account provider that the instance's catalog entry asks for.
SharedList<InstanceCard> build_instance_cards(const BackendState& state) {
  std::vector<InstanceCard> cards;
  std::set<std::string> covered;
  for (const auto& inst : state.storage.instances) {
    InstanceCard c;
    c.key = inst.handle.text();
    c.display_name = share_text(inst.id);
    c.instance_id = share_text(inst.id);
    if (inst.source) {
      c.manifest_url = inst.source->manifest_url;
      covered.insert(
          remote_instance_handle(inst.source->manifest_url.as_str(), inst.source->id_in_manifest));
      if (const auto* entry = catalog_entry(state, *inst.source)) {
        c.required_provider = entry->auth_backend;
      }
    }
    c.installed = inst.state == LocalInstanceState::Installed;
    c.status = status_of(state, c.key, c.installed);
    if (c.status.kind == InstanceStatusKind::Installing) {
      if (auto f = state.launch_after_install.find(c.key); f != state.launch_after_install.end()) {
        c.launch_after_install = f->second;
      }
    }
    cards.push_back(std::move(c));
  }
  for (const auto& [key, id] : state.local_creates) {
    InstanceCard c;
    c.key = key;
    c.display_name = share_text(id);
    c.instance_id = share_text(id);
    c.status = status_of(state, key, false);
    cards.push_back(std::move(c));
  }
  for (const auto& entry : collect_backend_urls(state)) {
    auto cat = state.catalogs.find(entry.url.as_str());
    if (cat == state.catalogs.end() || !cat->second.manifest) continue;
    for (const auto& e : cat->second.manifest->instances) {
      std::string key = remote_instance_handle(entry.url.as_str(), e.id);
      if (!covered.insert(key).second) continue;
      InstanceCard c;
      c.key = key;
      c.display_name = share_text(e.id);
      c.instance_id = share_text(e.id);
      c.manifest_url = entry.url;
      c.status = status_of(state, key, false);
      c.required_provider = e.auth_backend;
      cards.push_back(std::move(c));
    }
  }
  return share_list(std::move(cards));
}

void publish_backend_state(const BackendState& state, const EventSender& events) {
  std::vector<BackendRow> rows;
  for (const auto& entry : collect_backend_urls(state)) {
    BackendRow row;
    row.url = entry.url;
    row.configured = entry.configured;
    row.in_use = entry.in_use;
    if (auto cat = state.catalogs.find(entry.url.as_str()); cat != state.catalogs.end()) {
      row.status = cat->second.status;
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
