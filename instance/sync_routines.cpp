/*
 * Maps zip entry names to their positions in the list, leaving out names that do not count as
 * text.
 */
#include "instance/sync_routines.hpp"

#include "utils/utf8.hpp"

namespace korvel {

bool zip_entry_name_is_text(const ZipEntryName& entry) {
  bool ascii = true;
  // The cast matters where char is signed: bytes from 0x80 up would be negative and pass as ASCII.
  for (char c : entry.name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  return ascii || (entry.utf8_flag && is_valid_utf8(entry.name));
}

std::unordered_map<std::string, size_t> index_zip_entries_by_name(
    const std::vector<ZipEntryName>& entries) {
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < entries.size(); ++i) {
    // For a repeated name the later position wins.
    if (zip_entry_name_is_text(entries[i])) index.insert_or_assign(entries[i].name, i);
  }
  return index;
}

}  // namespace korvel
