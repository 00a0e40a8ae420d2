/*
 * Turns version strings into typed tokens and uses them to pick the mod loader versions that
 * belong to a game version. The NeoForge functions derive a token prefix from the game version,
 * filter the candidates with it, then sort the matches by their tokens. The Forge functions skip
 * tokenising and compare raw text built from the game version and a dash. Prefix matching and
 * sorting both rest on VersionPart's comparison, so a change there alters which versions are
 * selected as well as their order.
 */
#include "generate/loader/version_tokens.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "utils/text.hpp"

namespace korvel {

namespace {

// Keywords must fill the whole piece, in either case: "ALPHA" becomes Alpha, while "Alpha1" stays
// text with its case kept.
VersionPart token_of(std::string_view piece) {
  // all_of is true for an empty range, so without this return an empty piece would become Number
  // 0.
  if (piece.empty()) return VersionPart::of_text({});
  if (std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    uint64_t value = 0;
    bool fits = true;
    for (char c : piece) {
      auto digit = static_cast<uint64_t>(c - '0');
      // Tests for overflow before multiplying. For 18446744073709551616 the last step has value
      // 1844674407370955161 and digit 6; the limit is 1844674407370955160, so the piece does not
      // fit and is kept as text, which sorts below every number.
      if (value > (UINT64_MAX - digit) / 10) {
        fits = false;
        break;
      }
      value = value * 10 + digit;
    }
    // Leading zeros are lost here, so "01" and "1" give equal tokens.
    if (fits) return VersionPart::of_number(value);
    return VersionPart::of_text(std::string(piece));
  }
  if (ascii_iequals(piece, "alpha")) return VersionPart::alpha();
  if (ascii_iequals(piece, "beta")) return VersionPart::beta();
  if (ascii_iequals(piece, "snapshot")) return VersionPart::snapshot();
  return VersionPart::of_text(std::string(piece));
}

}  // namespace

std::strong_ordering VersionPart::operator<=>(const VersionPart& other) const {
  // Different kinds settle the order without looking at the values, so "rc1" is below 0.
  if (kind != other.kind) return kind <=> other.kind;
  switch (kind) {
    case Kind::Number: return number <=> other.number;
    case Kind::Text: {
      // Byte-wise, as unsigned bytes.
      int c = std::string_view(text).compare(other.text);
      return c < 0 ? std::strong_ordering::less
                   : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
    }
    default: return std::strong_ordering::equal;
  }
}

std::string VersionPart::debug() const {
  switch (kind) {
    case Kind::Alpha: return "Alpha";
    case Kind::Beta: return "Beta";
    case Kind::Snapshot: return "Snapshot";
    case Kind::Text: return fmt::format("Text(\"{}\")", text);
    case Kind::Number: return fmt::format("Number({})", number);
  }
  return "Text";
}

VersionTokens version_tokens(std::string_view text) {
  VersionTokens out;
  size_t start = 0;
  for (;;) {
    size_t sep = text.find_first_of(".-+", start);
    // When the last character is a separator, start equals text.size(). substr accepts that
    // position and yields the empty final piece.
    out.push_back(token_of(text.substr(start, sep == text.npos ? text.npos : sep - start)));
    if (sep == text.npos) break;
    start = sep + 1;
  }
  return out;
}

std::strong_ordering compare_version_tokens(const VersionTokens& a, const VersionTokens& b) {
  return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
}

bool version_starts_with(const VersionTokens& tokens, const VersionTokens& prefix) {
  // Keeps tokens[i] in range below. An empty prefix matches every list.
  if (tokens.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (tokens[i] != prefix[i]) return false;
  }
  return true;
}

std::optional<std::string> VersionsWithPrefix::next() {
  while (pos_ < candidates_->size()) {
    // Advancing pos_ before the test lets the following call resume after a returned match. The
    // candidates are reached through a pointer, so the caller's vector must outlive this object.
    const std::string& candidate = (*candidates_)[pos_++];
    if (version_starts_with(version_tokens(candidate), prefix_)) return candidate;
  }
  return std::nullopt;
}

VersionTokens neoforge_prefix_for_game(std::string_view game_version) {
  VersionTokens prefix = version_tokens(game_version);
  const VersionPart& first = prefix.front();
  if (first.kind == VersionPart::Kind::Text && first.text == "25w14craftmine") {
    // The insert may reallocate, so the reference `first` must not be used after it.
    prefix.insert(prefix.begin(), VersionPart::of_number(0));
    return prefix;
  }
  // Padding has to come before the leading 1 is dropped: 1.21 becomes 1.21.0 and then 21.0. In the
  // other order, 1.20.1 would shrink to two tokens and end up as 20.1.0.
  if (prefix.size() <= 2) prefix.push_back(VersionPart::of_number(0));
  if (prefix.front() == VersionPart::of_number(1)) prefix.erase(prefix.begin());
  return prefix;
}

std::vector<std::string> neoforge_versions_for_game(const std::vector<std::string>& versions,
                                                    std::string_view game_version) {
  std::vector<std::string> selected;
  auto matches = versions_with_prefix(versions, neoforge_prefix_for_game(game_version));
  while (auto v = matches.next()) selected.push_back(std::move(*v));
  if (selected.size() <= 1) return selected;

  // Holds the tokens beside the index so that each version is tokenised once for the sort, not in
  // every comparison.
  struct Keyed {
    VersionTokens tokens;
    size_t position;
  };
  std::vector<Keyed> keys;
  keys.reserve(selected.size());
  for (size_t i = 0; i < selected.size(); ++i) keys.push_back({version_tokens(selected[i]), i});
  // The position breaks ties, which makes the result of the unstable std::sort fully determined.
  // Walking it backwards then puts the later of two equal versions first.
  std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
    auto c = compare_version_tokens(a.tokens, b.tokens);
    return c != 0 ? c < 0 : a.position < b.position;
  });
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    out.push_back(std::move(selected[it->position]));
  return out;
}

std::optional<std::string> latest_neoforge_version_for(const std::vector<std::string>& versions,
                                                       std::string_view game_version) {
  auto all = neoforge_versions_for_game(versions, game_version);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

std::vector<std::string> forge_versions_for_game(const std::vector<std::string>& list,
                                                 std::string_view game_version) {
  // The dash stops 1.20.1 from also matching entries such as "1.20.10-x".
  const std::string prefix = fmt::format("{}-", game_version);
  std::vector<std::string> out;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    // An entry that is nothing but the prefix yields an empty string.
    if (it->starts_with(prefix)) out.push_back(it->substr(prefix.size()));
  }
  return out;
}

std::optional<std::string> forge_recommended_version(
    const std::unordered_map<std::string, std::string>& promos, std::string_view game_version) {
  auto it = promos.find(fmt::format("{}-{}", game_version, "recommended"));
  if (it == promos.end()) return std::nullopt;
  return it->second;
}

bool forge_version_listed(const ForgeMavenMetadata& metadata, std::string_view game_version,
                          std::string_view forge_version) {
  auto it = metadata.find(std::string(game_version));
  if (it == metadata.end()) return false;
  // forge_version must come without the game part, since that is added here.
  const std::string wanted = fmt::format("{}-{}", game_version, forge_version);
  return std::find(it->second.begin(), it->second.end(), wanted) != it->second.end();
}

}  // namespace korvel
