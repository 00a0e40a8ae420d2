#pragma once
// Reads a zip archive held in memory: the entry list in central-directory
// order and one entry's bytes at a time, by position. Only the stored and
// deflate methods are read. Also the name index that every lookup of an
// entry by name goes through.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "utils/error.hpp"
#include "utils/zip_reader_error.hpp"

namespace korvel {

// One entry of a zip archive's central directory: its name bytes and whether
// the archive marks the name as UTF-8 (general-purpose flag bit 11).
struct ZipEntryName {
  std::string name;
  bool utf8_flag = false;
};

// True for a name that is text: plain ASCII, or flagged UTF-8 and valid.
bool zip_entry_name_is_text(std::string_view name, bool utf8_flag);
inline bool zip_entry_name_is_text(const ZipEntryName& entry) {
  return zip_entry_name_is_text(entry.name, entry.utf8_flag);
}

// Name -> position (from 0) of the entries whose names are text; a repeated
// name keeps the later position. Names are kept exactly as stored; the
// keys are views of `entries`' names, which must outlive the index.
std::unordered_map<std::string_view, size_t> index_zip_entries_by_name(
    const std::vector<ZipEntryName>& entries);

// Why an entry could not be read: the archive's own structure (the entry
// cannot be opened, an unsupported method, a size limit) or its data (it
// cannot be inflated, is shorter or longer than declared, fails its CRC-32).
using ZipEntryReadError = std::variant<ZipReaderError, IoError>;

namespace detail {
struct ZipMemorySource;
}

class ZipReader {
 public:
  // Reads the end record (searched in the last 65,557 bytes, ZIP64 records
  // followed) and the central directory. `bytes` must outlive the reader.
  static Result<ZipReader, ZipReaderError> open(std::string_view bytes);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  const std::vector<ZipEntryName>& entries() const { return names_; }

  // The whole uncompressed content of the entry at `position`. An entry
  // that declares more than `max_size` bytes, or whose data inflates past
  // it, fails at once with a reader error naming the limit.
  Result<std::string, ZipEntryReadError> read_entry(size_t position, uint64_t max_size);

 private:
  struct EntryInfo;
  ZipReader();

  std::unique_ptr<detail::ZipMemorySource> source_;
  void* zip_ = nullptr;
  std::vector<ZipEntryName> names_;
  std::vector<EntryInfo> infos_;
};

}  // namespace korvel
