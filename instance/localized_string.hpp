#pragma once
// A text written by a backend for players: one text for every locale, or one
// per locale key.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace korvel {

class LocalizedString {
 public:
  using ByLocale = std::map<std::string, std::string, std::less<>>;

  LocalizedString() = default;
  LocalizedString(std::string plain) : value_(std::move(plain)) {}       // NOLINT: implicit
  LocalizedString(ByLocale by_locale) : value_(std::move(by_locale)) {}  // NOLINT: implicit

  static LocalizedString plain(std::string text) { return LocalizedString(std::move(text)); }
  static LocalizedString by_locale(ByLocale entries) { return LocalizedString(std::move(entries)); }

  bool is_plain() const { return value_.index() == 0; }
  const std::string* as_plain() const { return std::get_if<std::string>(&value_); }
  const ByLocale* as_by_locale() const { return std::get_if<ByLocale>(&value_); }

  // The text to show for `locale`: the entry of the full locale, then of its
  // language (up to the first "_" or "-"), then "en", then the first entry in
  // key order. Each candidate is trimmed of white space and skipped when
  // blank. A view into the stored text; nothing when no candidate is left.
  std::optional<std::string_view> resolve(std::string_view locale) const;

  bool operator==(const LocalizedString&) const = default;
  std::string debug(bool pretty) const;

 private:
  std::variant<std::string, ByLocale> value_;
};

// `text` without leading and trailing Unicode White_Space characters.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace korvel
