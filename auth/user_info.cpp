#include "auth/user_info.hpp"

namespace korvel {

std::string UserInfo::debug(bool pretty) const {
  return DebugStruct("UserInfo", pretty)
      .raw("uuid", uuid.to_string())
      .field("username", username)
      .finish();
}

Result<UserInfo, JsonError> user_info_from_json(const auth_json::Json& value) {
  auto obj = auth_json::object(value, "struct UserInfo");
  if (!obj) return Err(obj.error());
  auto uuid_member = auth_json::member(**obj, "uuid");
  if (!uuid_member) return Err(uuid_member.error());
  auto uuid = auth_json::uuid(**uuid_member);
  if (!uuid) return Err(uuid.error());
  auto username = auth_json::string_member(**obj, "username");
  if (!username) return Err(username.error());
  return UserInfo{*uuid, std::move(*username)};
}

auth_json::Json user_info_to_json(const UserInfo& info) {
  auth_json::Json j = auth_json::Json::object();
  j["uuid"] = info.uuid.to_string();
  j["username"] = info.username;
  return j;
}

}  // namespace korvel
