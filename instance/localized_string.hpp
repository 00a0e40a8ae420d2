#pragma once
// A text written by a backend for players: one text for every locale, or one
// per locale key.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "utils/json_codec.hpp"

namespace korvel {

class LocalizedString {
 public:
  using ByLocale = std::map<std::string, std::string, std::less<>>;
  using Variant = std::variant<std::string, ByLocale>;

  LocalizedString() = default;
  LocalizedString(std::string plain) : value_(std::move(plain)) {}       // NOLINT: implicit
  LocalizedString(ByLocale by_locale) : value_(std::move(by_locale)) {}  // NOLINT: implicit
  static LocalizedString from_variant(Variant v) {
    LocalizedString s;
    s.value_ = std::move(v);
    return s;
  }

  static LocalizedString plain(std::string text) { return LocalizedString(std::move(text)); }
  static LocalizedString by_locale(ByLocale entries) { return LocalizedString(std::move(entries)); }

  bool is_plain() const { return value_.index() == 0; }
  const std::string* as_plain() const { return std::get_if<std::string>(&value_); }
  const ByLocale* as_by_locale() const { return std::get_if<ByLocale>(&value_); }
  const Variant& value() const { return value_; }

  // The text to show for `locale`: the entry of the full locale, then of its
  // language (up to the first "_" or "-"), then "en", then the first entry in
  // key order. Each candidate is trimmed of white space and skipped when
  // blank. A view into the stored text; nothing when no candidate is left.
  std::optional<std::string_view> resolve(std::string_view locale) const;

  bool operator==(const LocalizedString&) const = default;
  std::string debug(bool pretty) const;

 private:
  Variant value_;
};

}  // namespace korvel

// A JSON string (plain) or an object of strings (by locale; a repeated key
// keeps the later value). Written with the keys in ascending order.

KORVEL_JSON_CODEC(korvel::LocalizedString);
