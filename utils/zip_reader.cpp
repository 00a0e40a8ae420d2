#include "utils/zip_reader.hpp"

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "utils/utf8.hpp"

namespace korvel {

namespace {

constexpr uLong kFlagEncrypted = 1u << 0;
constexpr uLong kFlagUtf8 = 1u << 11;
constexpr size_t kEndRecord = 22;
constexpr size_t kEndSearch = kEndRecord + 0xffff;  // the record and the longest comment
constexpr size_t kShortField = 1000;

std::string unz_message(int code) {
  switch (code) {
    case UNZ_BADZIPFILE: return "not a valid zip archive";
    case UNZ_ERRNO: return "error reading the archive";
    case UNZ_CRCERROR: return "CRC-32 of the entry's data does not match";
    case UNZ_PARAMERROR: return "invalid reader parameter";
    case UNZ_INTERNALERROR: return "internal reader error";
    case UNZ_END_OF_LIST_OF_FILE: return "unexpected end of the central directory";
    default: return fmt::format("zip reader error {}", code);
  }
}

IoError data_error(std::string message) {
  return IoError(std::make_error_code(std::errc::io_error), std::move(message));
}

uint32_t le16(const char* p) {
  return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8;
}

// The offset of the end-of-central-directory record: the last signature in
// the final 65,557 bytes with room for the whole record after it.
std::optional<size_t> find_end_record(std::string_view bytes) {
  if (bytes.size() < kEndRecord) return std::nullopt;
  size_t lowest = bytes.size() > kEndSearch ? bytes.size() - kEndSearch : 0;
  for (size_t pos = bytes.size() - kEndRecord + 1; pos-- > lowest;) {
    if (bytes[pos] == 'P' && std::memcmp(bytes.data() + pos, "PK\x05\x06", 4) == 0) return pos;
  }
  return std::nullopt;
}

// "16 MiB" for whole mebibytes, else the byte count.
std::string size_text(uint64_t bytes) {
  constexpr uint64_t kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

// The packaged minizip compares the central header's sizes with
// `(unsigned long)-1`, which on LP64 never equals the 32-bit marker, so it
// never takes them from the ZIP64 extra field. Done here instead, in the
// field's order: uncompressed size, then compressed size.
void apply_zip64_sizes(unz_file_info64& info, std::string_view extra) {
  constexpr ZPOS64_T kMarker = 0xffffffff;
  if (info.uncompressed_size != kMarker && info.compressed_size != kMarker) return;
  auto le64 = [](const char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
    return v;
  };
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    uint32_t id = le16(extra.data() + at);
    size_t len = le16(extra.data() + at + 2);
    std::string_view data = extra.substr(at + 4, std::min(len, extra.size() - at - 4));
    if (id == 0x0001) {
      size_t k = 0;
      if (info.uncompressed_size == kMarker && k + 8 <= data.size()) {
        info.uncompressed_size = le64(data.data() + k);
        k += 8;
      }
      if (info.compressed_size == kMarker && k + 8 <= data.size()) {
        info.compressed_size = le64(data.data() + k);
      }
      return;
    }
    at += 4 + len;
  }
}

}  // namespace

bool zip_entry_name_is_text(std::string_view name, bool utf8_flag) {
  bool ascii = std::all_of(name.begin(), name.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii || (utf8_flag && is_valid_utf8(name));
}

std::unordered_map<std::string_view, size_t> index_zip_entries_by_name(
    const std::vector<ZipEntryName>& entries) {
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (zip_entry_name_is_text(entries[i])) index.insert_or_assign(entries[i].name, i);
  }
  return index;
}

// ---- The byte source minizip reads through: a view of the buffer, cut
// right after the end record so that minizip's own search (which looks back
// only 65,535 bytes and never at offset 0) finds that same record.

namespace detail {
struct ZipMemorySource {
  std::string_view bytes;
  uint64_t pos = 0;
};
}  // namespace detail

namespace {

voidpf ZCALLBACK mem_open(voidpf opaque, const void*, int) { return opaque; }
uLong ZCALLBACK mem_read(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<detail::ZipMemorySource*>(stream);
  if (s->pos >= s->bytes.size()) return 0;
  uint64_t n = std::min<uint64_t>(size, s->bytes.size() - s->pos);
  std::memcpy(buf, s->bytes.data() + s->pos, n);
  s->pos += n;
  return static_cast<uLong>(n);
}
uLong ZCALLBACK mem_write(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK mem_tell(voidpf, voidpf stream) {
  return static_cast<detail::ZipMemorySource*>(stream)->pos;
}
long ZCALLBACK mem_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<detail::ZipMemorySource*>(stream);
  uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? s->pos
                  : origin == ZLIB_FILEFUNC_SEEK_END ? s->bytes.size()
                                                     : 0;
  // minizip passes backward moves as wrapped-around unsigned offsets.
  uint64_t target = base + offset;
  if (target > s->bytes.size()) return -1;
  s->pos = target;
  return 0;
}
int ZCALLBACK mem_close(voidpf, voidpf) { return 0; }
int ZCALLBACK mem_error(voidpf, voidpf) { return 0; }

}  // namespace

struct ZipReader::EntryInfo {
  unz64_file_pos pos;
  uLong flag;
  uLong method;
  uint32_t crc;
  uint64_t compressed_size;
  uint64_t size;
};

ZipReader::ZipReader() : source_(std::make_unique<detail::ZipMemorySource>()) {}
ZipReader::ZipReader(ZipReader&& o) noexcept
    : source_(std::move(o.source_)),
      zip_(std::exchange(o.zip_, nullptr)),
      names_(std::move(o.names_)),
      infos_(std::move(o.infos_)) {}
ZipReader& ZipReader::operator=(ZipReader&& o) noexcept {
  if (this != &o) {
    if (zip_ != nullptr) unzClose(zip_);
    source_ = std::move(o.source_);
    zip_ = std::exchange(o.zip_, nullptr);
    names_ = std::move(o.names_);
    infos_ = std::move(o.infos_);
  }
  return *this;
}
ZipReader::~ZipReader() {
  if (zip_ != nullptr) unzClose(zip_);
}

Result<ZipReader, ZipReaderError> ZipReader::open(std::string_view bytes) {
  if (bytes.size() < kEndRecord) {
    return Err(ZipReaderError(
        fmt::format("{} bytes cannot hold an end of central directory record", bytes.size())));
  }
  auto end = find_end_record(bytes);
  if (!end) return Err(ZipReaderError("end of central directory record not found"));

  ZipReader reader;
  // An archive without entries: minizip refuses a record at offset 0, and
  // there is nothing to read anyway.
  const char* rec = bytes.data() + *end;
  if (le16(rec + 8) == 0 && le16(rec + 10) == 0 && le16(rec + 12) == 0 && le16(rec + 14) == 0) {
    return reader;
  }

  reader.source_->bytes = bytes.substr(0, *end + kEndRecord);
  zlib_filefunc64_def funcs{mem_open, mem_read,  mem_write, mem_tell,
                            mem_seek, mem_close, mem_error, reader.source_.get()};
  reader.zip_ = unzOpen2_64("", &funcs);
  if (reader.zip_ == nullptr) return Err(ZipReaderError("damaged end of central directory record"));
  unz_global_info64 global{};
  int rc = unzGetGlobalInfo64(reader.zip_, &global);
  if (rc != UNZ_OK) return Err(ZipReaderError(unz_message(rc)));
  // Each central header takes at least 46 bytes, which bounds the count.
  if (global.number_entry > bytes.size() / 46) {
    return Err(ZipReaderError("entry count is larger than the archive can hold"));
  }
  reader.names_.reserve(global.number_entry);
  reader.infos_.reserve(global.number_entry);

  // Room for the usual names and extra fields; a longer one (up to the
  // format's 65,535 bytes) grows its buffer and is read again. Two buffers
  // of the largest size for every jar were most of what a scan's workers
  // allocated.
  std::string name(kShortField, '\0');
  std::string extra(kShortField, '\0');
  rc = unzGoToFirstFile(reader.zip_);
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    rc = unzGetCurrentFileInfo64(reader.zip_, &info, name.data(), name.size(), extra.data(),
                                 extra.size(), nullptr, 0);
    if (rc == UNZ_OK && (info.size_filename > name.size() || info.size_file_extra > extra.size())) {
      name.resize(std::max<size_t>(name.size(), info.size_filename));
      extra.resize(std::max<size_t>(extra.size(), info.size_file_extra));
      rc = unzGetCurrentFileInfo64(reader.zip_, &info, name.data(), name.size(), extra.data(),
                                   extra.size(), nullptr, 0);
    }
    if (rc != UNZ_OK) break;
    apply_zip64_sizes(info, std::string_view(extra).substr(0, info.size_file_extra));
    EntryInfo e{};
    rc = unzGetFilePos64(reader.zip_, &e.pos);
    if (rc != UNZ_OK) return Err(ZipReaderError(unz_message(rc)));
    e.flag = info.flag;
    e.method = info.compression_method;
    e.crc = static_cast<uint32_t>(info.crc);
    e.compressed_size = info.compressed_size;
    e.size = info.uncompressed_size;
    reader.names_.push_back(
        ZipEntryName{std::string(name.data(), std::min<size_t>(info.size_filename, name.size())),
                     (info.flag & kFlagUtf8) != 0});
    reader.infos_.push_back(e);
    rc = unzGoToNextFile(reader.zip_);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) {
    return Err(ZipReaderError("damaged central directory: " + unz_message(rc)));
  }
  return reader;
}

Result<std::string, ZipEntryReadError> ZipReader::read_entry(size_t position, uint64_t max_size) {
  using R = Result<std::string, ZipEntryReadError>;
  auto zip_err = [](std::string m) -> R { return Err(ZipEntryReadError(ZipReaderError(m))); };
  auto io_err = [](std::string m) -> R { return Err(ZipEntryReadError(data_error(m))); };
  if (position >= infos_.size()) return zip_err(fmt::format("no entry at position {}", position));
  const EntryInfo& e = infos_[position];
  const std::string label = fmt::format("entry \"{}\"", utf8_lossy(names_[position].name));
  auto over_limit = [&] {
    return zip_err(fmt::format("{} is larger than the limit of {}", label, size_text(max_size)));
  };
  if ((e.flag & kFlagEncrypted) != 0) return zip_err(label + " is encrypted");
  if (e.method != 0 && e.method != Z_DEFLATED) {
    return zip_err(fmt::format("{} uses unsupported compression method {}", label, e.method));
  }
  if (e.size > max_size) return over_limit();

  // minizip checks the local header; the data itself is read straight from
  // the buffer.
  int rc = unzGoToFilePos64(zip_, &e.pos);
  if (rc != UNZ_OK) return zip_err(unz_message(rc));
  int method = 0, level = 0;
  rc = unzOpenCurrentFile2(zip_, &method, &level, 1);
  if (rc != UNZ_OK) return zip_err(fmt::format("cannot open {}: {}", label, unz_message(rc)));
  ZPOS64_T data_at = unzGetCurrentFileZStreamPos64(zip_);
  unzCloseCurrentFile(zip_);
  const std::string_view bytes = source_->bytes;
  if (data_at > bytes.size() || e.compressed_size > bytes.size() - data_at) {
    return io_err("entry data runs past the end of the archive");
  }
  const char* in = bytes.data() + data_at;

  std::string out;
  if (e.method == 0) {
    if (e.compressed_size > max_size) return over_limit();
    if (e.compressed_size != e.size) return io_err("stored entry's sizes differ");
    out.assign(in, e.compressed_size);
  } else {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return io_err("cannot start inflating");
    struct End {
      z_stream* zs;
      ~End() { inflateEnd(zs); }
    } end{&zs};
    out.resize(e.size);
    // Past the declared size the output goes to a scratch buffer, only
    // counted, so a lying header costs no memory on its way to the limit.
    std::string scratch;
    uint64_t total = 0;
    uint64_t in_left = e.compressed_size;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    for (;;) {
      if (zs.avail_in == 0 && in_left > 0) {
        auto n = static_cast<uInt>(std::min<uint64_t>(in_left, std::numeric_limits<uInt>::max()));
        zs.avail_in = n;
        in_left -= n;
      }
      char* dst;
      uint64_t room;
      if (total < out.size()) {
        dst = out.data() + total;
        room = out.size() - total;
      } else {
        if (scratch.empty()) scratch.resize(64 * 1024);
        dst = scratch.data();
        room = scratch.size();
      }
      zs.next_out = reinterpret_cast<Bytef*>(dst);
      zs.avail_out = static_cast<uInt>(std::min<uint64_t>(room, std::numeric_limits<uInt>::max()));
      const uInt before = zs.avail_out;
      const uInt given = zs.avail_in;
      // All the input is given at once: finishing in this call spares
      // zlib its 32 KB window.
      int z = inflate(&zs, in_left == 0 ? Z_FINISH : Z_NO_FLUSH);
      total += before - zs.avail_out;
      if (total > max_size) return over_limit();
      if (z == Z_STREAM_END) break;
      if (z == Z_DATA_ERROR) return io_err("corrupt compressed data");
      if (z == Z_MEM_ERROR) return io_err("out of memory while inflating");
      // Z_FINISH reports a full output as Z_BUF_ERROR after progress; only
      // a call that moved nothing with all input spent means a cut stream.
      const bool moved = zs.avail_out != before || zs.avail_in != given;
      if (z == Z_BUF_ERROR && !moved && zs.avail_in == 0 && in_left == 0) {
        return io_err("compressed data ends early");
      }
      if (z != Z_OK && z != Z_BUF_ERROR) return io_err(fmt::format("inflate failed ({})", z));
    }
    if (total > out.size()) return io_err("entry data is longer than its declared size");
    if (total < out.size()) return io_err("entry data is shorter than its declared size");
  }
  auto crc = static_cast<uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<z_size_t>(out.size())));
  if (crc != e.crc) return io_err("CRC-32 of the entry's data does not match");
  return out;
}

}  // namespace korvel
