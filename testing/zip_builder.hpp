#pragma once
// Builds zip archives byte by byte for tests, with full control over what a
// hostile or broken archive may carry: any name bytes, flags, method,
// declared sizes and CRC-32, Unix file modes, and raw compressed payloads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel::testing {

struct ZipEntrySpec {
  std::string name;
  std::string data;  // the uncompressed bytes
  // 0 stores, 8 deflates; any other number stores the bytes under that id.
  uint16_t method = 0;
  uint16_t flags = 0;
  // Unix mode bits (S_IFLNK | 0777 marks a symbolic link); none for DOS.
  std::optional<uint32_t> unix_mode;
  // Overrides of what the headers declare.
  std::optional<uint32_t> crc32;
  std::optional<uint32_t> declared_size;
  // Replaces the compressed payload (for corrupt streams).
  std::optional<std::string> raw_payload;
};

std::string build_zip(const std::vector<ZipEntrySpec>& entries);

// What the archive as a whole carries after its central directory.
struct ZipArchiveSpec {
  std::string comment;
  // ZIP64 end records and locator, the classic record saying "see ZIP64",
  // and local and central headers whose sizes sit in the ZIP64 extra field.
  bool zip64 = false;
};
std::string build_zip(const std::vector<ZipEntrySpec>& entries, const ZipArchiveSpec& archive);
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntrySpec>& entries);

// A stored entry with just a name and data.
inline ZipEntrySpec zip_entry(std::string name, std::string data = {}) {
  ZipEntrySpec e;
  e.name = std::move(name);
  e.data = std::move(data);
  return e;
}

}  // namespace korvel::testing
