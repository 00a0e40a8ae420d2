#pragma once
// The URL type (utils/url_value.hpp) with what parsing fails with and its
// text form for fmt: the redacted text.

#include <fmt/format.h>

#include <string_view>

#include "utils/error.hpp"
#include "utils/url_errors.hpp"
#include "utils/url_value.hpp"

template <>
struct fmt::formatter<korvel::Url> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const korvel::Url& url, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(url.redacted(), ctx);
  }
};
