/*
 * Keeps a JsonValue behind a pointer, where an empty pointer stands for JSON null. Reading an
 * empty box gives one shared null, and mutable access allocates first. Copies are deep, and the
 * codec delegates to that of JsonValue.
 */
#include "utils/json_value_box.hpp"

#include "utils/json.hpp"
#include "utils/json_value.hpp"

namespace korvel {
namespace {

// One object serves all empty boxes and lives until the program ends, so the reference handed out
// stays valid.
const JsonValue& json_null() {
  static const JsonValue null;
  return null;
}

std::unique_ptr<JsonValue> copy_of(const std::unique_ptr<JsonValue>& value) {
  return value ? std::make_unique<JsonValue>(*value) : nullptr;
}

}  // namespace

JsonValueBox::JsonValueBox() noexcept = default;
JsonValueBox::JsonValueBox(JsonValue value)
    : value_(value.is_null() ? nullptr : std::make_unique<JsonValue>(std::move(value))) {}
JsonValueBox::JsonValueBox(const JsonValueBox& other) : value_(copy_of(other.value_)) {}
JsonValueBox::JsonValueBox(JsonValueBox&& other) noexcept = default;
JsonValueBox& JsonValueBox::operator=(const JsonValueBox& other) {
  if (this != &other) value_ = copy_of(other.value_);
  return *this;
}
JsonValueBox& JsonValueBox::operator=(JsonValueBox&& other) noexcept = default;
JsonValueBox::~JsonValueBox() = default;

const JsonValue& JsonValueBox::operator*() const { return value_ ? *value_ : json_null(); }
// Allocates even if the caller then only looks, since the reference may be written through.
JsonValue& JsonValueBox::operator*() {
  if (!value_) value_ = std::make_unique<JsonValue>();
  return *value_;
}

// Compares values, not pointers, so an empty box equals one that holds an allocated null.
bool JsonValueBox::operator==(const JsonValueBox& other) const { return **this == *other; }

}  // namespace korvel

bool korvel::json::Codec<korvel::JsonValueBox>::read(Reader& r, JsonValueBox& out) {
  return Codec<JsonValue>::read(r, *out);
}
void korvel::json::Codec<korvel::JsonValueBox>::write(Writer& w, const JsonValueBox& value) {
  Codec<JsonValue>::write(w, *value);
}
std::string korvel::json::Codec<korvel::JsonValueBox>::expecting() {
  return Codec<JsonValue>::expecting();
}
