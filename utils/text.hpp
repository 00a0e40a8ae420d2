#pragma once
// Small text helpers shared by several modules.

#include <string>
#include <string_view>

namespace korvel {

// Decodes bytes as UTF-8, replacing every maximal invalid sequence with
// U+FFFD; valid text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

}  // namespace korvel
