#include "frontend/version_list.hpp"

#include <QString>

#include "utils/text.hpp"

namespace korvel {
namespace {

QString lower(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower();
}

}  // namespace

void VersionList::set_items(std::vector<SharedText> next) {
  matches = next;
  items = std::move(next);
}

void VersionList::search(std::string_view text) {
  QString wanted = lower(trim_white_space(text));
  if (wanted.isEmpty()) {
    matches = items;
    return;
  }
  matches.clear();
  for (const auto& item : items) {
    if (item && lower(*item).startsWith(wanted)) matches.push_back(item);
  }
}

bool VersionList::contains(std::string_view value) const {
  for (const auto& item : items) {
    if (item && *item == value) return true;
  }
  return false;
}

}  // namespace korvel
