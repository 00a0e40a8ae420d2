#pragma once
// How the backend names a saved account: the player UUID and the player name
// its provider reported.

#include <functional>
#include <string>
#include <utility>

#include "utils/debug_format.hpp"
#include "utils/uuid.hpp"

namespace korvel {

struct AccountKey {
  Uuid uuid;
  std::string name;

  // (01234567-89ab-cdef-0123-456789abcdef, "Steve"): the UUID unquoted.
  std::string debug(bool pretty) const {
    return DebugTuple("", pretty).raw(uuid.to_string()).field(name).finish();
  }

  auto operator<=>(const AccountKey&) const = default;
};

}  // namespace korvel

template <>
struct std::hash<korvel::AccountKey> {
  size_t operator()(const korvel::AccountKey& k) const noexcept {
    return korvel::UuidHash{}(k.uuid) ^ (std::hash<std::string>{}(k.name) << 1);
  }
};
