#pragma once
// A generic JSON value held behind a pointer, for records that carry one
// (a config option's value): their headers then need only the declaration
// of the value tree, and the many files that include such a record do not
// compile nlohmann's JSON. Copies are deep; equality compares the values.

#include <memory>

#include "utils/json_codec.hpp"

namespace korvel {

class JsonValueBox {
 public:
  // JSON null.
  JsonValueBox() noexcept;
  // Implicit, so that a record's field is set from a value as before.
  JsonValueBox(JsonValue value);  // NOLINT(google-explicit-constructor)
  JsonValueBox(const JsonValueBox& other);
  JsonValueBox(JsonValueBox&& other) noexcept;
  JsonValueBox& operator=(const JsonValueBox& other);
  JsonValueBox& operator=(JsonValueBox&& other) noexcept;
  ~JsonValueBox();

  const JsonValue& operator*() const;
  JsonValue& operator*();
  const JsonValue* operator->() const { return &**this; }
  JsonValue* operator->() { return &**this; }

  bool operator==(const JsonValueBox& other) const;

 private:
  // Null for JSON null (also after a move), so that moves never allocate.
  std::unique_ptr<JsonValue> value_;
};

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::JsonValueBox);
