/*
 * Gives a signed-in player its JSON form, an object in which both uuid and username are required,
 * and its debug text. The uuid member passes through UuidCodec, which leaves the work to a string
 * codec built on UuidText.
 */
#include "auth/user_info.hpp"

#include "utils/json.hpp"

template <>
struct korvel::json::Record<korvel::UserInfo> {
  static constexpr std::string_view name = "UserInfo";
  static constexpr auto fields =
      std::tuple{json::required("uuid", &UserInfo::uuid).with<UuidCodec>(),
                 json::required("username", &UserInfo::username)};
};

KORVEL_JSON_DEFINE_CODEC(korvel::UserInfo, json::RecordCodec<korvel::UserInfo>)

namespace korvel {

using UuidTextCodec = json::ParsedStringCodec<Uuid, UuidText>;
bool UuidCodec::read(json::Reader& r, Uuid& out) { return UuidTextCodec::read(r, out); }
void UuidCodec::write(json::Writer& w, const Uuid& uuid) { UuidTextCodec::write(w, uuid); }
std::string UuidCodec::expecting() { return UuidTextCodec::expecting(); }

}  // namespace korvel

namespace korvel {

std::string UserInfo::debug(bool pretty) const {
  return DebugStruct("UserInfo", pretty)
      .raw("uuid", uuid.to_string())
      .field("username", username)
      .finish();
}

Result<Uuid, JsonError> UuidText::parse(std::string_view text) {
  auto uuid = Uuid::parse(text);
  // The UUID error is rewrapped as a JsonError so that a malformed id is reported like other
  // failures of reading JSON.
  if (!uuid) return Err(JsonError(fmt::format("UUID parsing failed: {}", uuid.error().display())));
  return *uuid;
}

}  // namespace korvel
