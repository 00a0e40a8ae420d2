#pragma once
// The identity of an instance across runs and between the backend and the
// UI: a text ("remote:...", "local:<uuid>" or "recovered:<uuid>"), compared
// byte for byte.

#include <functional>
#include <string>
#include <string_view>

#include "utils/debug_format.hpp"

namespace korvel {

class InstanceHandle {
 public:
  InstanceHandle() = default;
  explicit InstanceHandle(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  // The bare text.
  std::string display() const { return text_; }
  // InstanceHandle("...")
  std::string debug(bool pretty) const {
    return DebugTuple("InstanceHandle", pretty).field(text_).finish();
  }

  auto operator<=>(const InstanceHandle&) const = default;

 private:
  std::string text_;
};

}  // namespace korvel

template <>
struct std::hash<korvel::InstanceHandle> {
  size_t operator()(const korvel::InstanceHandle& h) const noexcept {
    return std::hash<std::string>{}(h.text());
  }
};
