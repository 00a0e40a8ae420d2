#pragma once
// The player a sign-in yields: as stored in the account store and as the
// profile answers of the Telegram and Ely.by servers give it.

#include <string>

#include "utils/json_codec.hpp"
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
struct UuidCodec {
  static bool read(json::Reader& r, Uuid& out);
  static void write(json::Writer& w, const Uuid& uuid);
  static std::string expecting();
};

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::UserInfo);
