#pragma once
// Version texts (1.20.1, 21.1.77, 21.0.0-beta, 1.20.1-47.2.0) as typed
// tokens, their order and prefix match, and the loader version choices built
// on them. Pure functions: no input or output, no state, no failure.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace korvel {

// One token. Kinds order as declared: Alpha < Beta < Snapshot < Text < Number.
struct VersionPart {
  enum class Kind : uint8_t { Alpha, Beta, Snapshot, Text, Number };
  Kind kind = Kind::Text;
  std::string text;     // Text only (may be empty)
  uint64_t number = 0;  // Number only

  static VersionPart alpha() { return {Kind::Alpha, {}, 0}; }
  static VersionPart beta() { return {Kind::Beta, {}, 0}; }
  static VersionPart snapshot() { return {Kind::Snapshot, {}, 0}; }
  static VersionPart of_text(std::string t) { return {Kind::Text, std::move(t), 0}; }
  static VersionPart of_number(uint64_t n) { return {Kind::Number, {}, n}; }

  // Texts compare byte-wise (a proper prefix first), numbers by value.
  std::strong_ordering operator<=>(const VersionPart& other) const;
  bool operator==(const VersionPart& other) const { return (*this <=> other) == 0; }
  // "Number(1)", "Text(\"rc1\")", "Beta".
  std::string debug() const;
};

using VersionTokens = std::vector<VersionPart>;

// Split at '.', '-' and '+'; every piece (empty ones too) is one token, so
// the list is never empty.
VersionTokens version_tokens(std::string_view text);

// Lists compare element-wise; a proper prefix is smaller.
std::strong_ordering compare_version_tokens(const VersionTokens& a, const VersionTokens& b);

// Whether `tokens` starts with `prefix`: same kinds, equal numbers, equal
// texts (case kept); tokens past the prefix are ignored.
bool version_starts_with(const VersionTokens& tokens, const VersionTokens& prefix);

// Lazily yields copies of the candidates whose tokens start with the prefix,
// in input order; each candidate is tokenised once, when reached.
class VersionsWithPrefix {
 public:
  VersionsWithPrefix(const std::vector<std::string>& candidates, VersionTokens prefix)
      : candidates_(&candidates), prefix_(std::move(prefix)) {}
  // The next match, or none at the end.
  std::optional<std::string> next();

 private:
  const std::vector<std::string>* candidates_;
  VersionTokens prefix_;
  size_t pos_ = 0;
};
inline VersionsWithPrefix versions_with_prefix(const std::vector<std::string>& candidates,
                                               VersionTokens prefix) {
  return VersionsWithPrefix(candidates, std::move(prefix));
}

// The tokens a NeoForge version of the game version starts with: 1.20.1
// gives 20.1, 1.21 gives 21.0, 25w14craftmine gives 0.25w14craftmine.
VersionTokens neoforge_prefix_for_game(std::string_view game_version);

// The NeoForge versions of the game version, highest first (equal token
// lists in reverse input order).
std::vector<std::string> neoforge_versions_for_game(const std::vector<std::string>& versions,
                                                    std::string_view game_version);
std::optional<std::string> latest_neoforge_version_for(const std::vector<std::string>& versions,
                                                       std::string_view game_version);

// Forge Maven metadata: game version -> "<game>-<forge>" texts, in the
// metadata's order.
using ForgeMavenMetadata = std::unordered_map<std::string, std::vector<std::string>>;

// The entries of the game's list that begin with "<game>-", without that
// beginning, last entry first.
std::vector<std::string> forge_versions_for_game(const std::vector<std::string>& list,
                                                 std::string_view game_version);
// promos["<game>-recommended"].
std::optional<std::string> forge_recommended_version(
    const std::unordered_map<std::string, std::string>& promos, std::string_view game_version);
// Whether the game's list holds "<game>-<forge>" exactly.
bool forge_version_listed(const ForgeMavenMetadata& metadata, std::string_view game_version,
                          std::string_view forge_version);

}  // namespace korvel
