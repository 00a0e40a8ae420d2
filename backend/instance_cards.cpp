/*
 * Turns the launcher state into one sorted list of cards. The catalogs that hold a manifest are
 * indexed by URL, then cards are made in three passes: local records, creations without a record,
 * and catalog entries. The local pass must come first, because it fills the `covered` and
 * `local_keys` sets by which the later passes skip what already has a card. The three card
 * builders rank status alike: a running operation, then a stored failure, then a fallback of their
 * own. Inputs are only borrowed for the length of a build.
 */
#include "backend/instance_cards.hpp"

#include <algorithm>
#include <unordered_set>

#include "backend/publish.hpp"
#include "instance/sync_routines.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

// Static, so the builders can point at it and go on reading settings through one pointer whether
// or not the scan found any for the key.
const InstanceSettingsView& default_settings_view() {
  static const InstanceSettingsView view;
  return view;
}

// Gives nullopt both for a missing text and for one that resolves to nothing in the locale, so the
// callers need only one fallback. The result is a view; `name_of` copies it into a string before
// sharing it.
std::optional<std::string_view> resolved(const std::optional<LocalizedString>& text,
                                         std::string_view locale) {
  if (!text) return std::nullopt;
  return text->resolve(locale);
}

// `fallback` when `text` gives nothing for the locale.
SharedText name_of(const std::optional<LocalizedString>& text, std::string_view locale,
                   std::string_view fallback) {
  return share_text(std::string(resolved(text, locale).value_or(fallback)));
}

// A missing value becomes an empty SharedText, not a shared empty string, so a card's reader can
// tell "unknown" from "blank".
SharedText share_optional(const std::optional<std::string>& text) {
  return text ? share_text(*text) : SharedText{};
}

// Both parts must agree, since accounts of two providers can carry the same name.
bool matches(const AccountSummary& a, const AccountRef& ref) {
  return a.provider_id == ref.provider_id && a.name == ref.name;
}

// Status from the running operation alone; nullopt when none runs.
std::optional<InstanceStatus> running_status(const CardInputs& in, const std::string& key) {
  // Tasks are copied for installs and launches only; a running game leaves `tasks` at its default.
  const RunningOp* op = in.ops.running(key);
  if (!op) return std::nullopt;
  InstanceStatus st;
  switch (op->kind) {
    case RunningOpKind::Install:
      st.kind = InstanceStatusKind::Installing;
      st.tasks = op->tasks;
      break;
    case RunningOpKind::Launch:
      st.kind = InstanceStatusKind::Launching;
      st.tasks = op->tasks;
      break;
    case RunningOpKind::GameRunning: st.kind = InstanceStatusKind::Running; break;
  }
  return st;
}

// A record can exist for other reasons, such as a launch flag or a local creation, so finding one
// doesn't yet mean a failure. The builders ask this after `running_status`, so a new attempt hides
// the error of the last one.
std::optional<InstanceStatus> failed_status(const CardInputs& in, const std::string& key) {
  const InstanceOps* record = in.ops.find(key);
  if (!record || !record->install_error) return std::nullopt;
  return InstanceStatus{InstanceStatusKind::Failed, nullptr, *record->install_error};
}

// Reads the card's key and final status, so it has to run after both are set. The flag may still
// be in the table once an install has failed or a launch has begun; the status check keeps it off
// such cards.
void set_launch_after_install(const CardInputs& in, InstanceCard& c) {
  if (c.status.kind != InstanceStatusKind::Installing) return;
  const InstanceOps* record = in.ops.find(c.key);
  if (record && record->launch_after_install)
    c.launch_after_install = *record->launch_after_install;
}

// The memory setting is left out because the builders combine it with other values. Must run
// before `set_account`, which reads the two account fields copied here.
void copy_settings(const InstanceSettingsView& s, InstanceCard& c) {
  c.selected_account = s.selected_account;
  c.account_override = s.account_override;
  c.jvm_opts = s.jvm_opts;
  c.java_path = s.java_path;
  c.use_native_glfw = s.use_native_glfw;
  c.jvm_gc_opts = s.jvm_gc_opts;
}

// Works on the card alone plus the saved accounts: `required_provider`, `selected_account` and
// `account_override` must already be filled in.
void set_account(const CardInputs& in, InstanceCard& c) {
  const AccountSummary* chosen =
      choose_card_account(c.required_provider, c.selected_account, c.account_override, in.accounts);
  // Ignores the override. With Microsoft required and an override naming the only saved account, a
  // Telegram one, the card shows that account while this stays false. Without a requirement it is
  // true even when no account is saved.
  c.has_compatible_account =
      !c.required_provider ||
      std::any_of(in.accounts.begin(), in.accounts.end(),
                  [&](const AccountSummary& a) { return a.provider == *c.required_provider; });
  // An override, even one that names no saved account, suppresses the note; only a requirement
  // that nothing fits brings it up.
  if (!c.account_override && c.required_provider && !chosen) {
    c.account_note = share_text(std::string(tr(
        "Выберите подходящий аккаунт или переопределение аккаунта перед запуском.",
        "Select a compatible account or choose an instance account override before launching.")));
  }
  if (chosen) {
    c.account_name = share_text(chosen->name);
    c.account_provider = chosen->provider;
  }
}

// Keeps the order of the metadata. Without a summary the result is an empty list, not a null one.
// A set whose name resolves to nothing is shown by its id, and one without a resolved state falls
// back to its default.
SharedList<OptionalSetState> optional_set_states(const InstanceMetaSummary* summary,
                                                 const InstanceSettingsView& settings,
                                                 std::string_view locale) {
  std::vector<OptionalSetState> out;
  if (summary) {
    auto states = resolve_optional_set_states(summary->optional_sets, settings.optional_mod_sets);
    out.reserve(summary->optional_sets.size());
    for (const auto& set : summary->optional_sets) {
      auto st = states.find(set.id);
      out.push_back({share_text(set.id),
                     share_text(std::string(set.display_name.resolve(locale).value_or(set.id))),
                     st != states.end() ? st->second : set.enabled_by_default,
                     set.enabled_by_default});
    }
  }
  return share_list(std::move(out));
}

// The URL is part of the key because two catalogs may use one entry id. The local and the catalog
// pass must build it from the same URL text, or an entry would show twice.
std::string covered_key(std::string_view url, std::string_view id) {
  std::string k(url);
  k += "::";
  k += id;
  return k;
}

// Besides building the card it adds the matching catalog entry to `covered`. The steps depend on
// each other: the status is chosen first, then corrected by the catalog lookup, and the account
// and launch flag are set from the finished fields.
InstanceCard local_card(const CardInputs& in,
                        const std::map<std::string_view, const InstanceManifest*>& index,
                        const LocalInstance& rec, std::unordered_set<std::string>& covered) {
  const std::string& key = rec.handle.text();
  const InstanceMetaSummary* summary = nullptr;
  if (auto s = in.scan.summaries.find(key); s != in.scan.summaries.end()) {
    summary = s->second.get();
  }
  const InstanceSettingsView* settings = &default_settings_view();
  if (auto s = in.scan.settings.find(key); s != in.scan.settings.end()) settings = s->second.get();
  // Gives the reference below an object to bind to when there is no summary.
  const std::optional<LocalizedString> no_name;
  const auto& summary_name = summary ? summary->display_name : no_name;

  InstanceCard c;
  c.key = key;
  c.instance_id = share_text(rec.id);
  c.installed = rec.state == LocalInstanceState::Installed;

  // B.1: the status.
  if (auto st = running_status(in, key)) {
    c.status = std::move(*st);
  } else if (auto f = failed_status(in, key)) {
    c.status = std::move(*f);
  } else if (const InstanceOps* r = in.ops.find(key); r && r->launch_message) {
    // A launch message takes the place of Installed, so the Outdated and Orphaned corrections
    // below, which replace only Installed, leave it standing.
    c.status = InstanceStatus{InstanceStatusKind::Message, nullptr, *r->launch_message};
  } else {
    c.status.kind = c.installed ? InstanceStatusKind::Installed : InstanceStatusKind::Available;
  }

  // B.2: where it comes from and its name.
  const InstanceManifestEntry* entry = nullptr;
  if (!rec.source) {
    c.display_name = name_of(summary_name, in.locale, rec.id);
  } else {
    const auto& src = *rec.source;
    c.manifest_url = src.manifest_url;
    auto cat = index.find(src.manifest_url.as_str());
    if (cat != index.end()) {
      const auto& entries = cat->second->instances;
      auto it = std::find_if(entries.begin(), entries.end(), [&](const InstanceManifestEntry& e) {
        return e.id == src.id_in_manifest;
      });
      if (it != entries.end()) entry = &*it;
    }
    if (entry) {
      // Covered whatever the record's state, so an entry with a local record that isn't installed
      // yet doesn't get a second card.
      covered.insert(covered_key(src.manifest_url.as_str(), entry->id));
      // A record that was never synced counts as outdated too. With the entry at "sha-new", a last
      // sync of "sha-old" or none gives Outdated and "sha-new" stays Installed; a running or
      // failed status is not touched.
      if (c.status.kind == InstanceStatusKind::Installed &&
          !(rec.last_synced_sha1 && *rec.last_synced_sha1 == entry->sha1)) {
        c.status.kind = InstanceStatusKind::Outdated;
      }
      c.display_name = name_of(entry->display_name, in.locale, entry->id);
    } else {
      // Only a held manifest can prove that the entry is gone; with no manifest the instance keeps
      // its plain status. The `orphaned` flag is set apart from the status, so a running game
      // still sorts among the orphans.
      if (cat != index.end()) {
        c.orphaned = true;
        if (c.status.kind == InstanceStatusKind::Installed) {
          c.status.kind = InstanceStatusKind::Orphaned;
        }
      }
      c.display_name = name_of(summary_name, in.locale, src.id_in_manifest);
    }
  }

  // B.3: the values.
  if (summary) {
    c.java_version = summary->java_version;
  } else if (entry) {
    c.java_version = entry->required_java_version;
  }
  // Version and loader are taken from one source as a pair, so the loader of the metadata never
  // stands beside the game version of the catalog.
  if (summary && summary->game_version) {
    c.game_version = share_text(*summary->game_version);
    c.loader = share_optional(summary->loader);
  } else if (entry) {
    c.game_version = share_optional(entry->minecraft_version);
    c.loader = share_optional(entry->loader);
  }
  if (summary) c.default_memory_mb = summary->default_memory_mb;
  // Needs `default_memory_mb` from the line above. A default of 6144 and a setting of 3000 give
  // 3000; without the setting they give 6144.
  c.memory_mb = settings->xmx_mb ? settings->xmx_mb : c.default_memory_mb;
  // Here the catalog entry outranks the metadata, the reverse of the versions above. The metadata
  // decides only when the entry is missing or names no provider.
  if (entry && entry->auth_backend) {
    c.required_provider = entry->auth_backend;
  } else if (summary) {
    c.required_provider = summary->auth_backend;
  }
  c.optional_sets = optional_set_states(summary, *settings, in.locale);
  copy_settings(*settings, c);
  set_account(in, c);
  set_launch_after_install(in, c);
  return c;
}

// Serves an operation record whose instance has no local record yet. No provider is known, so
// `set_account` is not run and the compatible flag is set by hand.
InstanceCard creation_card(const CardInputs& in, const std::string& key, const std::string& id) {
  InstanceCard c;
  c.key = key;
  c.instance_id = share_text(id);
  c.display_name = c.instance_id;
  if (auto st = running_status(in, key)) {
    c.status = std::move(*st);
  } else if (auto f = failed_status(in, key)) {
    c.status = std::move(*f);
  } else {
    // An empty list rather than null: the card counts as installing before there are tasks to
    // show.
    c.status = InstanceStatus{InstanceStatusKind::Installing, share_list<TaskEntry>({}), nullptr};
  }
  c.optional_sets = share_list<OptionalSetState>({});
  c.has_compatible_account = true;
  set_launch_after_install(in, c);
  return c;
}

InstanceCard catalog_card(const CardInputs& in, const Url& url, const InstanceManifestEntry& e) {
  InstanceCard c;
  // Set before the lookups below, since operations and settings are found by this key. An install
  // started from the card is recorded under it and so shows up here on the next build.
  c.key = remote_instance_handle(url.as_str(), e.id);
  if (auto st = running_status(in, c.key)) {
    c.status = std::move(*st);
  } else if (auto f = failed_status(in, c.key)) {
    c.status = std::move(*f);
  } else {
    c.status.kind = InstanceStatusKind::Available;
  }
  const InstanceSettingsView* settings = &default_settings_view();
  if (auto s = in.scan.settings.find(c.key); s != in.scan.settings.end())
    settings = s->second.get();
  c.display_name = name_of(e.display_name, in.locale, e.id);
  c.instance_id = share_text(e.id);
  c.manifest_url = url;
  c.java_version = e.required_java_version;
  c.game_version = share_optional(e.minecraft_version);
  c.loader = share_optional(e.loader);
  c.required_provider = e.auth_backend;
  // No metadata default exists here, so memory stays unset unless the user chose a value.
  c.memory_mb = settings->xmx_mb;
  c.optional_sets = share_list<OptionalSetState>({});
  copy_settings(*settings, c);
  set_account(in, c);
  set_launch_after_install(in, c);
  return c;
}

// Orphaned is tested first because an orphaned card can be installed as well.
int group_of(const InstanceCard& c) {
  if (c.orphaned) return 2;
  return c.installed ? 0 : 1;
}

// The key as last tie-break keeps the order independent of the hash order in which catalogs and
// operations are visited. It dereferences `instance_id`, so a builder must always set that field.
bool card_before(const InstanceCard& a, const InstanceCard& b) {
  if (a.manifest_url.has_value() != b.manifest_url.has_value()) return !a.manifest_url;
  if (a.manifest_url) {
    if (int r = a.manifest_url->as_str().compare(b.manifest_url->as_str()); r != 0) return r < 0;
  }
  if (int ga = group_of(a), gb = group_of(b); ga != gb) return ga < gb;
  if (int r = a.instance_id->compare(*b.instance_id); r != 0) return r < 0;
  return a.key < b.key;
}

}  // namespace

// The result points into `accounts` and is valid only as long as that vector is unchanged.
const AccountSummary* choose_card_account(const std::optional<AuthProviderConfig>& required,
                                          const std::optional<AccountRef>& selected,
                                          const std::optional<AccountRef>& account_override,
                                          const std::vector<AccountSummary>& accounts) {
  auto first = [&](auto pred) -> const AccountSummary* {
    auto it = std::find_if(accounts.begin(), accounts.end(), pred);
    return it == accounts.end() ? nullptr : &*it;
  };
  // Returns without falling through: a stale override gives null rather than another account.
  if (account_override) {
    return first([&](const AccountSummary& a) { return matches(a, *account_override); });
  }
  if (!required) {
    if (selected) {
      if (auto* a = first([&](const AccountSummary& a) { return matches(a, *selected); })) return a;
    }
    return accounts.empty() ? nullptr : &accounts.front();
  }
  // A selected account of the wrong provider is passed over in favour of the first one that fits.
  if (selected) {
    if (auto* a = first([&](const AccountSummary& a) {
          return matches(a, *selected) && a.provider == *required;
        })) {
      return a;
    }
  }
  return first([&](const AccountSummary& a) { return a.provider == *required; });
}

std::vector<InstanceCard> collect_instance_cards(const CardInputs& in) {
  // A: the catalogs that hold a manifest, by URL text.
  std::map<std::string_view, const InstanceManifest*> index;
  for (const auto& [url, cat] : in.catalogs) {
    if (cat.manifest) index.emplace(url, cat.manifest.get());
  }

  std::vector<InstanceCard> cards;
  std::unordered_set<std::string> covered;
  std::unordered_set<std::string_view> local_keys;
  // B: local instances.
  for (const auto& rec : in.records) {
    cards.push_back(local_card(in, index, rec, covered));
    local_keys.insert(rec.handle.text());
  }
  // C: creations in progress that no local record shows yet.
  for (const auto& [key, record] : in.ops) {
    // Once the record exists the local pass has made its card, and a second one would carry the
    // same key.
    if (record.local_create && local_keys.count(key) == 0) {
      cards.push_back(creation_card(in, key, *record.local_create));
    }
  }
  // D: catalog entries that no local instance shows.
  for (const auto& [url_text, manifest] : index) {
    // The cards need a parsed URL. When the text doesn't parse, the whole catalog is skipped.
    auto url = Url::parse(url_text);
    if (!url) continue;
    for (const auto& e : manifest->instances) {
      if (covered.count(covered_key(url_text, e.id))) continue;
      cards.push_back(catalog_card(in, *url, e));
    }
  }
  // F: the order.
  std::stable_sort(cards.begin(), cards.end(), card_before);
  return cards;
}

SharedList<InstanceCard> build_instance_cards(const BackendState& state) {
  LocalScan scan = scan_local_instances(state);
  auto accounts = collect_account_summaries(state);
  std::string locale = resolve_language_code(state.settings.language, std::nullopt);
  // Holds views and references to the locals above, so these must live until the cards are
  // collected.
  CardInputs in{locale, state.storage.instances, state.catalogs, state.ops, scan, *accounts};
  return share_list(collect_instance_cards(in));
}

}  // namespace korvel
