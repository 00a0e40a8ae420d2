#pragma once
// URLs in documents: read from a JSON string as an absolute URL (a text that
// does not parse fails with the URL parser's message), written as their
// normalised text.

#include <string>
#include <string_view>

#include "utils/json.hpp"
#include "utils/url.hpp"

namespace korvel {

struct UrlText {
  static Result<Url, UrlParseError> parse(std::string_view text) { return Url::parse(text); }
  static const std::string& text(const Url& url) { return url.as_str(); }
  static constexpr std::string_view expecting = "a string representing an URL";
  static constexpr bool quote_text = false;
};

using UrlCodec = json::ParsedStringCodec<Url, UrlText>;

}  // namespace korvel
