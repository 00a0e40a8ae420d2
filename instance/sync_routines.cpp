#include "instance/sync_routines.hpp"

namespace korvel {

namespace {

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t c;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b >> 5) == 6) {
      n = 2;
      c = b & 0x1F;
    } else if ((b >> 4) == 14) {
      n = 3;
      c = b & 0x0F;
    } else if ((b >> 3) == 30) {
      n = 4;
      c = b & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      auto cont = static_cast<unsigned char>(s[i + k]);
      if ((cont >> 6) != 2) return false;
      c = (c << 6) | (cont & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    if ((n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && c < 0x10000) ||
        (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

bool zip_entry_name_is_text(const ZipEntryName& entry) {
  bool ascii = true;
  for (char c : entry.name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  return ascii || (entry.utf8_flag && valid_utf8(entry.name));
}

std::unordered_map<std::string, size_t> index_zip_entries_by_name(
    const std::vector<ZipEntryName>& entries) {
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (zip_entry_name_is_text(entries[i])) index.insert_or_assign(entries[i].name, i);
  }
  return index;
}

}  // namespace korvel
