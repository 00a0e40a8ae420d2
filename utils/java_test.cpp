#include "utils/java.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

TEST(JavaTest, VersionMatchesByPrefix) {
  struct Case {
    std::string_view version, major;
    bool matches;
  };
  const Case cases[] = {{"17.0.2", "17", true}, {"1.8.0_392", "8", true}, {"21", "21", true},
                        {"17.0.2", "8", false}, {"1.8.0", "1", true},     {"11.0.1", "1", true},
                        {"1.7.0", "8", false},  {"", "17", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(java_version_matches(c.version, c.major), c.matches) << c.version << " " << c.major;
  }
}

TEST(JavaTest, VersionIsTheFirstQuotedPart) {
  EXPECT_EQ(parse_java_version_output("openjdk version \"17.0.15\" 2025-04-15\nOpenJDK ..."),
            "17.0.15");
  EXPECT_EQ(parse_java_version_output("java version \"1.8.0_392\""), "1.8.0_392");
  EXPECT_EQ(parse_java_version_output("no version here"), std::nullopt);
  EXPECT_EQ(parse_java_version_output("half \"open"), std::nullopt);
}

TEST(JavaTest, FindsExecutablesOnPathOnly) {
  testing::TempDir dir;
  auto bin = dir.path() / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "fakejava") << "#!/bin/sh\n";
  std::ofstream(bin / "notexec") << "x";
  fs::permissions(bin / "fakejava", fs::perms::owner_all);
  auto env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "PATH") return "/nonexistent:" + bin.string();
    return std::nullopt;
  };
  EXPECT_EQ(find_in_path("fakejava", env), bin / "fakejava");
  EXPECT_EQ(find_in_path("notexec", env), std::nullopt);
  EXPECT_EQ(find_in_path("missing", env), std::nullopt);
  EXPECT_EQ(find_in_path((bin / "fakejava").string(), env), bin / "fakejava");
  EXPECT_EQ(find_in_path("", env), std::nullopt);
}

TEST(JavaTest, MachineTypeOfExecutables) {
  EXPECT_TRUE(is_x86_64_executable("/bin/sh"));
  testing::TempDir dir;
  std::ofstream(dir.path() / "text") << "#!/bin/sh\necho hi\n";
  EXPECT_FALSE(is_x86_64_executable(dir.path() / "text"));
  EXPECT_FALSE(is_x86_64_executable(dir.path() / "missing"));
}

TEST(JavaTest, ProbesARealJavaWhenThereIsOne) {
  auto java = find_in_path("java");
  if (!java) GTEST_SKIP() << "no java on PATH";
  auto probe = block_on(validate_java_executable(fs::canonical(*java)));
  ASSERT_TRUE(probe.version.has_value());
  EXPECT_TRUE(probe.is_x86_64);
}

TEST(JavaTest, ProbeOfAScriptHasNoMachineType) {
  testing::TempDir dir;
  auto script = dir.path() / "java";
  std::ofstream(script) << "#!/bin/sh\necho 'openjdk version \"21.0.1\"' >&2\n";
  fs::permissions(script, fs::perms::owner_all);
  auto probe = block_on(validate_java_executable(script));
  EXPECT_EQ(probe.version, "21.0.1");
  EXPECT_FALSE(probe.is_x86_64);
}

}  // namespace
}  // namespace korvel
