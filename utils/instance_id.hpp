#pragma once
// Instance ids: the lower-case ASCII names of instance directories. Ids from
// a catalog are validated; ids of local instances are derived from the
// display name the user typed.

#include <cstddef>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "utils/error.hpp"
#include "utils/instance_id_errors.hpp"

namespace korvel {

inline constexpr size_t kMaxInstanceIdBytes = 64;

// Says whether an id is already used.
using IdTaken = std::function<bool(const std::string&)>;

// The slug of a display name (transliterated to ASCII, lower case, separators
// as single "-"), "instance" when nothing is left, made unique. It is not
// validated: it may begin with a digit or exceed 64 bytes.
std::string instance_id_from_name(std::string_view display_name, const IdTaken& taken);
std::string instance_id_from_name(std::string_view display_name,
                                  const std::set<std::string>& taken);
std::string instance_id_from_name(std::string_view display_name,
                                  const std::unordered_set<std::string>& taken);

// The candidate itself when free, else the first free "{candidate}-{n}", n >= 2.
std::string unique_name(std::string_view candidate, const IdTaken& taken);
std::string unique_name(std::string_view candidate, const std::set<std::string>& taken);
std::string unique_name(std::string_view candidate, const std::unordered_set<std::string>& taken);

// Checks an id (white space trimmed for the check): not empty, at most 64
// bytes, matching `instance_id_regex`. The first failing rule is reported.
Result<void, InstanceIdError> validate_instance_id(std::string_view id);

// "^[a-z][a-z0-9_-]*$", compiled once.
const std::regex& instance_id_regex();

// The text without every leading and trailing `c`.
std::string_view trim_char_both_ends(std::string_view text, char c);

// The ASCII transliteration of UTF-8 text: each code point up to U+FFFE
// becomes its table entry; code points above it and invalid bytes vanish.
std::string transliterate_to_ascii(std::string_view text);

}  // namespace korvel
