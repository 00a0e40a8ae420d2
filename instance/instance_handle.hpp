#pragma once
// The identity of an instance across runs and between the backend and the
// UI: a text ("remote:...", "local:<uuid>" or "recovered:<uuid>"), compared
// byte for byte. A remote handle embeds its manifest URL, so the forms that
// logs and messages show mask a password in it.

#include <functional>
#include <string>
#include <string_view>

#include "utils/debug_format.hpp"
#include "utils/url.hpp"

namespace korvel {

class InstanceHandle {
 public:
  InstanceHandle() = default;
  explicit InstanceHandle(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  // The text, a URL password shown as "***".
  std::string display() const { return redact_url_passwords(text_); }
  // InstanceHandle("...")
  std::string debug(bool pretty) const {
    return DebugTuple("InstanceHandle", pretty).field(display()).finish();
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
