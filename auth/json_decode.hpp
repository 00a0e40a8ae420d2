#pragma once
// Reading the loosely shaped answers of the sign-in services (OAuth and the
// Ely.by token endpoint) as generic JSON. Errors carry positions and never
// an excerpt of the input (answers hold tokens).

#include <optional>
#include <string>
#include <string_view>

#include "utils/json_value.hpp"

namespace korvel::auth_json {

using Json = JsonValue;

Result<Json, JsonError> parse(std::string_view text);

const Json* optional_member(const Json& object, std::string_view key);
// A member that is a JSON text, or none.
std::optional<std::string> string_member(const Json& object, std::string_view key);

}  // namespace korvel::auth_json
