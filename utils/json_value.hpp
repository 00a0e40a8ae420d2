#pragma once
// The generic JSON value (any JSON, object members in document order), for
// the few places that keep arbitrary JSON. Kept apart from utils/json.hpp so
// that only those places compile the value tree.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace korvel {

namespace json {

template <>
struct Codec<JsonValue> {
  static bool read(Reader& r, JsonValue& out) { return r.read_value(out); }
  static void write(Writer& w, const JsonValue& v) { w.value(v); }
  static std::string expecting() { return "any valid JSON value"; }
};

}  // namespace json

// Any JSON document as a generic value.
Result<JsonValue, JsonError> json_parse_value(std::string_view text);

// A record from a generic value already read (the error has no position:
// there is no text to point into).
template <class T>
Result<T, JsonError> json_from_value(const JsonValue& value) {
  std::string text;
  json::Writer w(text);
  w.value(value);
  auto r = json_read<T>(text);
  if (!r) return Err(JsonError(r.error().message()));
  return r;
}

template <class T>
JsonValue json_to_value(const T& value) {
  return *json_parse_value(json_write(value));
}

}  // namespace korvel
