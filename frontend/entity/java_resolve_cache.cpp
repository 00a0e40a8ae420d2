/*
 * Keeps pending ids apart from stored answers, so a new lookup hides the old answer without losing
 * it.
 */
#include "frontend/entity/java_resolve_cache.hpp"

namespace korvel {

bool string_set_insert_i2(std::set<std::string, std::less<>>& set, std::string text) {
  return !set.insert(std::move(text)).second;
}

JavaLookup JavaResolveCache::lookup(std::string_view instance_id) const {
  if (pending_.contains(instance_id)) return java_lookup::Resolving{};
  auto found = resolved_.find(instance_id);
  if (found == resolved_.end()) return java_lookup::NotRequested{};
  // A stored null is an answer, that no Java was found; a missing entry means no answer came.
  if (!found->second) return java_lookup::NotFound{};
  return java_lookup::Found{found->second};
}

void JavaResolveCache::mark_pending(std::string instance_id) {
  // Copied before the set takes the string, since the signal still needs it.
  std::string id = instance_id;
  string_set_insert_i2(pending_, std::move(instance_id));
  emit javaResolveChanged(id);
}

void JavaResolveCache::apply_resolved(const std::string& instance_id, SharedText java_path) {
  // Answering a pending lookup changes what `lookup` returns, even with the same path.
  const bool was_pending = pending_.erase(instance_id) > 0;
  auto held = resolved_.find(instance_id);
  if (!was_pending && held != resolved_.end() && same_value(held->second, java_path)) return;
  resolved_.insert_or_assign(instance_id, std::move(java_path));
  emit javaResolveChanged(instance_id);
}

}  // namespace korvel
