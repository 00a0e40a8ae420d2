/*
 * Exercises the file, directory, link and process calls against the real file system and real
 * child processes. Each file test works in its own TempDir and often prepares files with the
 * standard library, so the platform calls are checked against something independent of them.
 * Results are asserted before they are dereferenced wherever a later step depends on them. The
 * tests also pin down which outcomes count as success, such as removing a missing file, and which
 * are errors.
 */
#include "utils/platform/file.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "testing/temp_dir.hpp"
#include "utils/platform/platform.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using korvel::testing::TempDir;

TEST(PlatformFile, WritesReadsAndRenames) {
  TempDir tmp;
  std::string data(200000, 'x');
  // A NUL in the middle shows up any step that treats the data as a C string, since the text would
  // end after 12345 bytes.
  data[12345] = '\0';
  {
    auto file = open_file(tmp / "a", for_writing(0600));
    ASSERT_TRUE(file);
    ASSERT_TRUE(write_all(*file, data));
    ASSERT_TRUE(flush(*file));
    ASSERT_TRUE(file->close());
    EXPECT_FALSE(file->is_open());
  }
  // Compares the whole permission set, so a stray group or other bit fails the test as surely as a
  // missing owner bit.
  EXPECT_EQ((fs::status(tmp / "a").permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(rename_path(tmp / "a", tmp / "b"));
  // Takes the directory rather than the file, and follows the rename because the directory is what
  // the rename changed.
  ASSERT_TRUE(flush_dir(tmp.path()));
  auto read = read_file(tmp / "b");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, data);

  // The rename left nothing under the old name, and the error has to say so specifically rather
  // than just report a failure.
  auto missing = read_file(tmp / "a");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
  // A directory must give an error of its own, distinct from a missing file and from empty
  // content.
  auto dir = read_file(tmp.path());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().code(), std::errc::is_a_directory);

  EXPECT_TRUE(remove_file(tmp / "b"));
  EXPECT_TRUE(remove_file(tmp / "b"));  // already gone
  EXPECT_FALSE(fs::exists(tmp / "b"));
}

TEST(PlatformFile, ReadsFilesWhoseSizeIsNotWhatTheyHold) {
  TempDir tmp;
  // A file that grew after it was opened, and one that shrank.
  std::string head(100000, 'h');
  {
    // The temporary stream is destroyed at the end of the statement, which writes out and closes
    // the file before the next line opens it.
    std::ofstream(tmp / "grows", std::ios::binary) << head;
    auto file = open_file(tmp / "grows");
    ASSERT_TRUE(file);
    // The file held 100000 bytes when opened and holds 170000 now, so a read sized by the earlier
    // length would lose the tail.
    std::ofstream(tmp / "grows", std::ios::binary | std::ios::app) << std::string(70000, 't');
    auto read = read_all(*file);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, head + std::string(70000, 't'));
  }
  {
    std::ofstream(tmp / "shrinks", std::ios::binary) << head;
    auto file = open_file(tmp / "shrinks");
    ASSERT_TRUE(file);
    // Now the earlier length is too large: the result must be 10 bytes, neither an error nor
    // padded out to 100000.
    fs::resize_file(tmp / "shrinks", 10);
    auto read = read_all(*file);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, head.substr(0, 10));
  }
  // Reported as empty, yet it has content.
  auto status = read_file("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("Pid:"), std::string::npos);
}

TEST(PlatformFile, SmallAndEmptyFilesReadWhole) {
  TempDir tmp;
  // Lengths 0, 2 and 300; the empty file must give an empty string, not an error.
  for (std::string data : {std::string(), std::string("{}"), std::string(300, 'y')}) {
    std::ofstream(tmp / "f", std::ios::binary | std::ios::trunc) << data;
    auto read = read_file(tmp / "f");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, data);
  }
}

TEST(PlatformFile, IdentityTellsAReplacedFile) {
  TempDir tmp;
  std::ofstream(tmp / "a", std::ios::binary) << "same";
  auto first = path_identity(tmp / "a");
  auto again = path_identity(tmp / "a");
  ASSERT_TRUE(first && again);
  EXPECT_EQ(*first, *again);
  EXPECT_FALSE(first->is_directory);
  // Both files exist at the same time, so their inode numbers must differ, and the equal text
  // "same" shows that contents do not decide identity.
  std::ofstream(tmp / "b", std::ios::binary) << "same";
  ASSERT_TRUE(rename_path(tmp / "b", tmp / "a"));
  auto replaced = path_identity(tmp / "a");
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced->inode, first->inode);
  auto dir = path_identity(tmp.path());
  ASSERT_TRUE(dir);
  EXPECT_TRUE(dir->is_directory);
  EXPECT_TRUE(path_identity(tmp / "missing").error().is_not_found());
  // Below an open directory: the same identity, links followed.
  fs::create_directories(tmp / "d");
  fs::create_symlink(tmp / "a", tmp / "d/link");
  auto top = open_dir(tmp.path());
  ASSERT_TRUE(top);
  // Identity found by name below an open directory must equal the one found by full path, or the
  // two could not be compared.
  EXPECT_EQ(*identity_at(*top, "a"), *replaced);
  EXPECT_EQ(*identity_at(*top, "d/link"), *replaced);
  EXPECT_TRUE(identity_at(*top, "d/missing").error().is_not_found());
  // An open file's identity follows what is written to it.
  auto file = open_file(tmp / "a");
  ASSERT_TRUE(file);
  auto before = file_identity(*file);
  std::ofstream(tmp / "a", std::ios::binary | std::ios::app) << "more";
  auto after = file_identity(*file);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(after->inode, before->inode);
  // "same" and "more" are 4 bytes each, so the size is 8. The inode is unchanged, so the
  // inequality below must come from another part of the identity.
  EXPECT_EQ(after->size, 8u);
  EXPECT_NE(*after, *before);
}

TEST(PlatformFile, ExclusiveCreationAndLinksAtADirectory) {
  TempDir tmp;
  fs::create_directories(tmp / "d");
  { std::ofstream(tmp / "outside") << "keep"; }
  // The target lies outside the opened directory and holds "keep", so anything written through the
  // link would show at the end of the test.
  fs::create_symlink(tmp / "outside", tmp / "d/link");
  fs::create_directory_symlink(tmp.path(), tmp / "d/up");
  auto dir = open_dir(tmp / "d");
  ASSERT_TRUE(dir);

  EXPECT_EQ(*entry_kind_at(*dir, "link"), EntryKind::Link);
  EXPECT_EQ(*entry_kind_at(*dir, "nothing"), EntryKind::Missing);
  // Neither a link to a file nor one to a directory is followed.
  EXPECT_FALSE(open_file_at(*dir, "link", for_writing()));
  EXPECT_FALSE(open_dir_at(*dir, "up"));
  EXPECT_FALSE(open_file_at(*dir, "link", for_writing(0666, Create::Exclusive)));

  ASSERT_TRUE(make_dir_at(*dir, "sub"));
  ASSERT_TRUE(make_dir_at(*dir, "sub"));  // existing is fine
  EXPECT_EQ(*entry_kind_at(*dir, "sub"), EntryKind::Directory);
  // Removes the link itself and not its target; the second call finds nothing and still succeeds.
  ASSERT_TRUE(remove_file_at(*dir, "link"));
  ASSERT_TRUE(remove_file_at(*dir, "link"));
  // File removal must refuse a directory, even an empty one.
  EXPECT_FALSE(remove_file_at(*dir, "sub"));
  // The name is free since the link was removed, so exclusive creation now makes a regular file;
  // repeating it below fails because the name is taken.
  auto made = open_file_at(*dir, "link", for_writing(0666, Create::Exclusive));
  ASSERT_TRUE(made);
  ASSERT_TRUE(write_all(*made, "new"));
  EXPECT_FALSE(open_file_at(*dir, "link", for_writing(0666, Create::Exclusive)));
  std::string outside;
  std::getline(std::ifstream(tmp / "outside"), outside);
  EXPECT_EQ(outside, "keep");
}

TEST(PlatformFile, ReadsAtAnOffsetWithoutMoving) {
  TempDir tmp;
  std::ofstream(tmp / "f", std::ios::binary) << "0123456789";
  auto file = open_file(tmp / "f");
  ASSERT_TRUE(file);
  char buf[8] = {};
  // Eight bytes are asked for at offset 6 of a 10-byte file, so only 4 remain. A short count marks
  // the end of the file and is not an error, and an offset beyond the end gives 0.
  EXPECT_EQ(*read_full_at(*file, 6, buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(*read_full_at(*file, 20, buf, sizeof buf), 0u);
  // The position is still the start.
  EXPECT_EQ(*read_full(*file, buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "012");
}

TEST(PlatformFile, FreshDirectoriesLinksAndExecutables) {
  TempDir tmp;
  fs::create_directories(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "link");
  // The result has two layers: the outer one tells whether the call worked, the inner bool whether
  // this call created the directory.
  EXPECT_TRUE(*make_fresh_dir(tmp / "d", 0700));
  EXPECT_EQ(fs::status(tmp / "d").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(*make_fresh_dir(tmp / "d"));
  // A link in the name's place is taken, and what it points at stays empty.
  EXPECT_FALSE(*make_fresh_dir(tmp / "link"));
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
  // Not dereferenced, unlike the calls above: a missing parent is an error, not a "false" for a
  // name already taken.
  EXPECT_FALSE(make_fresh_dir(tmp / "missing" / "d"));

  // A target longer than a first guess comes back whole.
  std::string long_target = std::string(300, 'a') + "/" + std::string(300, 'b');
  fs::create_symlink(long_target, tmp / "long");
  auto top = open_dir(tmp.path());
  ASSERT_TRUE(top);
  EXPECT_EQ(*read_link_at(*top, "long"), long_target);
  EXPECT_EQ(*read_link_at(*top, "link"), (tmp / "elsewhere").string());
  EXPECT_FALSE(read_link_at(*top, "d"));

  std::ofstream(tmp / "run") << "#!/bin/sh\n";
  std::ofstream(tmp / "plain") << "x";
  fs::permissions(tmp / "run", fs::perms::owner_all);
  fs::permissions(tmp / "plain", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(tmp / "run", tmp / "run-link");
  EXPECT_TRUE(is_executable_file(tmp / "run"));
  EXPECT_TRUE(is_executable_file(tmp / "run-link"));
  EXPECT_FALSE(is_executable_file(tmp / "plain"));
  // A directory usually carries execute bits too, so the check has to look at the file type as
  // well.
  EXPECT_FALSE(is_executable_file(tmp / "d"));
  EXPECT_FALSE(is_executable_file(tmp / "nothing"));
}

TEST(PlatformProcess, ExistsWhileRunning) {
  EXPECT_EQ(current_process_id(), static_cast<uint32_t>(::getpid()));
  EXPECT_TRUE(process_exists(current_process_id()));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit ends the child at once, so it does not run the rest of the tests or the parent's exit
  // handlers.
  if (child == 0) ::_exit(0);
  int status = 0;
  // Reaping comes first because an exited child keeps its process id until it is waited for and
  // would still be reported as existing.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(process_exists(static_cast<uint32_t>(child)));
  EXPECT_FALSE(process_exists(0));
  // Converted to a signed 32-bit pid_t this would be -1, which kill takes as every process it may
  // signal, so it must be rejected before the call.
  EXPECT_FALSE(process_exists(0xffffffffu));
}

}  // namespace
}  // namespace korvel::platform
