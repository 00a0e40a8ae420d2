/*
 * Runs the directory reads on a small real tree with nested directories, an empty one, three kinds
 * of link and a pipe. The full walk is compared, order included, with a second walk written on the
 * standard library, and chosen entries are then looked up by path. Other tests cover the spelling
 * of the root, appending to a filled list, failing roots, a directory that can't be read, and the
 * two questions about a single path. The fixture builds the tree anew for each test.
 */
#include "utils/platform/dir_walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "testing/temp_dir.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using korvel::testing::TempDir;

void put(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// The same walk done with the standard library: each directory's entries
// in the order its reads give them, breadth-first, links never entered.
std::vector<DirEntry> reference_walk(const std::string& root) {
  std::vector<DirEntry> out;
  // Directories still to be read, in the order they were found; the loop goes by index because the
  // list grows while it runs.
  std::vector<std::string> dirs{root};
  for (size_t d = 0; d < dirs.size(); ++d) {
    for (const auto& e : fs::directory_iterator(dirs[d])) {
      DirEntry entry{e.path().string(), EntryKind::Other, false};
      // Asked first, because is_directory and is_regular_file follow links and would report the
      // target instead.
      if (e.is_symlink()) {
        entry.kind = EntryKind::Link;
        std::error_code ec;
        // With an error code given, a broken link yields a "not found" status rather than an
        // exception, and so false.
        entry.link_to_dir = fs::is_directory(fs::status(e.path(), ec));
      } else if (e.is_directory()) {
        entry.kind = EntryKind::Directory;
        dirs.push_back(entry.path);
      } else if (e.is_regular_file()) {
        entry.kind = EntryKind::File;
      }
      out.push_back(std::move(entry));
    }
  }
  return out;
}

class DirWalk : public ::testing::Test {
 protected:
  // `put` creates the parent directories, so "a", "a/deep/er" and "b" exist before the links are
  // made. "nowhere" is never created, which leaves "broken" without a target.
  void SetUp() override {
    put(root() / "top.txt");
    put(root() / "a/one.txt");
    put(root() / "a/deep/er/leaf.txt");
    put(root() / "b/two.txt");
    fs::create_directories(root() / "empty");
    fs::create_directory_symlink(root() / "a", root() / "dirlink");
    fs::create_symlink(root() / "top.txt", root() / "filelink");
    fs::create_symlink(root() / "nowhere", root() / "broken");
    // A pipe is neither file, directory nor link, so it stands for the kind Other.
    ASSERT_EQ(::mkfifo((root() / "b/pipe").c_str(), 0600), 0);
  }
  fs::path root() const { return tmp_ / "root"; }
  // Entries with the same path fall together, so the map's size counts distinct paths.
  std::map<std::string, DirEntry> by_path(const std::vector<DirEntry>& entries) const {
    std::map<std::string, DirEntry> out;
    for (const auto& e : entries) out[e.path] = e;
    return out;
  }
  TempDir tmp_;
};

TEST_F(DirWalk, ListsEveryEntryBreadthFirstWithoutEnteringLinks) {
  auto walked = walk_dir(root().string());
  ASSERT_TRUE(walked) << walked.error().display();
  // Comparing the order too relies on an unchanged directory being listed the same way on both
  // reads.
  EXPECT_EQ(*walked, reference_walk(root().string()));

  auto got = by_path(*walked);
  const std::string r = root().string();
  // Seven in the root, two in "a", one in "a/deep", one in "a/deep/er" and two in "b" make 13. The
  // count comes before the lookups, as operator[] adds an entry for a path that is missing.
  EXPECT_EQ(got.size(), 13u) << "dirlink's entries must not be listed";
  EXPECT_EQ(got[r + "/dirlink"], (DirEntry{r + "/dirlink", EntryKind::Link, true}));
  EXPECT_EQ(got[r + "/filelink"], (DirEntry{r + "/filelink", EntryKind::Link, false}));
  EXPECT_EQ(got[r + "/broken"], (DirEntry{r + "/broken", EntryKind::Link, false}));
  EXPECT_EQ(got[r + "/b/pipe"].kind, EntryKind::Other);
  EXPECT_EQ(got[r + "/a/deep/er/leaf.txt"].kind, EntryKind::File);
  EXPECT_EQ(got[r + "/empty"].kind, EntryKind::Directory);
}

TEST_F(DirWalk, RootSpelledWithATrailingSlashOrReachedThroughALink) {
  const std::string r = root().string();
  auto slash = walk_dir(r + "/");
  ASSERT_TRUE(slash);
  // The reference is given the root without the slash, so equality also shows that no path got a
  // double "/".
  EXPECT_EQ(*slash, reference_walk(r));

  // The root itself is followed; what it lists is named through the link.
  auto through = walk_dir(r + "/dirlink");
  ASSERT_TRUE(through);
  auto got = by_path(*through);
  // "one.txt", "deep", "deep/er" and "deep/er/leaf.txt".
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(got[r + "/dirlink/deep/er/leaf.txt"].kind, EntryKind::File);
}

TEST_F(DirWalk, OneLevelKeepsWhatWasListedBefore) {
  std::vector<DirEntry> out{DirEntry{"earlier", EntryKind::File, false}};
  ASSERT_TRUE(read_dir((root() / "b").string(), out));
  // The earlier entry, "two.txt" and "pipe".
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].path, "earlier");
  auto got = by_path(out);
  EXPECT_EQ(got[(root() / "b/two.txt").string()].kind, EntryKind::File);
  // Asked with contains, since operator[] would answer a missing pipe with a default entry, whose
  // kind is Other as well.
  EXPECT_TRUE(got.contains((root() / "b/pipe").string()));

  out.clear();
  ASSERT_TRUE(read_dir((root() / "empty").string(), out));
  EXPECT_TRUE(out.empty());
}

TEST_F(DirWalk, MissingOrNonDirectoryRootFails) {
  struct Case {
    const char* name;
    std::string path;
    std::errc code;
  };
  const Case cases[] = {
      {"missing", (root() / "missing").string(), std::errc::no_such_file_or_directory},
      {"a file", (root() / "top.txt").string(), std::errc::not_a_directory},
      {"a broken link", (root() / "broken").string(), std::errc::no_such_file_or_directory},
      {"empty text", "", std::errc::no_such_file_or_directory},
  };
  // Both calls must report the same code, because the walk passes on the error of its first read.
  // The list stays empty since the open fails before any entry is read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto walked = walk_dir(c.path);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().code(), c.code);
    std::vector<DirEntry> out;
    auto listed = read_dir(c.path, out);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().code(), c.code);
    EXPECT_TRUE(out.empty());
  }
  auto missing = walk_dir((root() / "missing").string());
  EXPECT_TRUE(missing.error().is_not_found());
}

TEST_F(DirWalk, UnreadableSubdirectoryEndsTheWalk) {
  // The superuser may read a directory whatever its permission bits, so the expected error would
  // not come.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  fs::permissions(root() / "a/deep", fs::perms::none);
  auto walked = walk_dir(root().string());
  // Given back before the assertions, so that a failing one doesn't leave the directory locked up.
  fs::permissions(root() / "a/deep", fs::perms::owner_all);
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().code(), std::errc::permission_denied);
}

TEST_F(DirWalk, StatusAndKindOfOnePath) {
  struct Case {
    const char* rel;
    bool status;
    EntryKind kind;
  };
  // The two answers differ for "broken": its status follows the link to nothing, while its kind is
  // that of the link itself. "top.txt/x" goes through a file as if it were a directory, which
  // counts as Missing and not as an error.
  const Case cases[] = {
      {"top.txt", true, EntryKind::File},       {"a", true, EntryKind::Directory},
      {"filelink", true, EntryKind::Link},      {"dirlink", true, EntryKind::Link},
      {"broken", false, EntryKind::Link},       {"missing", false, EntryKind::Missing},
      {"top.txt/x", false, EntryKind::Missing}, {"b/pipe", true, EntryKind::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    const std::string path = (root() / c.rel).string();
    EXPECT_EQ(has_status(path), c.status);
    auto kind = entry_kind(path);
    ASSERT_TRUE(kind) << kind.error().display();
    EXPECT_EQ(*kind, c.kind);
  }
}

}  // namespace
}  // namespace korvel::platform
