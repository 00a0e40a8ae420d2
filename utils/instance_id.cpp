/*
 * Makes instance ids out of display names and checks ids that are given. A name is trimmed,
 * transliterated to ASCII, reduced to lowercase letters, digits and single hyphens, and then
 * numbered until the caller's `taken` test lets it through. The overloads for sets only wrap their
 * set in such a test.
 */
#include "utils/instance_id.hpp"

#include <cstdint>

#include "utils/text.hpp"
#include "utils/utf8.hpp"

namespace korvel {

namespace translit_data {
extern const char* const kBlocks[256];
// Each block has 257 offsets for its 256 entries, so that the last entry also has an end to read.
extern const uint16_t kOffsets[256][257];
}  // namespace translit_data

namespace {

// `cp` must be below 0x10000, or `block` would run past the 256 tables; the caller filters for
// this. U+00E9 is block 0, low 0xE9, and its text runs from offset 0xE9 to offset 0xEA.
std::string_view translit_entry(char32_t cp) {
  size_t block = cp >> 8;
  size_t low = cp & 0xFF;
  uint16_t a = translit_data::kOffsets[block][low];
  uint16_t b = translit_data::kOffsets[block][low + 1];
  return std::string_view(translit_data::kBlocks[block] + a, b - a);
}

}  // namespace

std::string transliterate_to_ascii(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = next_code_point(text, i);
    // `next_code_point` has already moved `i` on, so skipping cannot loop forever. U+1F600, for
    // one, adds nothing.
    if (cp > 0xFFFE) continue;
    out += translit_entry(cp);
  }
  return out;
}

// Nothing is reserved: the caller must record the result before asking again. With "a" and "a-2"
// taken the answer is "a-3".
std::string unique_name(std::string_view candidate, const IdTaken& taken) {
  std::string name(candidate);
  if (!taken(name)) return name;
  for (uint64_t n = 2;; ++n) {
    std::string numbered = name + "-" + std::to_string(n);
    if (!taken(numbered)) return numbered;
  }
}

std::string unique_name(std::string_view candidate, const std::set<std::string>& taken) {
  return unique_name(candidate, [&](const std::string& s) { return taken.contains(s); });
}

std::string unique_name(std::string_view candidate, const std::unordered_set<std::string>& taken) {
  return unique_name(candidate, [&](const std::string& s) { return taken.contains(s); });
}

// The ASCII text "My_World (v1.2)" becomes "my-world-v1-2": brackets vanish, and the underscore,
// space and dot turn into hyphens.
std::string instance_id_from_name(std::string_view display_name, const IdTaken& taken) {
  std::string ascii = transliterate_to_ascii(trim_white_space(display_name));
  std::string slug;
  bool last_hyphen = false;
  for (char c : ascii) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug.push_back(c);
      last_hyphen = false;
    } else if (c >= 'A' && c <= 'Z') {
      slug.push_back(static_cast<char>(c - 'A' + 'a'));
      last_hyphen = false;
    } else if (c == ' ' || c == '-' || c == '_' || c == '.') {
      // Skips leading separators and folds a run into one: "a - b" gives "a-b".
      if (!slug.empty() && !last_hyphen) {
        slug.push_back('-');
        last_hyphen = true;
      }
    }
    // Anything else is dropped and does not end a run of separators.
  }
  // Only a trailing hyphen can be left here, as in "a-" from "a.".
  std::string candidate(trim_char_both_ends(slug, '-'));
  if (candidate.empty()) candidate = "instance";
  return unique_name(candidate, taken);
}

std::string instance_id_from_name(std::string_view display_name,
                                  const std::set<std::string>& taken) {
  return instance_id_from_name(display_name,
                               [&](const std::string& s) { return taken.contains(s); });
}

std::string instance_id_from_name(std::string_view display_name,
                                  const std::unordered_set<std::string>& taken) {
  return instance_id_from_name(display_name,
                               [&](const std::string& s) { return taken.contains(s); });
}

const std::regex& instance_id_regex() {
  // Built on the first call and then shared, since compiling a regex is costly.
  static const std::regex re("^[a-z][a-z0-9_-]*$");
  return re;
}

// Surrounding white space is ignored but not removed for the caller. The length is checked before
// the pattern, so an overlong id reports `TooLong` even when its characters are also invalid.
Result<void, InstanceIdError> validate_instance_id(std::string_view id) {
  std::string_view trimmed = trim_white_space(id);
  if (trimmed.empty()) return Err(InstanceIdError(InstanceIdError::Empty{}));
  if (trimmed.size() > kMaxInstanceIdBytes) return Err(InstanceIdError(InstanceIdError::TooLong{}));
  if (!std::regex_match(trimmed.begin(), trimmed.end(), instance_id_regex()))
    return Err(InstanceIdError(InstanceIdError::Invalid{}));
  return {};
}

// The result is a view into `text` and lives no longer than its storage.
std::string_view trim_char_both_ends(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

}  // namespace korvel
