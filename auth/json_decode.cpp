#include "auth/json_decode.hpp"

#include <fmt/format.h>

#include <set>
#include <vector>

namespace korvel::auth_json {
namespace {

struct Position {
  size_t line = 1;
  size_t column = 0;
};

Position position_at(std::string_view text, size_t byte) {
  Position p;
  for (size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 0;
    } else {
      ++p.column;
    }
  }
  return p;
}

// Drops nlohmann's own wording, which quotes the input near the error.
std::string syntax_message(const nlohmann::json::parse_error& e, std::string_view text) {
  if (e.byte >= text.size() + 1 || text.empty()) return "EOF while parsing a value";
  return "syntax error while parsing a value";
}

}  // namespace

Result<Json, JsonError> parse(std::string_view text) {
  std::vector<std::set<std::string>> keys;
  std::optional<std::string> duplicate;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    if (event == E::object_start) {
      keys.emplace_back();
    } else if (event == E::object_end) {
      if (!keys.empty()) keys.pop_back();
    } else if (event == E::key && !keys.empty() && parsed.is_string()) {
      if (!keys.back().insert(parsed.get<std::string>()).second && !duplicate) {
        duplicate = parsed.get<std::string>();
      }
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), callback);
    if (duplicate) return Err(JsonError(fmt::format("duplicate field `{}`", *duplicate)));
    return value;
  } catch (const nlohmann::json::parse_error& e) {
    auto pos = position_at(text, e.byte == 0 ? 0 : e.byte - 1);
    return Err(JsonError(syntax_message(e, text), pos.line, pos.column + 1));
  } catch (const std::exception&) {
    return Err(JsonError("invalid JSON"));
  }
}

std::string kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a floating point number";
    case Json::value_t::array: return "a sequence";
    case Json::value_t::object: return "a map";
    default: return "a value";
  }
}

JsonError invalid_type(const Json& value, std::string_view expected) {
  return JsonError(fmt::format("invalid type: {}, expected {}", kind_of(value), expected));
}

Result<const Json*, JsonError> object(const Json& value, std::string_view expected) {
  if (!value.is_object()) return Err(invalid_type(value, expected));
  return &value;
}

Result<const Json*, JsonError> member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return Err(JsonError(fmt::format("missing field `{}`", key)));
  return &*it;
}

const Json* optional_member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Result<std::string, JsonError> string(const Json& value) {
  if (!value.is_string()) return Err(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::string, JsonError> string_member(const Json& object, std::string_view key) {
  auto m = member(object, key);
  if (!m) return Err(m.error());
  return string(**m);
}

Result<std::optional<std::string>, JsonError> optional_string_member(const Json& object,
                                                                     std::string_view key) {
  const Json* m = optional_member(object, key);
  if (!m || m->is_null()) return std::optional<std::string>();
  auto s = string(*m);
  if (!s) return Err(s.error());
  return std::optional<std::string>(std::move(*s));
}

Result<Uuid, JsonError> uuid(const Json& value) {
  auto s = string(value);
  if (!s) return Err(s.error());
  auto u = Uuid::parse(*s);
  if (!u) return Err(JsonError(fmt::format("UUID parsing failed: {}", u.error().display())));
  return *u;
}

std::string dump(const Json& value) { return value.dump(); }

}  // namespace korvel::auth_json
