/*
 * Unpacks a zip archive into a directory, reading it with minizip through callbacks over a file
 * this code opened. extract_zip opens the archive, lists its central directory and then writes the
 * entries one by one; names that do not map to a path below the destination and symbolic links are
 * passed over. An Extractor carries the state between these steps: the open reader, the
 * destination's descriptor, the bytes written and the archive ranges already used. Its open must
 * come first, and the other methods work on the reader it leaves behind.
 */
#include "utils/zip.hpp"

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "utils/platform/file.hpp"
#include "utils/zip_reader.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr size_t kIoBuffer = 8192;
constexpr uLong kFlagEncrypted = 1u << 0;
// Set when the entry declares its name to be UTF-8.
constexpr uLong kFlagUtf8 = 1u << 11;
constexpr uLong kHostUnix = 3;
// The fixed part of a local header; the name, the extra field and then the data follow it.
constexpr uint64_t kLocalHeader = 30;
// The file-type bits of a Unix mode as zip entries made on Unix carry it.
constexpr uLong kUnixTypeMask = 0170000;
constexpr uLong kUnixSymlink = 0120000;

// ---- Byte source for the reader: the archive file opened by us, read
// through one 8 KiB buffer. Reads go by offset, so the reader's position is
// ours alone and a look at a local header never disturbs it.

struct Source {
  platform::File file;
  std::vector<char> buf = std::vector<char>(kIoBuffer);
  uint64_t buf_start = 0;  // file offset of buf[0]
  size_t buf_len = 0;
  uint64_t pos = 0;
  // Stays set once a read has failed, so zerror keeps reporting it for the rest of this archive.
  bool failed = false;

  // Copies what the buffer holds and refills it until the request is met. With bytes 0 to 8191
  // buffered, reading 10 bytes at 8190 takes 2 from the buffer, refills it at 8192 and takes the
  // other 8. A return below `size` means the end of the file or a failure, which `failed` tells
  // apart.
  size_t read(char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
      if (pos >= buf_start && pos < buf_start + buf_len) {
        auto at = static_cast<size_t>(pos - buf_start);
        size_t n = std::min(size - done, buf_len - at);
        std::memcpy(out + done, buf.data() + at, n);
        done += n;
        pos += n;
        continue;
      }
      // Large reads skip the buffer.
      bool direct = size - done >= buf.size();
      auto got = direct ? platform::read_full_at(file, pos, out + done, size - done)
                        : platform::read_full_at(file, pos, buf.data(), buf.size());
      if (!got) {
        failed = true;
        break;
      }
      // A direct read leaves the buffer and its offsets alone, so what it holds stays usable.
      // There is no second attempt: a short count is returned as it is.
      if (direct) {
        done += *got;
        pos += *got;
        break;
      }
      buf_start = pos;
      buf_len = *got;
      if (buf_len == 0) break;
    }
    return done;
  }

  bool seek(ZPOS64_T offset, int origin) {
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
      base = pos;
    } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
      auto id = platform::file_identity(file);
      if (!id) return false;
      base = id->size;
    }
    // The offset is unsigned, so a step backwards arrives as a wrapped value and the sum wraps
    // back: base 100 with an offset of -22 gives 78.
    pos = base + offset;
    return true;
  }
};

// The "file name" minizip passes here is the Source given to unzOpen2_64; returning it makes it
// the stream of all the other callbacks.
voidpf ZCALLBACK zopen(voidpf, const void* source, int) { return const_cast<void*>(source); }
uLong ZCALLBACK zread(voidpf, voidpf stream, void* buf, uLong size) {
  return static_cast<uLong>(static_cast<Source*>(stream)->read(static_cast<char*>(buf), size));
}
// Archives are only read here; the callback merely fills its slot in the table.
uLong ZCALLBACK zwrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK ztell(voidpf, voidpf stream) { return static_cast<Source*>(stream)->pos; }
long ZCALLBACK zseek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  return static_cast<Source*>(stream)->seek(offset, origin) ? 0 : -1;
}
int ZCALLBACK zclose(voidpf, voidpf stream) {
  return static_cast<Source*>(stream)->file.close() ? 0 : -1;
}
int ZCALLBACK zerror(voidpf, voidpf stream) { return static_cast<Source*>(stream)->failed; }

std::string unz_message(int code) {
  switch (code) {
    case UNZ_BADZIPFILE: return "not a valid zip archive";
    case UNZ_ERRNO: return "error reading the archive file";
    case UNZ_CRCERROR: return "CRC-32 of the entry's data does not match";
    case UNZ_PARAMERROR: return "invalid reader parameter";
    case UNZ_INTERNALERROR: return "internal reader error";
    case UNZ_END_OF_LIST_OF_FILE: return "unexpected end of the central directory";
    default: return fmt::format("zip reader error {}", code);
  }
}

ZipExtractError zip_err(std::string message) {
  return ZipExtractError(ZipReaderError(std::move(message)));
}
ZipExtractError io_err(std::errc err) {
  return ZipExtractError(IoError(std::make_error_code(err)));
}
ZipExtractError io_err(IoError err) { return ZipExtractError(std::move(err)); }
// For failures found while an entry's data is read or its reader closed; what the headers already
// show goes through zip_err instead.
ZipExtractError io_msg(std::string message) {
  return ZipExtractError(IoError(std::make_error_code(std::errc::io_error), std::move(message)));
}

// What the central directory says of one entry. `pos` lets extract_file return to it directly
// instead of walking the directory again.
struct ExtractEntry {
  std::string name;
  unz64_file_pos pos;
  bool is_dir;
  bool is_symlink;
  uLong flag;
  uLong method;
  uint64_t size;
  uint64_t compressed_size;
  // Execute bits of an entry made on Unix; other mode bits are not kept.
  uint32_t exec_bits;
};

using platform::File;

// True for a file that ends in an end-of-central-directory record declaring
// no entries and an empty central directory.
bool is_empty_archive(const fs::path& archive) {
  std::ifstream in(archive, std::ios::binary | std::ios::ate);
  if (!in) return false;
  auto size = static_cast<uint64_t>(in.tellg());
  constexpr uint64_t kRecord = 22;
  if (size < kRecord) return false;
  // The record may be followed by a comment whose length is a 16-bit field, so it starts at most
  // 22 + 65535 bytes before the end.
  uint64_t tail = std::min<uint64_t>(size, kRecord + 0xffff);
  std::string buf(tail, '\0');
  in.seekg(static_cast<std::streamoff>(size - tail));
  if (!in.read(buf.data(), static_cast<std::streamsize>(tail))) return false;
  auto u16 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(buf[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(buf[at + 1])) << 8;
  };
  // Searches backwards, so the last signature in the file decides. The first position tried is
  // tail - 22, which keeps every field read below inside the buffer.
  for (size_t pos = tail - kRecord + 1; pos-- > 0;) {
    if (buf.compare(pos, 4, "PK\x05\x06") != 0) continue;
    // Entries on this disk, total entries, central-directory size.
    return u16(pos + 8) == 0 && u16(pos + 10) == 0 && u16(pos + 12) == 0 && u16(pos + 14) == 0 &&
           pos + kRecord + u16(pos + 20) == tail;
  }
  return false;
}

// One extraction: the reader over the archive and the destination, opened
// the first time something is written.
class Extractor {
 public:
  // unzClose calls zclose on source_, which is still alive here because members are destroyed
  // after this body.
  ~Extractor() {
    if (zip_ != nullptr) unzClose(zip_);
  }

  Result<void, ZipExtractError> open(const fs::path& archive) {
    auto file = platform::open_file(archive);
    if (!file) return Err(io_err(file.error()));
    source_.file = std::move(*file);
    zlib_filefunc64_def funcs{zopen, zread, zwrite, ztell, zseek, zclose, zerror, nullptr};
    // The reader keeps the address of source_, so an Extractor must stay where it is while the
    // archive is open.
    zip_ = unzOpen2_64(&source_, &funcs);
    if (zip_ == nullptr) {
      // The reader has closed the file already. It refuses archives
      // without entries, which are valid and simply hold nothing.
      if (is_empty_archive(archive)) return {};
      return Err(zip_err("not a valid zip archive (no central directory found)"));
    }
    return {};
  }

  Result<std::vector<ExtractEntry>, ZipExtractError> entries() {
    std::vector<ExtractEntry> out;
    if (zip_ == nullptr) return out;
    unz_global_info64 global{};
    int rc = unzGetGlobalInfo64(zip_, &global);
    if (rc != UNZ_OK) return Err(zip_err(unz_message(rc)));
    if (global.number_entry == 0) return out;
    rc = unzGoToFirstFile(zip_);
    // A name's length is a 16-bit field, so the longest name and a terminator fit.
    std::vector<char> name(65536);
    while (rc == UNZ_OK) {
      unz_file_info64 info{};
      rc = unzGetCurrentFileInfo64(zip_, &info, name.data(), name.size(), nullptr, 0, nullptr, 0);
      if (rc != UNZ_OK) return Err(zip_err(unz_message(rc)));
      // Built from the stored length and not up to a terminator, so a NUL inside the name survives
      // for safe_entry_path to refuse.
      std::string entry_name(name.data(), std::min<size_t>(info.size_filename, name.size()));
      // Entries whose names fail this test are left out of the list without an error.
      if (zip_entry_name_is_text(entry_name, (info.flag & kFlagUtf8) != 0)) {
        unz64_file_pos pos{};
        rc = unzGetFilePos64(zip_, &pos);
        if (rc != UNZ_OK) return Err(zip_err(unz_message(rc)));
        bool is_dir = !entry_name.empty() && entry_name.back() == '/';
        // The high byte of `version` names the system that made the entry, and only for Unix is
        // the upper half of external_fa read as a mode. Mode 0120777 masks to 0120000, a link;
        // 0100755 leaves execute bits 0111.
        bool is_link = (info.version >> 8) == kHostUnix &&
                       ((info.external_fa >> 16) & kUnixTypeMask) == kUnixSymlink;
        uint32_t exec_bits = (info.version >> 8) == kHostUnix ? (info.external_fa >> 16) & 0111 : 0;
        out.push_back(ExtractEntry{std::move(entry_name), pos, is_dir, is_link, info.flag,
                                   info.compression_method, info.uncompressed_size,
                                   info.compressed_size, static_cast<uint32_t>(exec_bits)});
      }
      rc = unzGoToNextFile(zip_);
    }
    // Running off the end of the list is the normal way out; any other code, one from
    // unzGoToFirstFile included, is a failure.
    if (rc != UNZ_END_OF_LIST_OF_FILE) return Err(zip_err(unz_message(rc)));
    return out;
  }

  // Creates every directory of `rel` below the destination without
  // following links, and returns a descriptor of the last one.
  Result<File, ZipExtractError> make_dirs(const fs::path& dest, const fs::path& rel) {
    // The destination is created on the first write, so an archive with nothing to extract leaves
    // no directory behind.
    if (!dest_.is_open()) {
      std::error_code ec;
      fs::create_directories(dest, ec);
      if (ec) return Err(ZipExtractError(IoError(ec)));
      auto d = platform::open_dir(dest);
      if (!d) return Err(io_err(d.error()));
      dest_ = std::move(*d);
    }
    // A duplicate, because the walk replaces its descriptor at each step while dest_ must stay
    // open for later entries. An empty `rel`, the parent of a top-level file, returns it
    // unchanged.
    auto cur = platform::duplicate(dest_);
    if (!cur) return Err(io_err(cur.error()));
    for (const auto& part : rel) {
      if (auto made = platform::make_dir_at(*cur, part); !made) return Err(io_err(made.error()));
      // Never through a link: an existing link inside the destination is
      // never used as a way out of it.
      auto next = platform::open_dir_at(*cur, part);
      if (!next) return Err(io_err(next.error()));
      *cur = std::move(*next);
    }
    return std::move(*cur);
  }

  // Writes one file entry. The parent directories are made first, but the target is touched only
  // after the directory's values and the local header have passed, so a refused entry leaves an
  // existing file of that name in place.
  Result<void, ZipExtractError> extract_file(const fs::path& dest, const fs::path& rel,
                                             const ExtractEntry& entry,
                                             const ZipExtractLimits& limits) {
    auto parent = make_dirs(dest, rel.parent_path());
    if (!parent) return Err(parent.error());

    int rc = unzGoToFilePos64(zip_, &entry.pos);
    if (rc != UNZ_OK) return Err(zip_err(unz_message(rc)));
    if ((entry.flag & kFlagEncrypted) != 0) {
      return Err(zip_err(fmt::format("entry {} is encrypted", entry.name)));
    }
    if (entry.method != 0 && entry.method != Z_DEFLATED) {
      return Err(zip_err(fmt::format("entry {} uses unsupported compression method {}", entry.name,
                                     entry.method)));
    }
    if (entry.size > limits.max_entry_size) {
      return Err(zip_err(fmt::format("entry {} expands to {} bytes, more than the limit of {}",
                                     entry.name, entry.size, limits.max_entry_size)));
    }
    // Compares with what is left of the limit, which cannot overflow as a sum could: with a limit
    // of 100 and 80 written, an entry of 30 exceeds the remaining 20. written_ stays within the
    // limit as long as every call gets the same one.
    if (entry.size > limits.max_total_size - written_) {
      return Err(zip_err(
          fmt::format("entry {} would bring the extracted bytes beyond the archive's limit of {}",
                      entry.name, limits.max_total_size)));
    }
    rc = unzOpenCurrentFile(zip_);
    if (rc != UNZ_OK) return Err(zip_err(unz_message(rc)));
    // Closes the entry on each early return below; the normal path disarms it and closes by hand
    // to see the result.
    struct CloseEntry {
      unzFile zip;
      bool open = true;
      ~CloseEntry() {
        if (open) unzCloseCurrentFile(zip);
      }
    } guard{zip_};
    // Needs the entry open, as the position of its data is known only then.
    if (auto local = check_local_header(entry); !local) return local;

    auto out = create_target(*parent, rel.filename(), 0666 | entry.exec_bits);
    if (!out) return Err(out.error());

    std::vector<char> buf(kIoBuffer);
    uint64_t total = 0;
    for (;;) {
      int n = unzReadCurrentFile(zip_, buf.data(), static_cast<unsigned>(buf.size()));
      if (n < 0) {
        return Err(io_msg(n == Z_DATA_ERROR ? "corrupt compressed data" : unz_message(n)));
      }
      if (n == 0) break;
      total += static_cast<uint64_t>(n);
      // Checked before the write, so the file never receives more bytes than the entry declared.
      if (total > entry.size || total > limits.max_entry_size) {
        return Err(io_msg("entry data is longer than its declared size"));
      }
      auto w = platform::write_all(*out, std::string_view(buf.data(), static_cast<size_t>(n)));
      if (!w) return Err(io_err(w.error()));
    }
    written_ += total;
    if (total != entry.size) return Err(io_msg("entry data is shorter than its declared size"));
    guard.open = false;
    // minizip reports a CRC mismatch only here, once all the data has been read.
    rc = unzCloseCurrentFile(zip_);
    if (rc != UNZ_OK) return Err(io_msg(unz_message(rc)));
    // Closed explicitly so that a failure at this point is reported as well.
    if (auto closed = out->close(); !closed) return Err(io_err(closed.error()));
    return {};
  }

 private:
  // The local header of the entry just opened must carry the directory's
  // name, and its data must not overlap another written entry's: otherwise
  // a small archive could write the same bytes many times over.
  Result<void, ZipExtractError> check_local_header(const ExtractEntry& entry) {
    int extra = unzGetLocalExtrafield(zip_, nullptr, 0);
    // Works back from where the data starts. With a 5-byte name, no extra field and data at 135,
    // the header is 35 bytes long and starts at 100; 50 compressed bytes make the span 100 to 185.
    ZPOS64_T data = unzGetCurrentFileZStreamPos64(zip_);
    uint64_t name_len = entry.name.size();
    uint64_t header_len = kLocalHeader + name_len + static_cast<uint64_t>(std::max(extra, 0));
    if (extra < 0 || data < header_len) return Err(zip_err(unz_message(UNZ_BADZIPFILE)));
    uint64_t start = data - header_len;
    std::string local(name_len, '\0');
    auto read = platform::read_full_at(source_.file, start + kLocalHeader, local.data(), name_len);
    if (!read || *read != name_len) return Err(zip_err(unz_message(UNZ_ERRNO)));
    if (local != entry.name) {
      return Err(zip_err(fmt::format("local header of entry {} names another entry", entry.name)));
    }
    uint64_t end = data + entry.compressed_size;
    // A sum smaller than one of its parts has wrapped around.
    if (end < data) return Err(zip_err(unz_message(UNZ_BADZIPFILE)));
    // Spans never overlap one another, so the neighbours tell.
    auto next = spans_.lower_bound(start);
    // An end is the first byte after its span, so adjacent entries may touch. Two directory
    // records for the same local header have equal starts and are caught by the first test.
    bool overlaps = (next != spans_.end() && next->first < end) ||
                    (next != spans_.begin() && std::prev(next)->second > start);
    if (overlaps) {
      return Err(zip_err(fmt::format("data of entry {} overlaps another entry's", entry.name)));
    }
    spans_.emplace(start, end);
    return {};
  }

  // A fresh file at `name`: whatever file had the name is removed first, so
  // an existing hard link is never written through; a link there is refused.
  Result<File, ZipExtractError> create_target(const File& dir, const fs::path& name,
                                              uint32_t mode) {
    auto kind = platform::entry_kind_at(dir, name);
    if (!kind) return Err(io_err(kind.error()));
    if (*kind == platform::EntryKind::Link) {
      return Err(io_err(std::errc::too_many_symbolic_link_levels));
    }
    // When an archive holds a name twice, this removes the earlier file and the later entry wins.
    if (*kind != platform::EntryKind::Missing) {
      if (auto removed = platform::remove_file_at(dir, name); !removed) {
        return Err(io_err(removed.error()));
      }
    }
    auto out =
        platform::open_file_at(dir, name, platform::for_writing(mode, platform::Create::Exclusive));
    if (!out) return Err(io_err(out.error()));
    return std::move(*out);
  }

  Source source_;
  // Null before open and also after opening an archive without entries.
  unzFile zip_ = nullptr;
  File dest_;
  // The bytes written so far, against the archive's total limit.
  uint64_t written_ = 0;
  // Start and end of each written entry's local header and data.
  std::map<uint64_t, uint64_t> spans_;
};

}  // namespace

// Turns an entry name into a relative path, or nothing if it is absolute, has a drive letter,
// holds a NUL or contains "..". Both slashes separate on every platform, and empty and "." parts
// are dropped: "a\./b//c" gives a/b/c. "a/../b" is refused and not resolved, though it would stay
// inside.
std::optional<fs::path> safe_entry_path(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.front() == '/' || name.front() == '\\') return std::nullopt;
  auto ascii_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (name.size() >= 2 && ascii_letter(name[0]) && name[1] == ':') return std::nullopt;
  // A system call taking a C string would stop at the NUL and use a different name from the one
  // checked here.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  fs::path out;
  bool any = false;
  size_t start = 0;
  // Includes start == size so that the last part is seen; after a trailing slash that part is
  // empty and dropped.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      out /= fs::path(std::string(part));
      any = true;
    }
    start = end + 1;
  }
  // Names such as "./" leave no part. Refusing them means a returned path has at least one
  // component, which extract_zip relies on when it reads the first.
  if (!any) return std::nullopt;
  return out;
}

// The paths are taken by value so that the coroutine owns them while it is suspended. The first
// failure ends the run, and what was extracted before it stays on disk.
Task<Result<void, ZipExtractError>> extract_zip(fs::path archive_path, fs::path dest_dir,
                                                bool skip_meta_inf, ZipExtractLimits limits) {
  auto ex = std::make_unique<Extractor>();
  auto opened = co_await run_blocking([&] { return ex->open(archive_path); });
  if (!opened) co_return Err(opened.error());
  auto entries = co_await run_blocking([&] { return ex->entries(); });
  if (!entries) co_return Err(entries.error());

  for (const auto& entry : *entries) {
    auto rel = safe_entry_path(entry.name);
    if (!rel || entry.is_symlink) continue;
    // Compares the first component only and minds case: "META-INF/x" is skipped, "lib/META-INF/x"
    // is extracted.
    if (skip_meta_inf && *rel->begin() == "META-INF") continue;
    // One entry per trip to the blocking pool, strictly in order.
    auto done = co_await run_blocking([&]() -> Result<void, ZipExtractError> {
      if (entry.is_dir) {
        auto made = ex->make_dirs(dest_dir, *rel);
        if (!made) return Err(made.error());
        return {};
      }
      return ex->extract_file(dest_dir, *rel, entry, limits);
    });
    if (!done) co_return Err(done.error());
  }
  co_return Result<void, ZipExtractError>{};
}

}  // namespace korvel
