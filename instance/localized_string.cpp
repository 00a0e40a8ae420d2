#include "instance/localized_string.hpp"

#include <cstdint>

#include "utils/debug_format.hpp"
#include "utils/json.hpp"
#include "utils/json_url.hpp"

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

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Decodes the UTF-8 sequence starting at `i`; returns its length, 0 when the
// bytes there are not a well-formed sequence.
size_t decode_at(std::string_view s, size_t i, uint32_t& cp) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  cp = len == 1 ? c : c & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

// Start of the code point that ends just before `end`.
size_t prev_start(std::string_view s, size_t end) {
  size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::optional<std::string_view> usable(std::string_view text) {
  auto t = trim_unicode_whitespace(text);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    uint32_t cp = 0;
    size_t len = decode_at(text, begin, cp);
    if (len == 0 || !is_white_space(cp)) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = prev_start(text, end);
    uint32_t cp = 0;
    size_t len = decode_at(text, start, cp);
    if (len == 0 || start + len != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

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
