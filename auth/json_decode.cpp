/*
 * Parses service answers and looks up members, giving none when the value is no object, the key is
 * absent or the text has another type.
 */
#include "auth/json_decode.hpp"

namespace korvel::auth_json {

Result<Json, JsonError> parse(std::string_view text) { return json_read<JsonValue>(text); }

const Json* optional_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  // Points into `object`, which must outlive the result.
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const Json& object, std::string_view key) {
  const Json* m = optional_member(object, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

}  // namespace korvel::auth_json
