/*
 * Lays out the instances page from the current entities: cards are sorted by manifest URL into one
 * group per backend, in the order of the backend list, with the local group last.
 * render_instances_page runs the bookkeeping first, then computes the labels, the groups and
 * finally the side panel and overlay flags from the page. render_page_groups turns that result
 * into the views to draw. The groups point at cards and backend rows instead of copying them, so a
 * result must be used before those lists change.
 */
#include "frontend/view/instances_page_view.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

#include "frontend/version_selects.hpp"
#include "frontend/view/create_local_dialog.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

// Views of string literals, so nothing here owns text. The headings are fmt patterns with one {}
// for the backend's label; the hints are used as they are.
struct EmptyStateText {
  std::string_view heading_ru, heading_en, hint_ru, hint_en;
};

std::optional<EmptyStateBox> empty_state_box(const BackendRow& row, const std::string& label) {
  EmptyStateText t;
  ThemeColor border = ThemeColor::Border;
  switch (row.status) {
    // No box tells render_instances_page to leave the group out.
    case CatalogStatus::Loaded: return std::nullopt;
    case CatalogStatus::None:
      t = {"{} ещё не загружался", "{} has not been fetched",
           "Нажмите «Обновить», чтобы попробовать загрузить этот бэкенд.",
           "Use Refresh to try fetching this backend."};
      break;
    case CatalogStatus::Loading:
      t = {"Обновление {}", "Refreshing {}", "Бэкенд ещё не вернул список инстансов.",
           "The backend has not returned an instance list yet."};
      break;
    case CatalogStatus::Offline:
      t = {"{} недоступен", "{} is offline",
           "Установленные инстансы с этого бэкенда появятся здесь, если они есть локально.",
           "Installed instances from this backend will appear here when known locally."};
      border = ThemeColor::Red;
      break;
    case CatalogStatus::Failed:
      // The hints stay empty because a failed fetch shows the row's own message in their place.
      t = {"Не удалось загрузить {}", "Failed to fetch {}", "", ""};
      border = ThemeColor::Red;
      break;
  }
  EmptyStateBox box;
  // The pattern depends on status and language, so fmt cannot check it at compile time and
  // fmt::runtime is required. A new pattern may use no more than the one argument passed here.
  box.heading = fmt::format(fmt::runtime(tr(t.heading_ru, t.heading_en)), label);
  // The message may be null, which gives an empty hint.
  box.hint = row.status == CatalogStatus::Failed ? (row.message ? *row.message : std::string())
                                                 : std::string(tr(t.hint_ru, t.hint_en));
  box.border = border;
  return box;
}

// Several flags may be set at once. With a details id and accounts_open both set, Details is
// shown, and Accounts returns once the id is cleared, since nothing here resets the flags.
SideElement side_element(const InstancesPage& page) {
  if (page.details_instance_id) return SideElement::Details;
  if (page.backend_settings_open) return SideElement::Backends;
  if (page.accounts_open) return SideElement::Accounts;
  if (page.global_settings_open) return SideElement::Settings;
  return SideElement::None;
}

}  // namespace

std::string backend_display_label(const Url& url, bool with_path) {
  if (!url.host()) return url.display();
  // The short form drops the port too; backend_labels asks for the long one when hosts coincide.
  if (!with_path) return *url.host();
  std::string path = url.path();
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "/";
  // Backends beside each other on one host may differ only in the port; a
  // parsed URL keeps it only when it is not the scheme's default.
  std::string label = *url.host();
  // For host "h", port 8443 and path "/a/" the result is "h:8443/a"; without port and path it is
  // "h/".
  if (url.port()) label += fmt::format(":{}", *url.port());
  return label + path;
}

// Takes two passes, because whether a label needs its path is known only after all hosts have been
// counted.
BackendLabels backend_labels(const std::vector<BackendRow>& rows) {
  std::unordered_map<std::string, size_t> per_host;
  for (const auto& row : rows) {
    if (row.url.host()) ++per_host[*row.url.host()];
  }
  BackendLabels labels;
  for (const auto& row : rows) {
    bool shared = row.url.host() && per_host[*row.url.host()] >= 2;
    // A repeated URL leaves the first entry in place, which is the same label anyway.
    labels.emplace(row.url.as_str(), backend_display_label(row.url, shared));
  }
  return labels;
}

std::string backend_label(const BackendLabels& labels, const Url& url) {
  auto found = labels.find(url.as_str());
  return found != labels.end() ? found->second : backend_display_label(url, false);
}

ButtonView add_local_instance_button(const PageRef& page) {
  ButtonView b{.id = "add-local-instance",
               .label = std::string(tr("Добавить локальный", "Add local"))};
  // The handler keeps its own copy of the page reference and reaches the page through update_page
  // at the click, not through anything from this render.
  b.on_click = [page] {
    update_page(page, [](PageHost& host) { open_create_local(host.page()); });
  };
  return b;
}

InstancesPageView render_instances_page(InstancesPage& page, WindowOps& window,
                                        const PageRef& self) {
  const FrontendHandles& h = page.handles;
  const std::vector<InstanceCard>& cards = h.instances->cards();
  const std::vector<BackendRow>& rows = h.backends->backends();
  const LauncherSettingsValue& settings = h.settings->value();

  // Both calls come before the layout, so that side_element below reads details_instance_id after
  // vanished instances have been dealt with.
  follow_game_runs(page, cards, settings.hide_window_after_launch, window);
  clear_vanished_details(page, cards);

  InstancesPageView view;
  view.hide_usernames = settings.hide_usernames_in_cards;
  view.labels = backend_labels(rows);

  // Keys are views of the cards' URL text and values point into `cards`, so neither copies a card.
  // Matching is by exact URL text.
  std::unordered_map<std::string_view, std::vector<const InstanceCard*>> by_source;
  std::vector<const InstanceCard*> local;
  for (const auto& card : cards) {
    if (card.manifest_url) {
      by_source[card.manifest_url->as_str()].push_back(&card);
    } else {
      local.push_back(&card);
    }
  }

  // Reads view.hide_usernames by reference, so it may be called only after that field has been set
  // above.
  auto group = [&](std::string key, std::string title) {
    InstanceGroup g;
    g.key = std::move(key);
    g.title = std::move(title);
    g.commands = h.commands;
    g.hide_usernames = view.hide_usernames;
    return g;
  };
  // A URL listed twice is shown once.
  std::unordered_set<std::string_view> seen;
  for (const auto& row : rows) {
    // Skipping repeats also matters because the first pass moves the cards out of by_source: a
    // second pass would find an empty list and could add an empty-state group for a backend that
    // has cards.
    if (!seen.insert(row.url.as_str()).second) continue;
    std::string label = backend_label(view.labels, row.url);
    auto found = by_source.find(row.url.as_str());
    bool has_cards = found != by_source.end() && !found->second.empty();
    std::optional<EmptyStateBox> box;
    if (!has_cards) {
      box = empty_state_box(row, label);
      // A loaded catalog without instances to show leaves no trace.
      if (!box) continue;
    }
    // The label is moved away here, after empty_state_box has used it.
    InstanceGroup g = group("backend:" + row.url.as_str(), std::move(label));
    g.catalog_state = &row;
    if (has_cards) {
      g.cards = std::move(found->second);
    } else {
      g.empty_state = std::move(box);
    }
    view.groups.push_back(std::move(g));
  }

  // Added even without local instances, so that its header button and the hint in empty_text are
  // there to create the first one.
  InstanceGroup g = group(kLocalGroupKey, std::string(tr("Локальные", "Local")));
  g.cards = std::move(local);
  g.empty_text = tr("Локальных инстансов пока нет. Нажмите «Добавить локальный», чтобы создать.",
                    "No local instances yet. Use Add local to create one.");
  g.header_button = add_local_instance_button(self);
  view.groups.push_back(std::move(g));

  view.create_local_open = page.create_local_open;
  view.side = side_element(page);
  view.sign_in_shown = h.auth->prompt().has_value();
  view.advanced_accounts_shown = page.advanced_accounts_open;
  return view;
}

// Gives one view per group in the same order; `self` is passed on to each group.
std::vector<InstanceGroupView> render_page_groups(const InstancesPageView& view,
                                                  const PageRef& self) {
  std::vector<InstanceGroupView> groups;
  groups.reserve(view.groups.size());
  for (const auto& g : view.groups) groups.push_back(render_instance_group(g, self));
  return groups;
}

}  // namespace korvel
