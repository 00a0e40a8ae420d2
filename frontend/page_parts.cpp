#include "frontend/page_parts.hpp"

namespace korvel {

const std::vector<PagePartEntry>& page_parts() {
  // One line per part (see the header).
  static const std::vector<PagePartEntry> parts = {};
  return parts;
}

}  // namespace korvel
