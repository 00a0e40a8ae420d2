#pragma once
// How everything outside the account store names an account: the id under
// which the store registered its provider, and the player name.

#include <string>

#include "utils/uuid_value.hpp"

namespace korvel {

struct AccountRef {
  Uuid provider_id;
  std::string name;

  bool operator==(const AccountRef&) const = default;
};

}  // namespace korvel
