/*
 * Keeps the page's state in step with the instance cards: which details are open, what the Java
 * input shows, and when the window hides or returns around a game. The functions change the page
 * in place and, apart from `update_page`, leave it to the caller to have it drawn again. The Java
 * input records the instance and card path last written to it, which lets a sync tell a changed
 * card from text the user typed.
 */
#include "frontend/page_state.hpp"

#include <vector>

#include "utils/ui_language.hpp"

namespace korvel {
namespace {

std::optional<std::string> java_path_of(std::span<const InstanceCard> cards,
                                        const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  const InstanceCard* card = find_card(cards, *key);
  if (!card || !card->java_path) return std::nullopt;
  return *card->java_path;
}

// The text is copied out before `value` is moved from, so the move has to stay last.
void write_java_input(InstancesPage& page, std::optional<std::string> value) {
  page.java_input_instance_id = page.details_instance_id;
  page.java_path_input.text = value.value_or("");
  page.java_input_value = std::move(value);
}

// Launching counts too, so a tracked instance that is starting again is not taken for ended.
bool launching_or_running(const InstanceCard& card) {
  return card.status.kind == InstanceStatusKind::Launching ||
         card.status.kind == InstanceStatusKind::Running;
}

}  // namespace

// Does nothing once the host is gone. The locked pointer keeps the host alive until the change is
// made and marked.
void update_page(const PageRef& page, const std::function<void(PageHost&)>& change) {
  std::shared_ptr<PageHost> host = page.lock();
  if (!host) return;
  change(*host);
  host->mark_changed();
}

// Touches placeholders only, so typed text survives a repeated call.
void choose_input_placeholders(InstancesPage& page) {
  auto set = [](TextInput& input, std::string_view ru, std::string_view en) {
    input.placeholder = std::string(tr(ru, en));
  };
  set(page.manifest_url_input, "https://example.com/data/instance_manifest.json",
      "https://example.com/data/instance_manifest.json");
  set(page.offline_nickname_input, "Офлайн-ник", "Offline nickname");
  set(page.telegram_base_url_input, "Базовый URL авторизации Telegram", "Telegram auth base URL");
  set(page.elyby_client_id_input, "Client ID", "Client ID");
  set(page.elyby_client_secret_input, "Client secret", "Client secret");
  set(page.elyby_launcher_name_input, "Имя лаунчера", "Launcher name");
  set(page.memory_input, "Память (МиБ)", "Memory MiB");
  set(page.jvm_options_input, "Дополнительные опции JVM", "Extra JVM options");
  set(page.java_path_input, "(автоопределение)", "(auto-detect)");
  set(page.instance_name_input, "Мой инстанс", "My Instance");
}

InstancesPage make_instances_page(FrontendHandles handles) {
  InstancesPage page;
  page.handles = std::move(handles);
  page.elyby_client_secret_input.masked = true;
  choose_input_placeholders(page);
  return page;
}

// The pointer leads into the caller's cards and is valid only as long as they are; null when no
// card has the key.
const InstanceCard* find_card(std::span<const InstanceCard> cards, std::string_view key) {
  for (const auto& card : cards) {
    if (card.key == key) return &card;
  }
  return nullptr;
}

void sync_java_input_with_instances(InstancesPage& page, std::span<const InstanceCard> cards) {
  std::optional<std::string> path = java_path_of(cards, page.details_instance_id);
  // With "/a" written from the card and "/b" typed since, a sync that still finds "/a" returns
  // here and keeps "/b"; once the card says "/c", the input becomes "/c".
  if (page.java_input_instance_id == page.details_instance_id && page.java_input_value == path) {
    return;
  }
  write_java_input(page, std::move(path));
}

void toggle_instance_details(InstancesPage& page, std::string_view key,
                             std::span<const InstanceCard> cards) {
  page.global_settings_open = false;
  page.backend_settings_open = false;
  page.accounts_open = false;
  // With no details open the comparison is false for every key, even an empty one.
  if (page.details_instance_id == key) {
    page.details_instance_id.reset();
  } else {
    page.details_instance_id = std::string(key);
  }
  // Written unconditionally, so text typed for the previous instance is dropped; closing the
  // details empties the input.
  write_java_input(page, java_path_of(cards, page.details_instance_id));
}

void fill_java_input_from_resolve(InstancesPage& page, const JavaResolveCache& java,
                                  std::string_view key) {
  // A result for an instance whose details are no longer open must not land in another's input.
  if (page.details_instance_id != key) return;
  JavaLookup found = java.lookup(key);
  const auto* path = std::get_if<java_lookup::Found>(&found);
  // `java_input_value` stays as it was, so the next sync with an unchanged card keeps this text.
  page.java_path_input.text = path && path->path ? *path->path : std::string();
}

void follow_game_runs(InstancesPage& page, std::span<const InstanceCard> cards,
                      bool hide_after_launch, WindowOps& window) {
  // Turning the setting off stops only the tracking of new runs; those already tracked still bring
  // the window back below.
  if (hide_after_launch) {
    for (const auto& card : cards) {
      if (card.status.kind != InstanceStatusKind::Running) continue;
      // Only the first running card counts, seen or not.
      if (page.launched_instance_ids.insert(card.key).second) window.minimize();
      break;
    }
  }
  // Collected first, because erasing from the set while looping over it would invalidate the
  // iterator.
  std::vector<std::string> ended;
  for (const auto& key : page.launched_instance_ids) {
    const InstanceCard* card = find_card(cards, key);
    if (!card || !launching_or_running(*card)) ended.push_back(key);
  }
  for (const auto& key : ended) page.launched_instance_ids.erase(key);
  if (!ended.empty()) window.activate();
}

// The Java input is left alone; the next sync sees that its recorded instance no longer matches
// and empties it.
void clear_vanished_details(InstancesPage& page, std::span<const InstanceCard> cards) {
  if (page.details_instance_id && !find_card(cards, *page.details_instance_id)) {
    page.details_instance_id.reset();
  }
}

}  // namespace korvel
