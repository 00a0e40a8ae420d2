#pragma once
// Strict reading of the small JSON answers and files of the sign-in code:
// a repeated member is an error, errors carry positions and never an excerpt
// of the input (answers may hold tokens).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "utils/error.hpp"
#include "utils/json_error.hpp"
#include "utils/uuid.hpp"

namespace korvel::auth_json {

using Json = nlohmann::ordered_json;

// Parses one JSON value; trailing characters and repeated members fail.
Result<Json, JsonError> parse(std::string_view text);

// The reader's kind name of a value ("a string", "null", "an integer", ...).
std::string kind_of(const Json& value);

// "invalid type: {kind}, expected {expected}".
JsonError invalid_type(const Json& value, std::string_view expected);

// `value` must be an object; `expected` names the record ("struct UserInfo").
Result<const Json*, JsonError> object(const Json& value, std::string_view expected);

// A required member; "missing field `{key}`" when absent.
Result<const Json*, JsonError> member(const Json& object, std::string_view key);
const Json* optional_member(const Json& object, std::string_view key);

Result<std::string, JsonError> string(const Json& value);
Result<std::string, JsonError> string_member(const Json& object, std::string_view key);
// Absent or null gives none.
Result<std::optional<std::string>, JsonError> optional_string_member(const Json& object,
                                                                     std::string_view key);
// A UUID written as text in any usual form.
Result<Uuid, JsonError> uuid(const Json& value);

// Compact text.
std::string dump(const Json& value);

}  // namespace korvel::auth_json
