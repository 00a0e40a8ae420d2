#pragma once
// The player a sign-in yields: as stored in the account store and as the
// profile answers of the Telegram and Ely.by servers give it.

#include <string>

#include "utils/json.hpp"
#include "utils/uuid.hpp"

namespace korvel {

struct UserInfo {
  Uuid uuid;
  std::string username;
  bool operator==(const UserInfo&) const = default;
  std::string debug(bool pretty) const;
};

// A UUID in any of its usual text forms; written hyphenated in lower case.
struct UuidText {
  static Result<Uuid, JsonError> parse(std::string_view text);
  static std::string text(const Uuid& uuid) { return uuid.to_string(); }
  static constexpr std::string_view expecting = "a UUID string";
  static constexpr bool quote_text = false;
};
using UuidCodec = json::ParsedStringCodec<Uuid, UuidText>;

}  // namespace korvel

template <>
struct korvel::json::Record<korvel::UserInfo> {
  static constexpr std::string_view name = "UserInfo";
  static constexpr auto fields =
      std::tuple{json::required("uuid", &UserInfo::uuid).with<UuidCodec>(),
                 json::required("username", &UserInfo::username)};
};
