#pragma once
// The instances page's own rules on its state: how the page is built, the
// three writers of the Java path input, the details toggle of a card's
// "Settings", and hiding the window while a game runs.

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "frontend/bridge_types.hpp"
#include "frontend/entity/java_resolve_cache.hpp"
#include "frontend/page_host.hpp"
#include "frontend/page_record.hpp"

namespace korvel {

// What a click handler holds of the page: a click after the page has gone
// does nothing.
using PageRef = std::weak_ptr<PageHost>;

// Runs `change` on the page and has it drawn again; nothing when the page
// has gone.
void update_page(const PageRef& page, const std::function<void(PageHost&)>& change);

// The page as the window's start builds it: a copy of the handles, empty
// inputs whose placeholders follow the language in force now (and keep it),
// every panel closed.
InstancesPage make_instances_page(FrontendHandles handles);

// Gives the ten inputs their placeholders in the language in force now.
void choose_input_placeholders(InstancesPage& page);

// After a change of the instance list: refills the Java path input when the
// details' instance or that instance's Java path changed, else leaves what
// was typed.
void sync_java_input_with_instances(InstancesPage& page, std::span<const InstanceCard> cards);

// A card's "Settings": closes the side panels and opens the details of the
// instance, or closes them when they show it already; the Java path input
// follows the instance shown.
void toggle_instance_details(InstancesPage& page, std::string_view key,
                             std::span<const InstanceCard> cards);

// After a Java lookup changed for `key`: when the details show that
// instance, its answer (or nothing) becomes the Java path input's text. The
// record of the last fill stays as it was.
void fill_java_input_from_resolve(InstancesPage& page, const JavaResolveCache& java,
                                  std::string_view key);

// Around a game run: with `hide_after_launch`, the first running card not
// seen yet minimises the window; whatever the setting, once no seen
// instance is launching or running any more the window comes back.
void follow_game_runs(InstancesPage& page, std::span<const InstanceCard> cards,
                      bool hide_after_launch, WindowOps& window);

// The details close by themselves when their instance has gone.
void clear_vanished_details(InstancesPage& page, std::span<const InstanceCard> cards);

// The card with the key, or null.
const InstanceCard* find_card(std::span<const InstanceCard> cards, std::string_view key);

}  // namespace korvel
