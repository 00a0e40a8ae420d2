#include "utils/java.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <sstream>

#include "testing/java_fakes.hpp"
#include "testing/temp_dir.hpp"
#include "utils/platform/java_registry.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

using testing::env_with_path;
using testing::fake_java;
using testing::run_count;
using testing::write_script;

TEST(JavaVersionTest, MatchesByPrefixOfTheMajorOrOfOneDotMajor) {
  struct Case {
    std::string_view version, major;
    bool matches;
  };
  const Case cases[] = {
      {"17", "17", true},      {"17.0.2", "17", true},   {"17-ea", "17", true},
      {"170.1", "17", true},   {"1.8.0_401", "8", true}, {"1.6.0_45", "16", false},
      {"21.0.2", "17", false}, {"", "17", false},        {"17.0.2", "", true},
      {"1.", "", true},        {"1", "17", false},       {"1.17", "17", true},
      {"8", "1.8", false},     {"1.8", "1.8", true},     {"11.0.1", "1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(java_version_matches(c.version, c.major), c.matches) << c.version << " " << c.major;
  }
}

TEST(JavaVersionTest, FakeRuntimesReportTheQuotedTextOfTheirFirstQuotingLine) {
  testing::TempDir dir;
  struct Case {
    std::string name;
    std::string body;
    std::optional<std::string> version;
    std::string fits, fails;
  };
  const Case cases[] = {
      {"banner", "echo 'openjdk version \"21.0.2\" 2024-01-16' >&2\necho 'OpenJDK VM' >&2\n",
       "21.0.2", "21", "17"},
      {"old_banner", "echo 'java version \"1.8.0_401\"' >&2\n", "1.8.0_401", "8", "18"},
      {"stdout_only", "echo 'openjdk version \"17.0.1\"'\n", std::nullopt, "", "17"},
      {"non_zero_exit", "echo 'openjdk version \"17.0.1\"' >&2\nexit 1\n", "17.0.1", "17", "8"},
      {"quoting_notice_first",
       "echo 'Picked up JAVA_TOOL_OPTIONS: -Dx=\"y\"' >&2\necho 'version \"17.0.1\"' >&2\n", "y",
       "", "17"},
      {"two_spans", "echo 'a \"1\" b \"2\" c' >&2\n", "1\" b \"2", "1", "2"},
      {"empty_quotes", "echo 'version \"\"' >&2\n", "", "", "17"},
      {"lone_quote_then_banner", "echo 'say \"hi' >&2\necho 'version \"11.0.2\"' >&2\n", "11.0.2",
       "11", "17"},
      {"crlf", "printf 'version \"17.0.1\"\\r\\nnext \"x\"\\r\\n' >&2\n", "17.0.1", "17", "8"},
      {"carriage_return_inside", "printf 'v \"17\\r\" x\\r\\n' >&2\n", "17\r", "17", "8"},
      {"invalid_utf8", "printf 'v \"17\\377x\"\\n' >&2\n", "17\xEF\xBF\xBDx", "17", "8"},
      {"no_quotes", "echo 'nothing here' >&2\n", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = write_script(dir / c.name, c.body);
    EXPECT_EQ(block_on(read_java_version(script)), c.version);
    if (!c.fits.empty() || c.version) {
      EXPECT_EQ(block_on(validate_java_executable(script, c.fits)), c.version.has_value());
    }
    if (!c.fails.empty()) {
      EXPECT_FALSE(block_on(validate_java_executable(script, c.fails)));
    }
  }
}

TEST(JavaVersionTest, ProgramsThatCannotRunHaveNoVersion) {
  testing::TempDir dir;
  std::ofstream(dir / "plain") << "#!/bin/sh\necho 'version \"17\"' >&2\n";
  fs::create_directory(dir / "folder");
  for (const auto& path : {dir / "missing", dir / "plain", dir / "folder"}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(block_on(read_java_version(path)), std::nullopt);
    EXPECT_FALSE(block_on(validate_java_executable(path, "17")));
    EXPECT_TRUE(block_on(is_java_x86_64(path)));  // never opened
  }
}

TEST(JavaVersionTest, TheRealJavaReportsSeventeen) {
  // Options from the environment make the runtime print a quoting notice.
  for (const char* name : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS"}) {
    ::unsetenv(name);
  }
  auto java = find_in_path("java");
  ASSERT_TRUE(java.has_value()) << "the JRE is part of the package list";
  auto version = block_on(read_java_version(*java));
  ASSERT_TRUE(version.has_value());
  EXPECT_TRUE(version->starts_with("17")) << *version;
  EXPECT_TRUE(block_on(validate_java_executable(*java, "17")));
  EXPECT_FALSE(block_on(validate_java_executable(*java, "21")));
}

TEST(FindInPathTest, ResolvesExecutableRegularFilesOnly) {
  testing::TempDir dir;
  auto bin = dir / "bin";
  auto other = dir / "other";
  fs::create_directories(bin);
  fs::create_directories(other / "tool");  // a directory named like a program
  write_script(bin / "tool", "");
  write_script(other / "second", "");
  std::ofstream(bin / "plain") << "x";
  fs::create_symlink(bin / "tool", bin / "link");
  fs::create_symlink(other / "tool", bin / "dirlink");
  // A relative entry is never searched, even where it names a real directory.
  auto rel = fs::relative(bin, fs::current_path());
  auto env = env_with_path(rel.string() + "::" + other.string() + ":" + bin.string());
  struct Case {
    std::string name;
    std::optional<fs::path> found;
  };
  const Case cases[] = {
      {"tool", bin / "tool"},  // other/tool is a directory
      {"second", other / "second"},
      {"link", bin / "link"},
      {"dirlink", std::nullopt},
      {"plain", std::nullopt},
      {"missing", std::nullopt},
      {"", std::nullopt},
      {(bin / "tool").string(), bin / "tool"},
      {(bin / "plain").string(), std::nullopt},
      {(other / "tool").string(), std::nullopt},
      {(dir / "nowhere" / "tool").string(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_in_path(c.name, env), c.found) << c.name;
  }
  EXPECT_EQ(find_in_path("tool", env_with_path(rel.string())), std::nullopt);
  EXPECT_EQ(find_in_path("tool", [](const char*) { return std::optional<std::string>(); }),
            std::nullopt);
}

TEST(FindInstalledJavaTest, PrefersRecordedThenPathThenOwnAndProbesEachOnce) {
  struct Case {
    std::string name;
    std::vector<JavaInstallation> recorded;
    std::optional<std::string> path_version, own_version;
    std::string required;
    std::optional<std::string> expect;  // "recorded:N", "path", "own" or none
  };
  const Case cases[] = {
      {"second_recorded_fits",
       {{"1.8.0_392", "/nowhere/a/bin/java"}, {"17.0.9", "/nowhere/b/bin/java"}},
       "17.0.1",
       "17.0.2",
       "17",
       "recorded:1"},
      {"path_before_own", {{"1.8.0_392", "/nowhere/a/bin/java"}}, "17.0.1", "17.0.2", "17", "path"},
      {"own_last", {}, "1.8.0_392", "17.0.9", "17", "own"},
      {"nothing_fits", {{"21", "/nowhere/c"}}, "1.8.0_392", std::nullopt, "17", std::nullopt},
      {"nothing_at_all", {}, std::nullopt, std::nullopt, "17", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    auto runs = dir / "runs";
    auto bin = dir / "bin";
    fs::create_directories(bin);
    if (c.path_version) fake_java(bin / "java", *c.path_version, runs);
    auto data = dir / "data";
    if (c.own_version) fake_java(data / "java" / c.required / "bin" / "java", *c.own_version, runs);
    JavaSearchPlaces places{[&] { return c.recorded; }, env_with_path(bin.string())};
    auto found = block_on(find_installed_java(c.required, data, places));
    std::optional<JavaInstallation> expected;
    if (c.expect == "path") expected = JavaInstallation{*c.path_version, bin / "java"};
    if (c.expect == "own") {
      expected = JavaInstallation{*c.own_version, data / "java" / c.required / "bin" / "java"};
    }
    if (c.expect && c.expect->starts_with("recorded:")) {
      expected = c.recorded[std::stoul(c.expect->substr(9))];
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(run_count(runs), size_t{c.path_version.has_value()} + c.own_version.has_value());
  }
}

TEST(FindInstalledJavaTest, CandidateChecksResolveFirstAndRunNothingForMissingPaths) {
  testing::TempDir dir;
  auto runs = dir / "runs";
  fake_java(dir / "bin" / "java", "17.0.9", runs);
  auto env = env_with_path((dir / "bin").string());
  EXPECT_TRUE(block_on(java_candidate_matches("java", "17", env)));
  EXPECT_FALSE(block_on(java_candidate_matches("java", "21", env)));
  EXPECT_EQ(block_on(probe_java_candidate("java", env)),
            (JavaInstallation{"17.0.9", dir / "bin" / "java"}));
  EXPECT_EQ(run_count(runs), 3u);
  EXPECT_FALSE(block_on(java_candidate_matches((dir / "missing").string(), "17", env)));
  EXPECT_EQ(block_on(probe_java_candidate((dir / "missing").string(), env)), std::nullopt);
  EXPECT_EQ(run_count(runs), 3u);
}

TEST(FindInstalledJavaTest, OwnRuntimeRefusesVersionTextsThatAreNoDirectoryName) {
  EXPECT_EQ(own_java_executable("/data", "17"), fs::path("/data/java/17/bin/java"));
  EXPECT_EQ(own_java_executable("/data", "../17"), std::nullopt);
  EXPECT_EQ(own_java_executable("/data", ""), std::nullopt);
}

// ---- Recorded runtimes ----

std::string utf16(std::u16string_view text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

class FakeRegistry : public platform::RegistryReader {
 public:
  std::map<std::string, std::vector<std::string>> keys;  // key -> subkey names in listed order
  std::map<std::pair<std::string, std::string>, platform::RegistryValue> values;

  std::optional<std::vector<std::string>> subkey_names(const std::string& key) const override {
    auto it = keys.find(key);
    if (it == keys.end()) return std::nullopt;
    return it->second;
  }
  bool can_open(const std::string& key) const override {
    if (keys.count(key)) return true;
    for (const auto& [k, v] : values) {
      if (k.first == key) return true;
    }
    return false;
  }
  std::optional<platform::RegistryValue> value(const std::string& key,
                                               const std::string& name) const override {
    auto it = values.find({key, name});
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

TEST(RegistryJavaTest, RowsFollowTheVendorKeyRules) {
  using platform::RegistryValue;
  const std::string key = "SOFTWARE\\Eclipse Adoptium\\JDK";
  const std::string sfx = "\\hotspot\\MSI";
  FakeRegistry reg;
  reg.keys[key] = {"21.0.1", "17.0.9.9", "noversion",  "dword",
                   "expand", "multi",    "unopenable", "trailing"};
  auto sz = [](std::u16string_view t) { return RegistryValue{platform::kRegSz, utf16(t)}; };
  auto at = [&](const std::string& sub) { return key + "\\" + sub + sfx; };
  reg.values[{at("21.0.1"), "Path"}] = sz(u"C:\\Java\\21");
  reg.values[{at("21.0.1"), "Version"}] = sz(std::u16string(u"21.0.1\0\0", 8));
  reg.values[{at("17.0.9.9"), "Path"}] = sz(u"C:\\Java\\17");
  reg.values[{at("17.0.9.9"), "Version"}] = sz(u"17.0.9");
  reg.values[{at("noversion"), "Path"}] = sz(u"C:\\Java\\nv");
  reg.values[{at("dword"), "Path"}] = {platform::kRegDword, std::string("\x01\x00\x00\x00", 4)};
  reg.values[{at("dword"), "Version"}] = sz(u"17");
  reg.values[{at("expand"), "Path"}] = {platform::kRegExpandSz, utf16(u"%ProgramFiles%\\J")};
  reg.values[{at("expand"), "Version"}] = sz(u"11");
  reg.values[{at("multi"), "Path"}] = {platform::kRegMultiSz,
                                       utf16(std::u16string(u"C:\\A\0C:\\B\0\0", 11))};
  reg.values[{at("multi"), "Version"}] = {platform::kRegSz, utf16(u"8\xD800")};
  reg.values[{at("trailing"), "Path"}] = sz(u"D:\\jdk\\");
  reg.values[{at("trailing"), "Version"}] = sz(u"25");
  auto found = platform::registry_java_candidates(reg, key, sfx, "Path");
  const std::vector<JavaInstallation> expected = {
      {"21.0.1", "C:\\Java\\21\\bin\\java.exe"},  {"17.0.9", "C:\\Java\\17\\bin\\java.exe"},
      {"11", "%ProgramFiles%\\J\\bin\\java.exe"}, {"8\xEF\xBF\xBD", "C:\\A\nC:\\B\\bin\\java.exe"},
      {"25", "D:\\jdk\\bin\\java.exe"},
  };
  EXPECT_EQ(found, expected);
  EXPECT_TRUE(
      platform::registry_java_candidates(reg, "SOFTWARE\\JavaSoft\\JDK", "", "JavaHome").empty());
}

TEST(RegistryJavaTest, TheTableHasElevenRowsInSearchOrder) {
  ASSERT_EQ(platform::kJavaRegistryRows.size(), 11u);
  EXPECT_EQ(platform::kJavaRegistryRows[0].key, "SOFTWARE\\Eclipse Adoptium\\JDK");
  EXPECT_EQ(platform::kJavaRegistryRows[6].suffix, "");
  EXPECT_EQ(platform::kJavaRegistryRows[6].home_value, "JavaHome");
  EXPECT_EQ(platform::kJavaRegistryRows[10].key, "SOFTWARE\\BellSoft\\Liberica");
  EXPECT_EQ(platform::kJavaRegistryRows[10].home_value, "InstallationPath");
}

TEST(JvmRootsTest, HomesNeedAReleaseVersionAndAnExecutable) {
  testing::TempDir dir;
  auto home = [&](const fs::path& root, const std::string& name, std::optional<std::string> release,
                  bool exe) {
    fs::create_directories(root / name / "bin");
    if (release) std::ofstream(root / name / "release") << *release;
    if (exe) write_script(root / name / "bin" / "java", "exit 1\n");
  };
  auto first = dir / "first", second = dir / "second";
  home(first, "b-jdk", "IMPLEMENTOR=\"X\"\nJAVA_VERSION=\"17.0.9\"\n", true);
  home(first, "a-jdk", "JAVA_VERSION=\"21.0.1\"\r\n", true);
  home(first, "c-no-exe", "JAVA_VERSION=\"11\"\n", false);
  home(first, "d-no-release", std::nullopt, true);
  home(first, "e-no-version", "IMPLEMENTOR=\"X\"\n", true);
  home(second, "jdk", "JAVA_VERSION=\"1.8.0_392\"\n", true);
  std::ofstream(first / "stray-file") << "x";
  auto found = platform::jvm_root_installations({first, dir / "missing", second});
  const std::vector<JavaInstallation> expected = {
      {"21.0.1", first / "a-jdk" / "bin" / "java"},
      {"17.0.9", first / "b-jdk" / "bin" / "java"},
      {"1.8.0_392", second / "jdk" / "bin" / "java"},
  };
  EXPECT_EQ(found, expected);
  auto roots = platform::default_jvm_roots([](const char* n) -> std::optional<std::string> {
    if (std::string_view(n) == "HOME") return "/home/u";
    return std::nullopt;
  });
  const std::vector<fs::path> expected_roots = {
      "/usr/lib/jvm", "/usr/lib64/jvm", "/usr/java", "/opt/java", "/home/u/.sdkman/candidates/java",
      "/home/u/.jdks"};
  EXPECT_EQ(roots, expected_roots);
}

}  // namespace
}  // namespace korvel
