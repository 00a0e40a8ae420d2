// Optional mod jars linked into and out of the game directory.

#include "backend/install/optional_mod_link.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempDir;

constexpr std::string_view kTarget = "launcher_backend::install";

void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so comparing with the expected text also
// catches a missing file.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Plays a file system that forbids hard links. It leaves the target alone, and the tests also use
// its code to build the expected log text.
std::error_code refuse(const fs::path&, const fs::path&) {
  return std::make_error_code(std::errc::operation_not_permitted);
}

// Store and mods directory lie in one temporary directory, so hard links between them can work.
// Only the stored jar is created; dir_ is declared first because the other paths are built from
// it.
class OptionalModLinkTest : public ::testing::Test {
 protected:
  TempDir dir_;
  fs::path store_ = dir_ / "optional_mods";
  fs::path mods_ = dir_ / "minecraft" / "mods";
  fs::path source_ = store_ / "extra.jar";
  fs::path target_ = mods_ / "extra.jar";

  void SetUp() override { write_file(source_, "jar bytes"); }
};

TEST_F(OptionalModLinkTest, LinksTheStoredJarOnOneFileSystem) {
  LogCapture logs;
  // The mods directory does not exist yet.
  ASSERT_TRUE(block_on(link_optional_mod(source_, target_)));
  // True only if both paths lead to the same file, which a copy with equal bytes would not
  // satisfy. The link count of 2 is the stored name plus the target.
  EXPECT_TRUE(fs::equivalent(source_, target_));
  EXPECT_EQ(fs::hard_link_count(source_), 2u);
  EXPECT_TRUE(logs.messages(kTarget).empty());

  // A link that is already there is made again.
  ASSERT_TRUE(block_on(link_optional_mod(source_, target_)));
  EXPECT_TRUE(fs::equivalent(source_, target_));
  // Still 2, not 3: the second call removes the old name, which brings the count to 1, and then
  // links again.
  EXPECT_EQ(fs::hard_link_count(source_), 2u);
}

TEST_F(OptionalModLinkTest, ARefusedLinkCopiesWithOneErrorLine) {
  // An older jar is in place, so the test also shows that the copy replaces its content.
  write_file(target_, "old jar");
  LogCapture logs;
  ASSERT_TRUE(block_on(link_optional_mod(source_, target_, refuse)));
  EXPECT_EQ(read_file(target_), "jar bytes");
  EXPECT_FALSE(fs::equivalent(source_, target_));
  // Records of all targets are counted, so a second line from anywhere else would fail the test
  // too.
  auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LogLevel::Error);
  EXPECT_EQ(records[0].target, kTarget);
  EXPECT_EQ(records[0].message, "Failed to hardlink optional mod from " + source_.string() +
                                    " to " + target_.string() +
                                    "; falling back to copy: " + IoError(refuse({}, {})).display());
}

TEST_F(OptionalModLinkTest, AcrossTwoFileSystemsTheJarIsCopied) {
  // /dev/shm is a separate file system on the machines this runs on.
  std::error_code ec;
  // The process id keeps runs at the same time apart. The directory lies outside the fixture's
  // temporary one, so the test has to remove it itself.
  fs::path other = fs::path("/dev/shm") / ("korvel-link-" + std::to_string(::getpid()));
  fs::create_directories(other, ec);
  struct stat a {
  }, b{};
  // Hard links cannot cross devices, so the test means something only if the two device numbers
  // differ. It is skipped when they are equal or cannot be read.
  if (ec || ::stat(other.c_str(), &a) != 0 || ::stat(dir_.path().c_str(), &b) != 0 ||
      a.st_dev == b.st_dev) {
    fs::remove_all(other, ec);
    GTEST_SKIP() << "no second file system";
  }
  LogCapture logs;
  fs::path target = other / "mods" / "extra.jar";
  auto linked = block_on(link_optional_mod(source_, target));
  // The content is read first and the directory removed before any assertion, because a failed
  // ASSERT leaves the test at once and would skip the cleanup.
  std::string copied = read_file(target);
  fs::remove_all(other, ec);
  ASSERT_TRUE(linked);
  EXPECT_EQ(copied, "jar bytes");
  // The one line is the refused link, which shows that the jar got there by the fallback.
  EXPECT_EQ(logs.messages(kTarget).size(), 1u);
}

// A jar path of a broken or hostile document may name a directory of the
// player's (a world, the mods directory): switching the set on or off
// removes nothing there and names the path.
TEST_F(OptionalModLinkTest, ADirectoryAtTheTargetIsAnErrorAndStays) {
  // Writing a file below the target path turns the target itself into a directory with content.
  write_file(target_ / "inner" / "file.txt", "x");
  for (bool enable : {true, false}) {
    SCOPED_TRACE(enable ? "link" : "unlink");
    auto r = enable ? block_on(link_optional_mod(source_, target_))
                    : block_on(unlink_optional_mod(target_));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<OptionalModLinkError::TargetIsDirectory>());
    EXPECT_EQ(r.error().display(),
              "a directory is in the place of the optional mod jar: " + target_.string());
    EXPECT_EQ(read_file(target_ / "inner" / "file.txt"), "x");
  }
  // The stored jar has just its own name, so the refused call made no link elsewhere.
  EXPECT_EQ(fs::hard_link_count(source_), 1u);

  // A link to a directory is not the directory: the link goes, what it
  // points to stays.
  fs::path world = dir_ / "saves" / "w1";
  write_file(world / "level.dat", "world");
  fs::remove_all(target_);
  // The directory test looks at the link itself and not at what it leads to, so this target counts
  // as removable.
  fs::create_directory_symlink(world, target_);
  ASSERT_TRUE(block_on(link_optional_mod(source_, target_)));
  EXPECT_TRUE(fs::equivalent(source_, target_));
  EXPECT_EQ(read_file(world / "level.dat"), "world");
}

// Tries a directory with a jar's name and a name that does not exist. Both succeed without effect,
// and the jar in place stays because the source is checked before the target is removed.
TEST_F(OptionalModLinkTest, ASourceThatIsNoRegularFileLinksNothing) {
  LogCapture logs;
  fs::path dir_source = store_ / "folder.jar";
  fs::create_directories(dir_source);
  write_file(target_, "kept");
  ASSERT_TRUE(block_on(link_optional_mod(dir_source, target_)));
  ASSERT_TRUE(block_on(link_optional_mod(store_ / "missing.jar", target_)));
  EXPECT_EQ(read_file(target_), "kept");
  EXPECT_TRUE(logs.messages(kTarget).empty());
}

TEST_F(OptionalModLinkTest, AFailedCopyIsTheError) {
  // The stored jar goes away between the refused link and the copy.
  auto vanish = [](const fs::path& source, const fs::path& target) {
    // Deleting the source and then refusing the link forces the copy to run with nothing to read.
    fs::remove(source);
    return refuse(source, target);
  };
  auto r = block_on(link_optional_mod(source_, target_, vanish));
  ASSERT_FALSE(r);
  const auto* io = r.error().get<OptionalModLinkError::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_TRUE(io->value.is_not_found());
  // The wrapper adds no words of its own to the system's message.
  EXPECT_EQ(r.error().display(), io->value.display());
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(OptionalModLinkTest, AParentThatCannotBeMadeIsTheError) {
  // A plain file where the mods directory belongs makes the creation of the target's parents fail.
  write_file(mods_, "not a directory");
  EXPECT_FALSE(block_on(link_optional_mod(source_, target_)));
}

TEST_F(OptionalModLinkTest, UnlinkRemovesWhatIsThereAndIgnoresWhatIsNot) {
  ASSERT_TRUE(block_on(link_optional_mod(source_, target_)));
  ASSERT_TRUE(block_on(unlink_optional_mod(target_)));
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_EQ(read_file(source_), "jar bytes");
  // The second removal finds nothing and still succeeds, so switching a set off twice is no error.
  ASSERT_TRUE(block_on(unlink_optional_mod(target_)));
}

}  // namespace
}  // namespace korvel
