/*
 * Reads and writes a text that is a plain string or a map by locale, picks the text to show for a
 * locale and formats the value for debugging. The JSON side works on the variant as a whole
 * through get and set, while resolve and debug test for the plain form first and take the map
 * otherwise. That order matters, since as_by_locale gives null for a plain text.
 */
#include "instance/localized_string.hpp"

#include <cstdint>

#include "utils/debug_format.hpp"
#include "utils/json.hpp"
#include "utils/json_url.hpp"
#include "utils/text.hpp"

template <>
struct korvel::json::Untagged<korvel::LocalizedString> {
  static constexpr std::string_view name = "LocalizedString";
  using Variant = LocalizedString::Variant;
  static const Variant& get(const LocalizedString& v) { return v.value(); }
  static void set(LocalizedString& v, Variant&& alt) {
    v = LocalizedString::from_variant(std::move(alt));
  }
};

KORVEL_JSON_DEFINE_CODEC(korvel::LocalizedString, json::UntaggedCodec<korvel::LocalizedString>)

namespace korvel {

namespace {

// Blank counts as absent, so a blank entry for the locale lets the search go on.
std::optional<std::string_view> usable(std::string_view text) {
  auto t = trim_white_space(text);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

std::optional<std::string_view> LocalizedString::resolve(std::string_view locale) const {
  if (const auto* plain = as_plain()) return usable(*plain);
  const auto& map = *as_by_locale();
  if (map.empty()) return std::nullopt;
  auto lookup = [&](std::string_view key) -> std::optional<std::string_view> {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return usable(it->second);
  };
  if (auto t = lookup(locale)) return t;
  // "pt-BR" gives "pt". Without a separator find_first_of returns npos and the whole locale is
  // looked up again, with the same result.
  auto language = locale.substr(0, locale.find_first_of("_-"));
  if (!language.empty()) {
    if (auto t = lookup(language)) return t;
  }
  if (auto t = lookup("en")) return t;
  for (const auto& [key, text] : map) {
    if (auto t = usable(text)) return t;
  }
  return std::nullopt;
}

std::string LocalizedString::debug(bool pretty) const {
  if (const auto* plain = as_plain()) return DebugTuple("Plain", pretty).field(*plain).finish();
  std::vector<std::string> items;
  for (const auto& [k, v] : *as_by_locale())
    items.push_back(debug_quote(k) + ": " + debug_quote(v));
  std::string body;
  if (items.empty()) {
    body = "{}";
  } else if (pretty) {
    body = "{\n";
    for (const auto& i : items) body += "    " + i + ",\n";
    body += "}";
  } else {
    body = "{";
    for (size_t i = 0; i < items.size(); ++i) body += (i ? ", " : "") + items[i];
    body += "}";
  }
  return DebugTuple("ByLocale", pretty).raw(body).finish();
}

}  // namespace korvel
