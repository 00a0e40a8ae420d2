#pragma once
// The generic JSON value (any JSON, object members in document order), for
// the few places that keep arbitrary JSON. Kept apart from utils/json.hpp so
// that only those places compile the value tree.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "utils/json_codec.hpp"

KORVEL_JSON_CODEC(korvel::JsonValue);

namespace korvel {

// The compact text of a value.
std::string json_value_text(const JsonValue& value);

// Any JSON document as a generic value.
Result<JsonValue, JsonError> json_parse_value(std::string_view text);

// A record from a generic value already read (the error has no position:
// there is no text to point into).
template <class T>
Result<T, JsonError> json_from_value(const JsonValue& value) {
  auto r = json_read<T>(json_value_text(value));
  if (!r) return Err(JsonError(r.error().message()));
  return r;
}

template <class T>
JsonValue json_to_value(const T& value) {
  return *json_parse_value(json_write(value));
}

}  // namespace korvel
