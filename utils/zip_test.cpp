/*
 * Exercises zip extraction from entry-name checks up to whole archives, mostly by building an
 * archive in a temporary directory, extracting it and comparing the resulting tree with an exact
 * set of strings. The exact comparison catches stray files as well as missing ones. Two outcomes
 * are kept apart throughout: entries that are silently skipped while extraction succeeds, and
 * entries that stop it with a Zip or Io error. After such a stop, what was already written stays
 * on disk, and several tests pin down exactly what that is. The archives come from a builder whose
 * spec fields can be made to disagree with the data, from hand-assembled bytes, or from the
 * system's zip tool.
 */
#include "utils/zip.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_zip;
using testing::zip_entry;
using testing::ZipEntrySpec;

// Reads in binary mode so bytes compare exactly. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates missing parent directories and replaces old contents. The stream closes on return, so
// the data is on disk before an extraction starts.
void write_file(const fs::path& p, std::string_view data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

// Everything below `root`: "dir/" for directories, "file=contents" for files.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  // A missing root and an empty one both give an empty set, so tests that care about the
  // difference call fs::exists themselves.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = e.path().lexically_relative(root).generic_string();
    // Links must be tested first: is_directory follows them, so a link to a directory would
    // otherwise be listed as "dir/". The iterator does not descend into linked directories by
    // default.
    if (e.is_symlink()) {
      out.insert(rel + "@");
    } else if (e.is_directory()) {
      out.insert(rel + "/");
    } else {
      out.insert(rel + "=" + read_file(e.path()));
    }
  }
  return out;
}

// Runs the asynchronous extractor to completion on the calling thread, so the tree can be
// inspected as soon as this returns.
Result<void, ZipExtractError> extract(const fs::path& archive, const fs::path& dest,
                                      bool skip_meta_inf = false, ZipExtractLimits limits = {}) {
  return block_on(extract_zip(archive, dest, skip_meta_inf, limits));
}

TEST(SafeEntryPath, Names) {
  // An empty optional means the name is refused; otherwise the string is the normalized path.
  // Backslashes count as separators, and only a whole ".." component is refused, so "..a/b.."
  // passes. A drive prefix needs a letter, so "1:x" is an ordinary name. The NUL case passes its
  // length, 3, because the literal alone would end at "a" and be accepted.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"../x", std::nullopt},
      {"a/../b", std::nullopt},
      {"a/..", std::nullopt},
      {"a\\..\\b", std::nullopt},
      {"/x", std::nullopt},
      {"\\x", std::nullopt},
      {"C:x", std::nullopt},
      {"c:/x", std::nullopt},
      {"//server/share/x", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
      {"a/./", "a"},
      {std::string("a\0b", 3), std::nullopt},
      {"./a/b", "a/b"},
      {"a//b/", "a/b"},
      {"dir\\", "dir"},
      {"lib\\win\\x.dll", "lib/win/x.dll"},
      {"..a/b..", "..a/b.."},
      {"1:x", "1:x"},
  };
  for (const auto& [name, want] : cases) {
    SCOPED_TRACE(name);
    auto got = safe_entry_path(name);
    // This has to be an ASSERT: once both sides agree, a present result guarantees that *want
    // below is valid.
    ASSERT_EQ(got.has_value(), want.has_value());
    if (got) {
      EXPECT_EQ(got->generic_string(), *want);
    }
  }
}

TEST(ExtractZip, WritesSafeNamesAndSkipsTheRest) {
  TempDir tmp;
  fs::path archive = tmp / "natives.jar";
  write_zip(archive, {
                         zip_entry("../x", "escape"),
                         zip_entry("a/../b", "escape"),
                         zip_entry("/x", "absolute"),
                         zip_entry("\\x", "absolute"),
                         zip_entry("C:x", "drive"),
                         zip_entry("c:/x", "drive"),
                         zip_entry("//server/share/x", "unc"),
                         zip_entry("", "empty"),
                         zip_entry(".", "dot"),
                         zip_entry("./", ""),
                         zip_entry("./a/b", "ab"),
                         zip_entry("a//c/", ""),
                         zip_entry("lib/x.dll", "dll"),
                         zip_entry("dir\\", "backslash file"),
                     });
  // The destination is nested two levels deep and does not exist yet, so "../x" would land in
  // out/, which is checked below as a whole.
  fs::path dest = tmp / "out" / "natives";
  auto r = extract(archive, dest);
  ASSERT_TRUE(r) << r.error().display();
  // "a/" appears although no entry names it: parents are made on demand for "./a/b". The entry
  // "dir\" loses its trailing backslash but is still written as a file; only a trailing forward
  // slash makes a directory entry here.
  EXPECT_EQ(tree(dest), (std::set<std::string>{"a/", "a/b=ab", "a/c/", "lib/", "lib/x.dll=dll",
                                               "dir=backslash file"}));
  // Nothing landed next to the destination or at the root of the temp dir.
  EXPECT_EQ(tree(tmp / "out"),
            (std::set<std::string>{"natives/", "natives/a/", "natives/a/b=ab", "natives/a/c/",
                                   "natives/lib/", "natives/lib/x.dll=dll",
                                   "natives/dir=backslash file"}));
  EXPECT_FALSE(fs::exists(tmp / "x"));
  EXPECT_FALSE(fs::exists(tmp / "b"));
}

TEST(ExtractZip, MetaInfRule) {
  TempDir tmp;
  fs::path archive = tmp / "a.jar";
  // The names probe the edges of the rule: it looks at the normalized path, so "./META-INF/x"
  // counts, but it is case-sensitive and matches only a complete first component.
  write_zip(archive, {zip_entry("META-INF/MANIFEST.MF", "m"), zip_entry("META-INF/"),
                      zip_entry("./META-INF/x", "x"), zip_entry("meta-inf/x", "lower"),
                      zip_entry("lib/META-INF/x", "nested"), zip_entry("META-INF.txt", "txt")});
  // Entries expected in both modes. Keeping "meta-inf" and "META-INF" apart in the second run
  // needs a case-sensitive file system.
  const std::set<std::string> always{"meta-inf/",     "meta-inf/x=lower",      "lib/",
                                     "lib/META-INF/", "lib/META-INF/x=nested", "META-INF.txt=txt"};
  ASSERT_TRUE(extract(archive, tmp / "skip", true));
  EXPECT_EQ(tree(tmp / "skip"), always);

  ASSERT_TRUE(extract(archive, tmp / "keep", false));
  std::set<std::string> all = always;
  all.insert({"META-INF/", "META-INF/MANIFEST.MF=m", "META-INF/x=x"});
  EXPECT_EQ(tree(tmp / "keep"), all);
}

TEST(ExtractZip, NameEncodingDecidesWhetherAnEntryIsText) {
  TempDir tmp;
  const std::string utf8 = "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb";  // Cyrillic, valid UTF-8
  ZipEntrySpec legacy = zip_entry("legacy-\xe4\xf6", "cp");
  ZipEntrySpec flagged = zip_entry(utf8, "utf8");
  // Bit 11 of the general purpose flags declares the name to be UTF-8.
  flagged.flags = 1 << 11;
  ZipEntrySpec unflagged = zip_entry("plain-" + utf8, "no flag");
  // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte, so the flag's promise is
  // false.
  ZipEntrySpec bad_utf8 = zip_entry("bad-\xc3\x28", "bad");
  bad_utf8.flags = 1 << 11;
  write_zip(tmp / "n.zip", {legacy, flagged, unflagged, bad_utf8});
  ASSERT_TRUE(extract(tmp / "n.zip", tmp / "out"));
  // Non-ASCII names need both the flag and valid UTF-8. The other three are skipped without
  // failing the extraction, even the one whose bytes happen to be valid UTF-8.
  EXPECT_EQ(tree(tmp / "out"), std::set<std::string>{utf8 + "=utf8"});
}

TEST(ExtractZip, ExistingTargetsAndDuplicates) {
  TempDir tmp;
  // The old text is longer than its replacement, so a missing truncation would leave a visible
  // tail after "new".
  write_file(tmp / "out/file.txt", "an old and much longer text");
  write_file(tmp / "out/dir/keep", "untouched");
  // Repeated names are allowed when each entry has its own data; the later one wins. An entry for
  // an existing directory leaves its contents alone.
  write_zip(tmp / "a.zip", {zip_entry("file.txt", "new"), zip_entry("dir/"),
                            zip_entry("twice", "first"), zip_entry("twice", "second")});
  ASSERT_TRUE(extract(tmp / "a.zip", tmp / "out"));
  EXPECT_EQ(tree(tmp / "out"),
            (std::set<std::string>{"file.txt=new", "dir/", "dir/keep=untouched", "twice=second"}));
}

TEST(ExtractZip, FileWhereADirectoryIsNeededFailsWithIo) {
  TempDir tmp;
  // The first entry turns "a" into a file, so the parent directory needed by "a/b" cannot be made.
  write_zip(tmp / "a.zip", {zip_entry("a", "file a"), zip_entry("a/b", "b")});
  auto r = extract(tmp / "a.zip", tmp / "out");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<ZipExtractError::Io>());
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(r.error().display().rfind("file I/O failed while extracting zip archive: ", 0), 0u);
  EXPECT_EQ(tree(tmp / "out"), std::set<std::string>{"a=file a"});
}

TEST(ExtractZip, ArchiveErrors) {
  TempDir tmp;
  write_file(tmp / "not.zip", "this is not a zip archive at all, just text");
  auto not_zip = extract(tmp / "not.zip", tmp / "out");
  ASSERT_FALSE(not_zip);
  EXPECT_TRUE(not_zip.error().is<ZipExtractError::Zip>());
  EXPECT_EQ(not_zip.error().display().rfind("failed to read zip archive: ", 0), 0u);
  // The archive is opened and parsed before the destination is touched, so a bad one leaves no
  // empty directory behind.
  EXPECT_FALSE(fs::exists(tmp / "out"));

  auto missing = extract(tmp / "missing.zip", tmp / "out");
  ASSERT_FALSE(missing);
  // Failing to open the file is an operating system error, hence Io and not Zip, and the debug
  // form must expose that error.
  ASSERT_TRUE(missing.error().is<ZipExtractError::Io>());
  EXPECT_EQ(fmt::format("{:?}", missing.error()).rfind("Io(Os {", 0), 0u);
  EXPECT_FALSE(fs::exists(tmp / "out"));
}

TEST(ExtractZip, EmptyOrAllSkippedCreatesNothing) {
  TempDir tmp;
  write_zip(tmp / "empty.zip", {});
  auto empty = extract(tmp / "empty.zip", tmp / "out1");
  ASSERT_TRUE(empty) << empty.error().display();
  EXPECT_FALSE(fs::exists(tmp / "out1"));
  // The two entries are dropped for different reasons, an unsafe name and the META-INF switch. The
  // destination is created only when something is to be written.
  write_zip(tmp / "skipped.zip", {zip_entry("../x", "x"), zip_entry("META-INF/a", "a")});
  ASSERT_TRUE(extract(tmp / "skipped.zip", tmp / "out2", true));
  EXPECT_FALSE(fs::exists(tmp / "out2"));
}

TEST(ExtractZip, UnsupportedMethodFailsWhenTheEntryIsOpened) {
  TempDir tmp;
  ZipEntrySpec odd = zip_entry("sub/dir/odd.bin", "data");
  odd.method = 14;
  // The archive still opens normally; the bad method matters only when its entry's turn comes,
  // after first.txt is written.
  write_zip(tmp / "a.zip", {zip_entry("first.txt", "1"), odd, zip_entry("later.txt", "3")});
  auto r = extract(tmp / "a.zip", tmp / "out");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<ZipExtractError::Zip>());
  // Parents made, no file for the entry, earlier entries kept, later ones not reached.
  EXPECT_EQ(tree(tmp / "out"), (std::set<std::string>{"first.txt=1", "sub/", "sub/dir/"}));
}

TEST(ExtractZip, DeflatedEntriesRoundTrip) {
  TempDir tmp;
  std::string big;
  // The numbers run 0, 919, 838 and so on, repeating after 1000 lines. This gives 177800 bytes
  // that compress well without being one repeated byte.
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i * 7919 % 1000) + "\n";
  ZipEntrySpec deflated = zip_entry("lib/big.txt", big);
  deflated.method = 8;
  write_zip(tmp / "a.zip", {deflated});
  ASSERT_TRUE(extract(tmp / "a.zip", tmp / "out"));
  EXPECT_EQ(read_file(tmp / "out/lib/big.txt"), big);
}

TEST(ExtractZip, ArchiveWithDataDescriptorsFromTheZipTool) {
  TempDir tmp;
  // With data descriptors the sizes follow the data instead of standing in the local header, so
  // the extractor cannot rely on that header for them. The test needs a POSIX shell and the zip
  // tool.
  write_file(tmp / "src/a/b.txt", std::string(50000, 'q'));
  write_file(tmp / "src/c.txt", "c");
  // Writing to a pipe makes the tool use data descriptors.
  std::string cmd = "cd '" + (tmp / "src").string() + "' && zip -q -r - . | cat > '" +
                    (tmp / "t.zip").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_TRUE(extract(tmp / "t.zip", tmp / "out"));
  EXPECT_EQ(tree(tmp / "out"),
            (std::set<std::string>{"a/", "a/b.txt=" + std::string(50000, 'q'), "c.txt=c"}));
}

TEST(ExtractZip, BrokenDataFailsWithIoAfterTheTargetWasCreated) {
  ZipEntrySpec bad_crc = zip_entry("f", "payload");
  // The payload is intact and only the checksum is wrong, which shows only after all bytes have
  // been read.
  bad_crc.crc32 = 0x12345678;
  ZipEntrySpec corrupt = zip_entry("f", std::string(1000, 'z'));
  corrupt.method = 8;
  // The low three bits of the first 0xff mark a final block of type 3, which deflate reserves, so
  // decoding fails at once. The length 12 covers four 0xff bytes and the eight of " garbage".
  corrupt.raw_payload = std::string("\xff\xff\xff\xff garbage", 12);
  ZipEntrySpec short_data = zip_entry("f", "only five");
  // The payload has 9 bytes, so the data runs out long before the declared 100.
  short_data.declared_size = 100;
  const std::pair<const char*, ZipEntrySpec> cases[] = {
      {"CRC-32 mismatch", bad_crc},
      {"corrupt deflate stream", corrupt},
      {"data shorter than declared", short_data},
  };
  for (const auto& [name, entry] : cases) {
    SCOPED_TRACE(name);
    // A new directory per case, so the check for out/f cannot be satisfied by a file from an
    // earlier case.
    TempDir tmp;
    write_zip(tmp / "a.zip", {entry});
    auto r = extract(tmp / "a.zip", tmp / "out");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<ZipExtractError::Io>()) << r.error().display();
    EXPECT_TRUE(fs::exists(tmp / "out/f"));
  }
}

TEST(ExtractZip, KeepsExecuteBitsOnlyOfUnixEntries) {
  TempDir tmp;
  ZipEntrySpec java = zip_entry("bin/java", "#!/bin/sh\n");
  java.unix_mode = S_IFREG | 06755;  // setuid and setgid are never kept
  ZipEntrySpec plain = zip_entry("lib/a.so", "x");
  plain.unix_mode = S_IFREG | 0644;
  ZipEntrySpec dos = zip_entry("readme", "x");  // made on another system: no mode
  write_zip(tmp / "a.zip", {java, plain, dos});
  // The expected modes depend on the umask: 0777 becomes 0755 and 0666 becomes 0644. It is
  // process-wide, so it is restored before the ASSERT below, which could leave the test early.
  auto old_mask = ::umask(022);
  auto r = extract(tmp / "a.zip", tmp / "out");
  ::umask(old_mask);
  ASSERT_TRUE(r) << r.error().display();
  // permissions() includes the setuid and setgid bits, so comparing with plain 0755 also proves
  // that they were dropped.
  auto mode = [&](const char* rel) {
    return static_cast<unsigned>(fs::status(tmp / "out" / rel).permissions());
  };
  EXPECT_EQ(mode("bin/java"), 0755u);
  EXPECT_EQ(mode("lib/a.so"), 0644u);
  EXPECT_EQ(mode("readme"), 0644u);
}

// ---- A hostile archive ----

TEST(ExtractZip, SymlinkEntriesAreRefused) {
  TempDir tmp;
  // A symlink entry stores its target path as its data. Had the link been created, the tree would
  // show "link@".
  ZipEntrySpec link = zip_entry("link", (tmp / "outside").string());
  link.unix_mode = S_IFLNK | 0777;
  ZipEntrySpec through = zip_entry("link/evil", "evil");
  write_zip(tmp / "a.zip", {link, zip_entry("ok", "ok")});
  ASSERT_TRUE(extract(tmp / "a.zip", tmp / "out"));
  EXPECT_EQ(tree(tmp / "out"), std::set<std::string>{"ok=ok"});

  // A later entry through the refused link name is an ordinary directory.
  fs::create_directory(tmp / "outside");
  write_zip(tmp / "b.zip", {link, through});
  ASSERT_TRUE(extract(tmp / "b.zip", tmp / "out2"));
  EXPECT_EQ(tree(tmp / "out2"), (std::set<std::string>{"link/", "link/evil=evil"}));
  // Had the link been created and followed, "evil" would have landed here.
  EXPECT_TRUE(fs::is_empty(tmp / "outside"));
}

TEST(ExtractZip, ExistingLinksInTheDestinationAreNeverFollowed) {
  TempDir tmp;
  fs::create_directories(tmp / "outside");
  write_file(tmp / "outside/victim", "precious");
  fs::create_directories(tmp / "out");
  fs::create_directory_symlink(tmp / "outside", tmp / "out/lib");
  fs::create_symlink(tmp / "outside/victim", tmp / "out/file");

  // The two names cover both positions of a link: as a parent directory on the way to the target,
  // and as the target itself. Unlike link entries in an archive, these fail the extraction.
  for (const char* name : {"lib/evil.dll", "file"}) {
    SCOPED_TRACE(name);
    write_zip(tmp / "a.zip", {zip_entry(name, "overwritten")});
    auto r = extract(tmp / "a.zip", tmp / "out");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<ZipExtractError::Io>());
  }
  EXPECT_EQ(tree(tmp / "outside"), std::set<std::string>{"victim=precious"});
}

TEST(ExtractZip, ExistingHardLinksAreNeverWrittenThrough) {
  TempDir tmp;
  write_file(tmp / "outside/victim", "precious");
  fs::create_directories(tmp / "out/lib");
  fs::create_hard_link(tmp / "outside/victim", tmp / "out/lib/native.so");
  write_zip(tmp / "a.zip", {zip_entry("lib/native.so", "from the archive")});
  auto r = extract(tmp / "a.zip", tmp / "out");
  ASSERT_TRUE(r) << r.error().display();
  // A hard link is no error: the name in the destination gets a new file while the old data stays
  // untouched under its other name.
  EXPECT_EQ(read_file(tmp / "out/lib/native.so"), "from the archive");
  EXPECT_EQ(read_file(tmp / "outside/victim"), "precious");
  // The count falls from 2 to 1, which shows that the old name was removed rather than its file
  // rewritten in place.
  EXPECT_EQ(fs::hard_link_count(tmp / "outside/victim"), 1u);
}

// Appends the low 16 bits in little-endian order, as zip requires: 0x1234 becomes 34 12. Higher
// bits are dropped.
void put16(std::string& out, size_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& out, size_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// An archive whose central directory lists `names`, every entry pointing at
// the one local header and data of a stored entry named `local_name`.
std::string shared_data_zip(const std::string& local_name, const std::vector<std::string>& names,
                            const std::string& data) {
  std::string one = testing::build_zip({zip_entry(local_name, data)});
  // A local header has 30 fixed bytes, then the name and the data. For "f00" with 4096 bytes that
  // is 4129, where the central directory begins. This holds only for a stored entry without extra
  // field or data descriptor.
  size_t local_len = 30 + local_name.size() + data.size();
  // The 46 fixed bytes of the central record, without the name. Each copy keeps the same local
  // header offset, which is what makes the entries share data.
  std::string record = one.substr(local_len, 46);
  std::string central;
  for (const auto& name : names) {
    std::string r = record;
    // Only the low byte of the name length is patched, so names must stay below 256 bytes.
    r[28] = static_cast<char>(name.size());
    central += r + name;
  }
  std::string out = one.substr(0, local_len) + central;
  // The end record: signature, two zero disk numbers written as one 32-bit value, the entry count
  // on this disk and in total, the directory's size and offset, and an empty comment. Three names
  // of 3 bytes give a directory size of 3 * 49 = 147.
  put32(out, 0x06054b50);
  put32(out, 0);
  put16(out, names.size());
  put16(out, names.size());
  put32(out, central.size());
  put32(out, local_len);
  put16(out, 0);
  return out;
}

TEST(ExtractZip, EntriesMustBeWhatTheDirectorySays) {
  const std::string data(4096, 'd');
  struct Case {
    const char* name;
    std::vector<std::string> names;
    const char* error;
  };
  const Case cases[] = {
      // Same length, other bytes: the local header names another entry.
      {"other name", {"f00", "f01", "f02"}, "local header of entry f01 names another entry"},
      // The same header again: its data would be written twice.
      {"shared data", {"f00", "f00"}, "data of entry f00 overlaps another entry's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    {
      // The inner scope closes the stream, so the archive is flushed before it is read.
      std::ofstream out(tmp / "a.zip", std::ios::binary);
      out << shared_data_zip("f00", c.names, data);
    }
    auto r = extract(tmp / "a.zip", tmp / "out");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<ZipExtractError::Zip>());
    EXPECT_NE(r.error().display().find(c.error), std::string::npos) << r.error().display();
    // In both cases the first entry is valid and stays; the second one fails. In the first case
    // f01 overlaps f00 as well, so the expected message also fixes that names are compared before
    // ranges.
    EXPECT_EQ(tree(tmp / "out"), std::set<std::string>{"f00=" + data});
  }
}

TEST(ExtractZip, TotalWrittenIsCapped) {
  TempDir tmp;
  write_zip(tmp / "a.zip",
            {zip_entry("one", std::string(1000, '1')), zip_entry("two", std::string(1000, '2')),
             zip_entry("three", std::string(1000, '3'))});
  ZipExtractLimits limits;
  // Two entries reach 2000 bytes; the third would make 3000, beyond 2500.
  limits.max_total_size = 2500;
  auto r = extract(tmp / "a.zip", tmp / "out", false, limits);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<ZipExtractError::Zip>());
  // Refused before its file is created.
  EXPECT_EQ(tree(tmp / "out"), (std::set<std::string>{"one=" + std::string(1000, '1'),
                                                      "two=" + std::string(1000, '2')}));
  // Exactly 3000 bytes are allowed: the limit is inclusive.
  limits.max_total_size = 3000;
  ASSERT_TRUE(extract(tmp / "a.zip", tmp / "out2", false, limits));
  EXPECT_EQ(tree(tmp / "out2").size(), 3u);
}

TEST(ExtractZip, EntrySizeIsCapped) {
  TempDir tmp;
  // Declared beyond the limit: refused before anything is written for it.
  ZipEntrySpec big = zip_entry("big.bin", std::string(5000, 'a'));
  // Deflate shrinks 5000 equal bytes far below 4096, so the refusal shows that the uncompressed
  // size is what counts.
  big.method = 8;
  write_zip(tmp / "big.zip", {zip_entry("before", "b"), big});
  auto r = extract(tmp / "big.zip", tmp / "out", false, ZipExtractLimits{4096});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<ZipExtractError::Zip>());
  EXPECT_EQ(tree(tmp / "out"), std::set<std::string>{"before=b"});

  // A bomb that declares a small size but inflates to much more: extraction
  // stops at the declared size and fails.
  ZipEntrySpec bomb = zip_entry("bomb.bin", std::string(10 << 20, '\0'));
  bomb.method = 8;
  // 1000 passes the check made up front, so the 10 MiB of zeros are noticed only while inflating.
  // That is why the error is Io here and Zip above.
  bomb.declared_size = 1000;
  write_zip(tmp / "bomb.zip", {bomb});
  auto b = extract(tmp / "bomb.zip", tmp / "out2");
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().is<ZipExtractError::Io>());
  // The partial file may remain, but it must not grow past the declared size.
  EXPECT_LE(fs::file_size(tmp / "out2/bomb.bin"), 1000u);
}

}  // namespace
}  // namespace korvel
