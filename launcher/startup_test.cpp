#include "launcher/startup.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

using std::filesystem::path;
using Vars = std::map<std::string, std::string>;

platform::EnvLookup env_of(Vars vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

DataDirSources sources(Vars vars, std::optional<path> user, std::optional<path> cwd) {
  return DataDirSources{env_of(std::move(vars)), [user] { return user; }, [cwd] { return cwd; }};
}

std::string read_file(const path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string read_stream(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

TEST(StartupTest, ProductDirectoryName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Korvel Launcher", "korvel-launcher"},
      {"  --Korvel__Launcher 2--  ", "korvel-launcher-2"},
      {"ABC", "abc"},
      {"Ünï 2", "n-2"},
      {"", "launcher"},
      {"!!! ---", "launcher"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(product_dir_name(name), expected) << name;
  }
}

TEST(StartupTest, ResolvesDataDirectory) {
  struct Case {
    Vars vars;
    std::optional<path> user;
    std::optional<path> cwd;
    path expected;
  };
  const Case cases[] = {
      {{{kDataDirEnv, "/custom/data"}}, "/home/u/.local/share", "/cwd", "/custom/data"},
      {{{kDataDirEnv, "relative/dir"}}, "/home/u/.local/share", "/cwd", "relative/dir"},
      {{{kDataDirEnv, ""}}, "/home/u/.local/share", "/cwd", "/home/u/.local/share/korvel-launcher"},
      {{}, "/home/u/.local/share", "/cwd", "/home/u/.local/share/korvel-launcher"},
      {{}, std::nullopt, "/cwd", "/cwd/korvel-launcher"},
      {{}, std::nullopt, std::nullopt, "./korvel-launcher"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_data_dir(sources(c.vars, c.user, c.cwd)), c.expected) << c.expected;
  }
}

class RunLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    err_ = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(out_);
    std::fclose(err_);
    apply_log_filter(LogFilter::Info);
  }
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  testing::TempDir tmp_;
};

TEST_F(RunLauncherTest, FirstRunCreatesLogAndLogsStart) {
  auto base = tmp_.path() / "profile";
  int code = run_launcher(sources({}, base, std::nullopt), out_, err_);
  EXPECT_EQ(code, 0);
  auto log = base / "korvel-launcher" / "logs" / "launcher.log";
  std::string text = read_file(log);
  EXPECT_NE(text.find(" INFO launcher - Korvel Launcher 0.1.0 starting with data directory "),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("korvel-launcher\n"));
  EXPECT_EQ(read_stream(out_), text);
  EXPECT_EQ(read_stream(err_), "");

  // A second run appends.
  EXPECT_EQ(run_launcher(sources({}, base, std::nullopt), out_, err_), 0);
  std::string again = read_file(log);
  EXPECT_EQ(again.substr(0, text.size()), text);
  EXPECT_GT(again.size(), text.size());
}

TEST_F(RunLauncherTest, LevelOffCreatesEmptyLog) {
  Vars vars = {{kDataDirEnv, (tmp_.path() / "d").string()}, {kLogLevelEnv, "OFF"}};
  EXPECT_EQ(run_launcher(sources(vars, std::nullopt, std::nullopt), out_, err_), 0);
  auto log = tmp_.path() / "d" / "logs" / "launcher.log";
  EXPECT_TRUE(std::filesystem::exists(log));
  EXPECT_EQ(read_file(log), "");
  EXPECT_EQ(read_stream(out_), "");
}

TEST_F(RunLauncherTest, LogsPathThatIsAFileFailsWithExitCode1) {
  std::filesystem::create_directories(tmp_.path() / "d");
  std::ofstream(tmp_.path() / "d" / "logs") << "not a directory";
  Vars vars = {{kDataDirEnv, (tmp_.path() / "d").string()}};
  EXPECT_EQ(run_launcher(sources(vars, std::nullopt, std::nullopt), out_, err_), 1);
  std::string err = read_stream(err_);
  EXPECT_TRUE(err.starts_with("Error: failed to create log directory ")) << err;
  EXPECT_NE(err.find("Caused by:"), std::string::npos) << err;
  EXPECT_EQ(read_stream(out_), "");
}

}  // namespace
}  // namespace korvel
