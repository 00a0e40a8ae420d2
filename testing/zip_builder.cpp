/*
 * Builds a zip archive in memory. Each entry's local header and payload go to one string while its
 * central directory record gathers in a second, which is appended after the last entry and
 * followed by the end records. An entry may override its payload, CRC or declared size, and these
 * are written as given, so an archive can contradict itself.
 */
#include "testing/zip_builder.hpp"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace korvel::testing {

namespace {

// Zip fields are little-endian: through `put32`, 0x04034b50 comes out as the bytes 50 4b 03 04,
// "PK" and two numbers.
void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

std::string deflate_raw(const std::string& data) {
  z_stream zs{};
  // Negative window bits give a raw deflate stream without zlib's header and checksum, which is
  // what zip method 8 holds.
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // `deflateBound` is the worst case, so one call with `Z_FINISH` can finish; the string is cut to
  // the real length afterwards.
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v & 0xffffffff));
  put32(out, static_cast<uint32_t>(v >> 32));
}

}  // namespace

std::string build_zip(const std::vector<ZipEntrySpec>& entries) { return build_zip(entries, {}); }

std::string build_zip(const std::vector<ZipEntrySpec>& entries, const ZipArchiveSpec& archive) {
  const bool zip64 = archive.zip64;
  std::string out;
  std::string central;
  for (const auto& e : entries) {
    // Taken before the local header is appended, since the central record must point at the
    // header's first byte.
    uint32_t offset = static_cast<uint32_t>(out.size());
    // A raw payload wins whatever the method says. A method other than 8 stores the data unchanged
    // under that number.
    std::string payload = e.raw_payload   ? *e.raw_payload
                          : e.method == 8 ? deflate_raw(e.data)
                                          : e.data;
    // Computed over the uncompressed data, even when a raw payload takes its place.
    uint32_t crc = e.crc32.value_or(static_cast<uint32_t>(::crc32(
        0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
    uint32_t usize = e.declared_size.value_or(static_cast<uint32_t>(e.data.size()));
    uint32_t csize = static_cast<uint32_t>(payload.size());
    // The high byte 3 marks a Unix host, which tells readers to look for the mode in the upper
    // half of the external attributes: 0100644 becomes 0x81a40000.
    uint16_t made_by = e.unix_mode ? (3u << 8) | 20u : 20u;
    uint32_t external = e.unix_mode ? (*e.unix_mode << 16) : 0;

    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, 0);     // time
    put16(out, 0x21);  // date: 1980-01-01
    put32(out, crc);
    // All ones in a size field sends the reader to the zip64 extra field after the name.
    put32(out, zip64 ? 0xffffffff : csize);
    put32(out, zip64 ? 0xffffffff : usize);
    put16(out, static_cast<uint32_t>(e.name.size()));
    // Two bytes of id, two of length and two sizes of eight: 20. The length inside the field
    // counts the sizes alone, 16.
    put16(out, zip64 ? 20 : 0);
    out += e.name;
    if (zip64) {
      put16(out, 0x0001);
      put16(out, 16);
      // The uncompressed size comes first here, the reverse of the header above.
      put64(out, usize);
      put64(out, csize);
    }
    out += payload;

    put32(central, 0x02014b50);
    put16(central, made_by);
    put16(central, 20);
    put16(central, e.flags);
    put16(central, e.method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, zip64 ? 0xffffffff : csize);
    put32(central, zip64 ? 0xffffffff : usize);
    put16(central, static_cast<uint32_t>(e.name.size()));
    put16(central, zip64 ? 20 : 0);  // extra
    put16(central, 0);               // comment
    put16(central, 0);               // disk
    put16(central, 0);               // internal attributes
    put32(central, external);
    // Kept as a real value in zip64 archives too, so the extra field below carries no offset.
    put32(central, offset);
    central += e.name;
    if (zip64) {
      put16(central, 0x0001);
      put16(central, 16);
      put64(central, usize);
      put64(central, csize);
    }
  }
  uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out += central;
  if (zip64) {
    uint64_t record_at = out.size();
    put32(out, 0x06064b50);
    // Counts what follows this field: two versions of 2 bytes, two disk numbers of 4 and four
    // values of 8, so 4 + 8 + 32 = 44.
    put64(out, 44);  // size of the rest of the record
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries.size());
    put64(out, entries.size());
    put64(out, central.size());
    put64(out, cd_offset);
    // The locator: readers find it just before the end record and follow `record_at` to the zip64
    // record.
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, record_at);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, zip64 ? 0xffff : static_cast<uint32_t>(entries.size()));
  put16(out, zip64 ? 0xffff : static_cast<uint32_t>(entries.size()));
  put32(out, zip64 ? 0xffffffff : static_cast<uint32_t>(central.size()));
  put32(out, zip64 ? 0xffffffff : cd_offset);
  put16(out, static_cast<uint32_t>(archive.comment.size()));
  out += archive.comment;
  return out;
}

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntrySpec>& entries) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << build_zip(entries);
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace korvel::testing
