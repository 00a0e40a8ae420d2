/*
 * Exercises the zip reader from end to end: entry specs are built into an archive in memory,
 * opened, and read back by position. Two helpers flatten the results into strings, so a test can
 * compare content, a structural error or a data error with one equality check. Damage is made
 * either through spec fields that contradict the data or by changing bytes of the finished
 * archive. A reader views the archive's bytes without owning them, so the string that holds them
 * has to stay alive and unchanged while entries are read.
 */
#include "utils/zip_reader.hpp"

#include <gtest/gtest.h>

#include "testing/zip_builder.hpp"

namespace korvel {
namespace {

using testing::build_zip;
using testing::zip_entry;
using testing::ZipArchiveSpec;
using testing::ZipEntrySpec;

// Success gives the fixed text "(opened)", so a test that expects an error fails with a readable
// difference instead of touching the error of a successful result.
std::string reader_error(std::string_view bytes) {
  auto r = ZipReader::open(bytes);
  return r ? "(opened)" : r.error().display();
}

// The entry's bytes, or "zip: ..." / "io: ..." for the two kinds of failure.
std::string read(ZipReader& zip, size_t position, uint64_t max_size = 1 << 20) {
  // Content comes back without a prefix, so a payload that itself starts with "zip: " or "io: "
  // could pass for a failure. The default limit of 1 MiB is above the largest payload read here,
  // 140,000 bytes, and so never hides a data error.
  auto r = zip.read_entry(position, max_size);
  if (r) return *r;
  if (auto* z = std::get_if<ZipReaderError>(&r.error())) return "zip: " + z->display();
  return "io: " + std::get<IoError>(r.error()).display();
}

TEST(IndexZipEntries, TextNamesWithTruePositions) {
  std::vector<ZipEntryName> entries{
      {"fabric.mod.json", false}, {"caf\xC3\xA9/mods.toml", true}, {"caf\xC3\xA9/unflagged", false},
      {"bad\xFF", true},          {"fabric.mod.json", false},      {"META-INF/MODS.TOML", false},
  };
  auto index = index_zip_entries_by_name(entries);
  // The names at 2 (not ASCII, no flag) and 3 (flagged, but invalid UTF-8) are left out yet still
  // use up their positions, so the last name maps to 5, not 3. The repeated name gives 4 instead
  // of 0, and upper case is kept.
  EXPECT_EQ(index,
            (std::unordered_map<std::string_view, size_t>{
                {"fabric.mod.json", 4}, {"caf\xC3\xA9/mods.toml", 1}, {"META-INF/MODS.TOML", 5}}));
}

TEST(ZipReader, ListsEntriesInDirectoryOrderAndReadsBothMethods) {
  ZipEntrySpec deflated = zip_entry("b/deflated.txt", std::string(5000, 'x') + "end");
  deflated.method = 8;
  ZipEntrySpec flagged = zip_entry("caf\xC3\xA9", "flagged");
  flagged.flags = 1 << 11;
  const std::string bytes =
      build_zip({zip_entry("a/stored.txt", "stored"), deflated, flagged, zip_entry("empty")});
  auto zip = ZipReader::open(bytes);
  ASSERT_TRUE(zip) << zip.error().display();
  ASSERT_EQ(zip->entries().size(), 4u);
  EXPECT_EQ(zip->entries()[1].name, "b/deflated.txt");
  EXPECT_FALSE(zip->entries()[1].utf8_flag);
  EXPECT_TRUE(zip->entries()[2].utf8_flag);
  EXPECT_EQ(read(*zip, 0), "stored");
  EXPECT_EQ(read(*zip, 1), std::string(5000, 'x') + "end");
  EXPECT_EQ(read(*zip, 3), "");
  EXPECT_EQ(read(*zip, 0), "stored");  // any order, any number of times
}

TEST(ZipReader, ListsNamesOfAnyLengthBesideTheirNeighbours) {
  // Around the reader's first buffer size and up to the format's longest;
  // in ZIP64 the sizes come from an extra field read with the name.
  for (size_t length : {size_t{999}, size_t{1000}, size_t{1001}, size_t{4000}, size_t{65535}}) {
    for (bool zip64 : {false, true}) {
      std::string long_name(length, 'n');
      // A distinct last byte shows whether the end of the name was lost or overwritten. 1000 still
      // fits the first buffer; 1001 is the first length that forces a second read.
      long_name.back() = 'z';
      ZipEntrySpec deflated = zip_entry(long_name, std::string(3000, 'd'));
      deflated.method = 8;
      const std::string bytes =
          build_zip({zip_entry("a", "first"), deflated, zip_entry("c", "last")}, {"", zip64});
      auto zip = ZipReader::open(bytes);
      ASSERT_TRUE(zip) << length << ": " << zip.error().display();
      ASSERT_EQ(zip->entries().size(), 3u);
      EXPECT_EQ(zip->entries()[1].name, long_name) << length;
      // The buffer keeps its grown size and old content, so a one-byte name after a long one
      // checks that names are cut to their own length.
      EXPECT_EQ(zip->entries()[2].name, "c") << length;
      EXPECT_EQ(read(*zip, 1), std::string(3000, 'd')) << length;
      EXPECT_EQ(read(*zip, 2), "last") << length;
    }
  }
}

TEST(ZipReader, DeflatedDataLongerThanDeclaredIsADataError) {
  // Data that runs past the declared size, by a little or by far, ends in
  // the scratch buffer and is refused, never taken as a cut stream.
  const std::string data = std::string(70000, 'a') + std::string(70000, 'b');
  // With 0 declared, the output goes to the 65,536-byte scratch buffer from the start and needs
  // three rounds for 140,000 bytes. With 139,999, a single byte spills over.
  for (uint32_t declared : {0u, 1u, 69999u, 139999u}) {
    ZipEntrySpec entry = zip_entry("long", data);
    entry.method = 8;
    entry.declared_size = declared;
    const std::string bytes = build_zip({entry});
    auto zip = ZipReader::open(bytes);
    ASSERT_TRUE(zip) << zip.error().display();
    EXPECT_EQ(read(*zip, 0), "io: entry data is longer than its declared size") << declared;
  }
}

TEST(ZipReader, FindsTheEndRecordBehindTheLongestCommentAndInZip64) {
  const std::vector<ZipEntrySpec> entries{zip_entry("x", "1"), zip_entry("y", "22")};
  for (bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64);
    // The record and this comment take 22 + 65,535 = 65,557 bytes, so the signature sits at the
    // very first offset the search still covers.
    const std::string bytes = build_zip(entries, ZipArchiveSpec{std::string(65535, 'c'), zip64});
    auto zip = ZipReader::open(bytes);
    ASSERT_TRUE(zip) << zip.error().display();
    ASSERT_EQ(zip->entries().size(), 2u);
    EXPECT_EQ(read(*zip, 1), "22");
  }
  // One byte more between the record and the end puts it out of reach.
  std::string far = build_zip(entries, ZipArchiveSpec{std::string(65535, 'c'), false}) + "!";
  EXPECT_EQ(reader_error(far), "end of central directory record not found");
}

TEST(ZipReader, RefusesWhatIsNoArchive) {
  const std::string good = build_zip({zip_entry("x", "1")});
  std::string bad_directory = good;
  // The end record stays intact, so opening gets as far as the first central header and fails
  // there.
  bad_directory[good.find("PK\x01\x02")] = 'Q';
  const struct {
    std::string name, bytes, error;
  } cases[] = {
      {"empty", "", "0 bytes cannot hold an end of central directory record"},
      {"short", std::string("PK\x05\x06", 4) + std::string(17, '\0'),
       "21 bytes cannot hold an end of central directory record"},
      {"text", std::string(100, 'a'), "end of central directory record not found"},
      {"damaged directory", bad_directory, "damaged central directory: not a valid zip archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reader_error(c.bytes), c.error);
  }
  // An archive without entries is valid.
  auto none = ZipReader::open(build_zip({}));
  // The built string is already gone here. That works because an archive with zero counts returns
  // before the reader keeps a view of its bytes; one with entries needs a named string.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->entries().empty());
}

TEST(ZipReader, EntryFailuresTellStructureFromData) {
  ZipEntrySpec bzip2 = zip_entry("bzip2", "data");
  bzip2.method = 12;
  ZipEntrySpec corrupt = zip_entry("corrupt", "data");
  corrupt.method = 8;
  // The low three bits of 0xff mark a final block of the reserved type 3, which inflate rejects at
  // once.
  corrupt.raw_payload = std::string("\xff\xff\xff\xff", 4);
  ZipEntrySpec bad_crc = zip_entry("bad crc", "data");
  bad_crc.crc32 = 1;
  ZipEntrySpec short_data = zip_entry("short", "data");
  short_data.method = 8;
  // The stream ends properly after 4 bytes, so the size comparison fails, not the check for cut
  // input.
  short_data.declared_size = 10;
  ZipEntrySpec encrypted = zip_entry("locked", "data");
  encrypted.flags = 1;
  std::string bytes = build_zip(
      {bzip2, corrupt, bad_crc, short_data, encrypted, zip_entry("big", std::string(2000, 'b'))});
  auto zip = ZipReader::open(bytes);
  ASSERT_TRUE(zip) << zip.error().display();
  EXPECT_EQ(read(*zip, 0), "zip: entry \"bzip2\" uses unsupported compression method 12");
  EXPECT_EQ(read(*zip, 1), "io: corrupt compressed data");
  EXPECT_EQ(read(*zip, 2), "io: CRC-32 of the entry's data does not match");
  EXPECT_EQ(read(*zip, 3), "io: entry data is shorter than its declared size");
  EXPECT_EQ(read(*zip, 4), "zip: entry \"locked\" is encrypted");
  // The limit is inclusive: 2000 declared bytes fail against 1999 and pass against 2000.
  EXPECT_EQ(read(*zip, 5, 1999), "zip: entry \"big\" is larger than the limit of 1999 bytes");
  EXPECT_EQ(read(*zip, 5, 2000), std::string(2000, 'b'));
  EXPECT_EQ(read(*zip, 6), "zip: no entry at position 6");

  // A damaged local header: the entry cannot be opened.
  std::string damaged = build_zip({zip_entry("x", "1")});
  // Byte 0 belongs to the first local header's signature. Opening reads just the central
  // directory, so the damage shows up when the entry is read.
  damaged[0] = 'Q';
  auto broken = ZipReader::open(damaged);
  ASSERT_TRUE(broken);
  EXPECT_EQ(read(*broken, 0), "zip: cannot open entry \"x\": not a valid zip archive");
}

TEST(ZipReader, DeflateDataCutShortIsADataError) {
  ZipEntrySpec full = zip_entry("t", std::string(10000, 'q') + std::string(3000, 'r'));
  full.method = 8;
  const std::string one = build_zip({full});
  // The same entry with half of its compressed stream (which starts after
  // the 30-byte local header and the one-byte name).
  ZipEntrySpec cut = full;
  std::string payload = one.substr(31, one.find("PK\x01\x02") - 31);
  // Inflating uses up the half stream, then a further call moves nothing with no input left, which
  // is what tells a cut stream from a full output buffer.
  cut.raw_payload = payload.substr(0, payload.size() / 2);
  auto half = build_zip({cut});
  auto cut_zip = ZipReader::open(half);
  ASSERT_TRUE(cut_zip);
  EXPECT_EQ(read(*cut_zip, 0), "io: compressed data ends early");
}

}  // namespace
}  // namespace korvel
