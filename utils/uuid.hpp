#pragma once
// 128-bit UUIDs: random (version 4) and name-based (version 3, MD5), parsed
// from the usual text forms and written hyphenated in lower case. The value
// itself is in utils/uuid_value.hpp; this adds what parsing fails with.

#include <string>

#include "utils/error.hpp"
#include "utils/uuid_value.hpp"

namespace korvel {

class [[nodiscard]] UuidError : public ErrorBase<UuidError> {
 public:
  explicit UuidError(std::string message) : message_(std::move(message)) {}
  std::string display() const override { return message_; }
  std::string debug(bool) const override { return "Error(" + debug_quote(message_) + ")"; }

 private:
  std::string message_;
};

}  // namespace korvel
