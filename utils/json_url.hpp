#pragma once
// URLs in JSON documents: a text parsed by the URL Standard, written in its
// normalised form. Kept apart from utils/json.hpp so that only the files
// defining codecs with URL fields depend on the URL parser's header.

#include <string>
#include <string_view>

#include "utils/json.hpp"
#include "utils/url.hpp"

namespace korvel::json {

// URLs: a text parsed by the URL Standard, written in its normalised form.
// A text that does not parse fails with the parser's message, ": " and the
// quoted text; UrlMessageOnlyCodec gives the parser's message alone.
struct UrlText {
  static Result<Url, UrlParseError> parse(std::string_view text) { return Url::parse(text); }
  static const std::string& text(const Url& url) { return url.as_str(); }
  static constexpr std::string_view expecting = "a string representing an URL";
  static constexpr bool quote_text = true;
};
struct UrlTextMessageOnly : UrlText {
  static constexpr bool quote_text = false;
};
template <>
struct Codec<Url> : ParsedStringCodec<Url, UrlText> {};
using UrlMessageOnlyCodec = ParsedStringCodec<Url, UrlTextMessageOnly>;

}  // namespace korvel::json
