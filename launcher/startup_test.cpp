/*
 * Tests start-up from the naming of the data directory to whole run_launcher calls. Environment,
 * base directories, parent process and pause are all injected, so the cases need neither the real
 * profile nor real waiting. The fixture stands temporary files in for the console and error
 * streams, and the lock tests let this process or a forked child play the other launcher.
 */
#include "launcher/startup.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "testing/temp_dir.hpp"
#include "utils/platform/dir_lock.hpp"

namespace korvel {
namespace {

using std::filesystem::path;
using Vars = std::map<std::string, std::string>;

// The returned function owns the map, so callers may pass a temporary.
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
  // Rewinding gives the whole stream so far, not just what is new. Reading on to the end of the
  // file also lets a later run write to the same stream.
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
  // The override wins even when relative, an empty one counts as unset, and the bases then follow
  // in order down to ".".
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
  // The log filter outlives a single run, so without this reset the test that turns logging off
  // would silence the ones after it.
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
  // No callback is passed, so the run ends with 0 right after the start line.
  int code = run_launcher(sources({}, base, std::nullopt), out_, err_);
  EXPECT_EQ(code, 0);
  auto log = base / "korvel-launcher" / "logs" / "launcher.log";
  std::string text = read_file(log);
  EXPECT_NE(text.find(" INFO launcher - Korvel Launcher 0.1.0 starting with data directory "),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("korvel-launcher\n"));
  // Console and file are fed by the same line output, so their text must match byte for byte.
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
  // The file is opened whatever the level is, so it exists even though no line passes the filter.
  EXPECT_TRUE(std::filesystem::exists(log));
  EXPECT_EQ(read_file(log), "");
  EXPECT_EQ(read_stream(out_), "");
}

TEST_F(RunLauncherTest, LogsPathThatIsAFileFailsWithExitCode1) {
  std::filesystem::create_directories(tmp_.path() / "d");
  // A plain file where the log directory belongs makes create_directories fail, after the data
  // directory itself has been locked.
  std::ofstream(tmp_.path() / "d" / "logs") << "not a directory";
  Vars vars = {{kDataDirEnv, (tmp_.path() / "d").string()}};
  EXPECT_EQ(run_launcher(sources(vars, std::nullopt, std::nullopt), out_, err_), 1);
  std::string err = read_stream(err_);
  EXPECT_TRUE(err.starts_with("Error: failed to create log directory ")) << err;
  EXPECT_NE(err.find("Caused by:"), std::string::npos) << err;
  EXPECT_EQ(read_stream(out_), "");
}

std::vector<std::string> names_in(const path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
  // The directory iterator gives no fixed order, so the names are sorted to make two listings
  // comparable.
  std::sort(out.begin(), out.end());
  return out;
}

// The data directory as a running launcher holds it: this test process's
// lock, with its id in the file.
platform::DirLock hold(const path& dir) {
  std::filesystem::create_directories(dir);
  auto locked = platform::try_lock_dir(dir, "launcher.lock");
  // A fatal ASSERT cannot be used in a function that returns a value, so a failure is recorded
  // here and an empty lock is returned below.
  EXPECT_TRUE(locked) << locked.error().display();
  if (!locked || !std::holds_alternative<platform::DirLock>(*locked)) return {};
  return std::move(std::get<platform::DirLock>(*locked));
}

// A handover whose "parent" is `pid` and whose pause runs `pause`.
DataDirHandover handover_from(
    uint32_t pid, std::function<void()> pause = [] {}) {
  DataDirHandover h;
  h.parent_process_id = [pid] { return pid; };
  h.pause = std::move(pause);
  // Five attempts allow at most four pauses.
  h.attempts = 5;
  return h;
}

TEST_F(RunLauncherTest, DataDirectoryInUseEndsWithOneLineAndWritesNothing) {
  auto data = tmp_.path() / "d";
  auto other = hold(data);
  ASSERT_TRUE(other.held());
  std::ofstream(data / "settings.json") << "{}";
  // Listed after both the lock file and the settings exist, so a log directory made by the refused
  // start would show as a difference.
  const auto before = names_in(data);
  const std::string lock_text = read_file(data / "launcher.lock");
  bool ran = false;
  Vars vars = {{kDataDirEnv, data.string()}};
  int code = run_launcher(
      sources(vars, std::nullopt, std::nullopt), out_, err_,
      [&](const path&) {
        ran = true;
        return 0;
      },
      handover_from(0));
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(ran);
  EXPECT_EQ(read_stream(err_),
            fmt::format("Error: the data directory {} is in use by another running launcher "
                        "(process {})\n",
                        path_display(data), platform::current_process_id()));
  EXPECT_EQ(read_stream(out_), "");
  EXPECT_EQ(names_in(data), before);
  EXPECT_EQ(read_file(data / "launcher.lock"), lock_text);
  EXPECT_EQ(read_file(data / "settings.json"), "{}");
}

TEST_F(RunLauncherTest, AHolderThatEndedNeverBlocks) {
  auto data = tmp_.path() / "d";
  std::filesystem::create_directories(data);
  // Took the lock and died holding it.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit runs no destructors, so the child never releases the lock itself and the system drops it
  // when the process ends. It also keeps the child from going on with the rest of the tests.
  if (child == 0) {
    auto locked = platform::try_lock_dir(data, "launcher.lock");
    ::_exit(locked && std::holds_alternative<platform::DirLock>(*locked) ? 0 : 1);
  }
  int status = 0;
  // Waiting for the child makes sure that it is gone before the launcher tries the lock.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The file still names the dead child, so the start below shows that a leftover id alone does
  // not count as a holder.
  ASSERT_EQ(read_file(data / "launcher.lock"), fmt::format("{}\n", child));

  Vars vars = {{kDataDirEnv, data.string()}};
  EXPECT_EQ(
      run_launcher(sources(vars, std::nullopt, std::nullopt), out_, err_, {}, handover_from(0)), 0);
  EXPECT_EQ(read_stream(err_), "");
  EXPECT_TRUE(std::filesystem::exists(data / "logs" / "launcher.log"));
}

TEST_F(RunLauncherTest, ARestartWaitsForTheLauncherThatStartedIt) {
  auto data = tmp_.path() / "d";
  Vars vars = {{kDataDirEnv, data.string()}};
  // This process both holds the lock and is named as the parent, so the holder's id matches and
  // the start waits.
  const uint32_t self = platform::current_process_id();
  {
    SCOPED_TRACE("the parent ends after the first attempt");
    auto parent = hold(data);
    int pauses = 0;
    bool ran = false;
    int code = run_launcher(
        sources(vars, std::nullopt, std::nullopt), out_, err_,
        [&](const path&) {
          ran = true;
          return 0;
        },
        handover_from(self, [&] {
          ++pauses;
          // Letting go inside the pause frees the directory between the first and the second
          // attempt, hence exactly one pause and a normal run.
          parent = platform::DirLock();
        }));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(read_stream(err_), "");
  }
  {
    SCOPED_TRACE("the parent never lets go");
    // The lock can be taken again because the earlier run released its own when run_launcher
    // returned.
    auto parent = hold(data);
    int pauses = 0;
    int code = run_launcher(sources(vars, std::nullopt, std::nullopt), out_, err_, {},
                            handover_from(self, [&] { ++pauses; }));
    EXPECT_EQ(code, 1);
    // Attempts 1 to 4 each pause; the fifth no longer meets attempt < attempts and reports the
    // directory as in use.
    EXPECT_EQ(pauses, 4);
    EXPECT_TRUE(read_stream(err_).find("is in use by another running launcher") !=
                std::string::npos);
  }
}

}  // namespace
}  // namespace korvel
