/*
 * Exercises the header check, the executable replacement and the start record against real files
 * and the test binary itself. The replacement tests work in temporary directories: they set up an
 * executable and whatever may stand in the way, call `replace_executable`, then compare contents,
 * file types and the number of directory entries, so a leftover staging file shows up as a wrong
 * count. The capture test changes a record shared by the whole process, so the steps within it
 * depend on their order. `spawn_detached` is not exercised here.
 */
#include "utils/platform/self_process.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "testing/temp_dir.hpp"
#include "utils/platform/file.hpp"
#include "utils/platform/platform.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;

// The test binary is by definition an executable this host runs, which gives a valid sample
// without a fixture for each architecture. Its first 64 bytes cover the header of either class.
std::string own_header() {
  auto file = open_file("/proc/self/exe");
  EXPECT_TRUE(file);
  std::string header(64, '\0');
  EXPECT_EQ(read_full(*file, header.data(), header.size()).value_or(0), header.size());
  return header;
}

// The stream closes when the function returns, so the bytes can be read back by the next step.
void write(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// A failed read turns into text that no test expects, so it appears as an ordinary mismatch.
std::string read(const fs::path& p) { return read_file(p).value_or("<missing>"); }

TEST(SelfProcessTest, HostExecutableIsAnElfOfThisClassAndMachine) {
  auto good = own_header();
  // Changes one byte of a valid header, so each such case can fail for a single reason. Offsets 0,
  // 4, 5, 16 and 18 hit the magic, class, byte order, type and machine.
  auto with = [&](size_t at, char value) {
    auto b = good;
    b[at] = value;
    return b;
  };
  const std::pair<std::string, bool> cases[] = {
      {good, true},
      {good + std::string(1000, 'x'), true},
      {good.substr(0, 40), false},                         // shorter than a header
      {with(0, 'X'), false},                               // no magic
      {with(4, sizeof(void*) == 8 ? 1 : 2), false},        // the other class
      {with(5, 2), false},                                 // the other byte order
      {with(16, 1), false},                                // a relocatable object
      {with(18, static_cast<char>(good[18] + 1)), false},  // another machine
      {"#!/bin/sh\nexec true\n" + std::string(100, ' '), false},
      {"", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(is_host_executable(cases[i].first), cases[i].second) << "case " << i;
  }
}

// Hidden names count as well, which matters because staging files start with a dot; the iterator
// leaves out only "." and "..".
size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(SelfProcessTest, ReplacementKeepsTheModeAndLeavesNothingBeside) {
  testing::TempDir dir;
  auto exe = dir / "launcher";
  write(exe, "old");
  ::chmod(exe.c_str(), 0750);
  ASSERT_TRUE(replace_executable("new bytes", exe, "new_launcher_update"));
  EXPECT_EQ(read(exe), "new bytes");
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  // 0750 is not what a plain file creation gives under a usual mask, so a match shows that the
  // mode was carried over from the old file.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(SelfProcessTest, FailedReplacementLeavesTheExecutableAndNothingBeside) {
  testing::TempDir dir;
  // A directory in the executable's place: the new file is written, the
  // rename fails, and the new file goes again.
  fs::create_directories(dir / "launcher" / "inside");
  // stat succeeds on a directory, so the call gets as far as the rename, which cannot put a
  // regular file over a directory.
  auto over_dir = replace_executable("new", dir / "launcher", "new_launcher_update");
  ASSERT_FALSE(over_dir);
  EXPECT_TRUE(fs::is_directory(dir / "launcher" / "inside"));
  EXPECT_EQ(entries(dir.path()), 1u);
  // A missing executable fails before anything is made.
  auto missing = replace_executable("new", dir / "gone", "new_launcher_update");
  ASSERT_FALSE(missing);
  // The error comes from the stat at the start of the call, before any staging file is created.
  EXPECT_TRUE(missing.error().is_not_found());
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(SelfProcessTest, EveryStagingNameTakenFailsAndLeavesTheExecutable) {
  testing::TempDir dir;
  auto exe = dir / "launcher";
  write(exe, "old");
  const auto stem = fmt::format(".new_launcher_update.{}", current_process_id());
  fs::create_symlink(dir / "planted", dir / stem);
  // Together with the bare stem this takes 64 names, well beyond the 16 that are tried. With the
  // executable that makes the 65 entries expected at the end.
  for (int n = 1; n < 64; ++n)
    fs::create_symlink(dir / "planted", dir / fmt::format("{}.{}", stem, n));
  auto crowded = replace_executable("new", exe, "new_launcher_update");
  ASSERT_FALSE(crowded);
  EXPECT_EQ(crowded.error().code(), std::errc::file_exists);
  EXPECT_EQ(read(exe), "old");
  // Every link points at "planted", which does not exist, so a file there would mean that a link
  // had been followed. symlink_status keeps this check from following anything itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "planted")));
  EXPECT_EQ(entries(dir.path()), 65u);
}

// Whatever another user left under the staging name beside the executable
// is neither followed nor written: the bytes take the next free name.
TEST(SelfProcessTest, EntriesLeftUnderTheStagingNameAreNeitherFollowedNorWritten) {
  enum class Left { Fifo, LinkToFile, DanglingLink, File, Directory };
  const std::pair<const char*, Left> cases[] = {
      {"FIFO", Left::Fifo},
      {"link to a file", Left::LinkToFile},
      {"dangling link", Left::DanglingLink},
      {"file", Left::File},
      {"directory", Left::Directory},
  };
  for (const auto& [name, left] : cases) {
    testing::TempDir dir;
    auto app = dir / "app";
    // The executable gets a directory of its own, so the canary and "planted" beside it stay out
    // of the entry count.
    fs::create_directories(app);
    auto exe = app / "launcher";
    write(exe, "old");
    auto canary = dir / "canary";
    write(canary, "canary");
    // This is the first name the replacement tries, so it has to move on to the one ending in
    // ".1".
    auto taken = app / fmt::format(".new_launcher_update.{}", current_process_id());
    switch (left) {
      case Left::Fifo: ASSERT_EQ(::mkfifo(taken.c_str(), 0666), 0) << name; break;
      case Left::LinkToFile: fs::create_symlink(canary, taken); break;
      case Left::DanglingLink: fs::create_symlink(dir / "planted", taken); break;
      case Left::File: write(taken, "left over"); break;
      case Left::Directory: fs::create_directories(taken); break;
    }
    ASSERT_TRUE(replace_executable("new bytes", exe, "new_launcher_update")) << name;
    EXPECT_EQ(read(exe), "new bytes") << name;
    EXPECT_EQ(read(canary), "canary") << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "planted"))) << name;
    // Looks at the entry itself; following a link would report the canary's type, or not found for
    // the dangling one.
    auto kind = fs::symlink_status(taken).type();
    switch (left) {
      case Left::Fifo: EXPECT_EQ(kind, fs::file_type::fifo) << name; break;
      case Left::LinkToFile:
      case Left::DanglingLink: EXPECT_EQ(kind, fs::file_type::symlink) << name; break;
      case Left::File: EXPECT_EQ(read(taken), "left over") << name; break;
      case Left::Directory: EXPECT_TRUE(fs::is_empty(taken)) << name; break;
    }
    // The executable and the entry left there, nothing else.
    EXPECT_EQ(entries(app), 2u) << name;
  }
}

TEST(SelfProcessTest, CapturedStartNamesThePathAndArguments) {
  auto before = current_executable();
  ASSERT_TRUE(before);
  // Compares the file's identity, not the spelling of the path.
  EXPECT_TRUE(fs::equivalent(*before, "/proc/self/exe"));
  // A space, non-ASCII text and an empty argument must all come back unchanged and in place.
  const char* argv[] = {"/opt/korvel/launcher", "a b", "Кириллица", ""};
  capture_process_start(4, argv);
  EXPECT_EQ(process_arguments(),
            (std::vector<std::string>{"/opt/korvel/launcher", "a b", "Кириллица", ""}));
  // The path comes from /proc/self/exe and not from argv[0], so the made-up program name has no
  // effect on it.
  EXPECT_EQ(current_executable().value(), *before);
  // A count of zero empties the recorded arguments without reading `argv`, which leads
  // `process_arguments` to fall back to the path alone.
  capture_process_start(0, argv);
  EXPECT_EQ(process_arguments(), std::vector<std::string>{before->string()});
}

}  // namespace
}  // namespace korvel::platform
