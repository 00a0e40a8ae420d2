#include "utils/platform/self_process.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.hpp"
#include "utils/platform/file.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;

std::string own_header() {
  auto file = open_file("/proc/self/exe");
  EXPECT_TRUE(file);
  std::string header(64, '\0');
  EXPECT_EQ(read_full(*file, header.data(), header.size()).value_or(0), header.size());
  return header;
}

void write(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::string read(const fs::path& p) { return read_file(p).value_or("<missing>"); }

TEST(SelfProcessTest, HostExecutableIsAnElfOfThisClassAndMachine) {
  auto good = own_header();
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

TEST(SelfProcessTest, ReplacementKeepsTheModeAndLeavesNothingBeside) {
  testing::TempDir dir;
  auto exe = dir / "launcher";
  auto next = dir / "elsewhere";
  fs::create_directories(next);
  write(exe, "old");
  ::chmod(exe.c_str(), 0750);
  write(next / "new_launcher_update", "new bytes");
  ASSERT_TRUE(replace_executable(next / "new_launcher_update", exe));
  EXPECT_EQ(read(exe), "new bytes");
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // The replacement itself is the caller's to remove.
  EXPECT_EQ(read(next / "new_launcher_update"), "new bytes");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(SelfProcessTest, FailedReplacementLeavesBothFiles) {
  testing::TempDir dir;
  auto exe = dir / "launcher";
  write(exe, "old");
  write(dir / "update", "new");
  // A missing replacement fails after the sibling was made: it goes again.
  auto missing = replace_executable(dir / "absent", exe);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
  EXPECT_EQ(read(exe), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  // So does a missing executable, before anything is made.
  EXPECT_FALSE(replace_executable(dir / "update", dir / "gone"));
  EXPECT_EQ(read(dir / "update"), "new");
}

TEST(SelfProcessTest, CapturedStartNamesThePathAndArguments) {
  auto before = current_executable();
  ASSERT_TRUE(before);
  EXPECT_TRUE(fs::equivalent(*before, "/proc/self/exe"));
  const char* argv[] = {"/opt/korvel/launcher", "a b", "Кириллица", ""};
  capture_process_start(4, argv);
  EXPECT_EQ(process_arguments(),
            (std::vector<std::string>{"/opt/korvel/launcher", "a b", "Кириллица", ""}));
  EXPECT_EQ(current_executable().value(), *before);
  capture_process_start(0, argv);
  EXPECT_EQ(process_arguments(), std::vector<std::string>{before->string()});
}

}  // namespace
}  // namespace korvel::platform
