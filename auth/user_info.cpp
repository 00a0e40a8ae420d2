#include "auth/user_info.hpp"

namespace korvel {

std::string UserInfo::debug(bool pretty) const {
  return DebugStruct("UserInfo", pretty)
      .raw("uuid", uuid.to_string())
      .field("username", username)
      .finish();
}

Result<Uuid, JsonError> UuidText::parse(std::string_view text) {
  auto uuid = Uuid::parse(text);
  if (!uuid) return Err(JsonError(fmt::format("UUID parsing failed: {}", uuid.error().display())));
  return *uuid;
}

}  // namespace korvel
