#pragma once
// The player a sign-in yields: as stored in the account store and as the
// profile answers of the Telegram and Ely.by servers give it.

#include <string>

#include "auth/json_decode.hpp"
#include "utils/uuid.hpp"

namespace korvel {

struct UserInfo {
  Uuid uuid;
  std::string username;
  bool operator==(const UserInfo&) const = default;
  std::string debug(bool pretty) const;
};

// "uuid" and "username" required, other members skipped.
Result<UserInfo, JsonError> user_info_from_json(const auth_json::Json& value);
auth_json::Json user_info_to_json(const UserInfo& info);

}  // namespace korvel
