/*
 * Runs shell scripts in place of Java and checks how GameProcess starts, waits for, kills and lets
 * go of them. Each test gets a temporary directory with its own log and game directory, and goes
 * through start, which opens the log and spawns. Checks on processes outside the handle ask the
 * system directly, through signal 0 and /proc, and poll where another process has to act first.
 */
#include "backend/launch/game_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/files.hpp"
#include "testing/java_fakes.hpp"
#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_script;
using namespace std::chrono_literals;
using asio::experimental::awaitable_operators::operator||;

// Signal 0 delivers nothing and only tests whether the pid exists. A zombie still exists, so this
// turns true only once the process has been reaped.
bool gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Dead, or a zombie that its new parent has yet to reap.
bool dead(int pid) {
  if (gone(pid)) return true;
  std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may hold spaces or a ")" itself, so the last one is
  // searched. In "12 (sleep) Z 1" the state letter is two characters after it.
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Waits a bounded time for something another process does.
template <class F>
bool eventually(F condition) {
  // 1000 tries with 10 ms between them give the condition about ten seconds.
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class GameProcessTest : public ::testing::Test {
 protected:
  GameProcessTest() { fs::create_directories(game_dir); }

  // The log is closed here as the function returns, while the game goes on writing through its own
  // descriptors.
  Result<GameProcess, LaunchError> start(const fs::path& java,
                                         const std::vector<std::string>& args = {}) {
    auto log = open_game_log(log_path);
    if (!log) return Err(std::move(log.error()));
    return GameProcess::spawn(java, args, game_dir, *log);
  }

  testing::TempDir dir;
  fs::path game_dir = dir / "instances" / "pack" / "minecraft";
  fs::path log_path = dir / "latest_minecraft_launch.log";
};

TEST_F(GameProcessTest, ExitsAreReportedByCodeAndSignalsAsShellCodes) {
  struct Case {
    std::string body;
    GameExit::Kind kind;
    int code;
  };
  // A signal is reported as 128 plus its number: SIGTERM, 15, gives 143 and SIGKILL, 9, gives 137.
  const Case cases[] = {
      {"exit 0\n", GameExit::Kind::Success, 0},
      {"exit 3\n", GameExit::Kind::ExitCode, 3},
      {"exit 255\n", GameExit::Kind::ExitCode, 255},
      {"kill -TERM $$\n", GameExit::Kind::ExitCode, 128 + SIGTERM},
      {"kill -KILL $$\n", GameExit::Kind::ExitCode, 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto game = start(write_script(dir / "java", c.body));
    ASSERT_TRUE(game) << game.error().display();
    auto exit = game_exit_of(block_on(game->wait()));
    EXPECT_EQ(exit.kind, c.kind);
    EXPECT_EQ(exit.code, c.code);
    EXPECT_EQ(exit.message, "");
    EXPECT_FALSE(game->running());
  }
}

TEST_F(GameProcessTest, GameRunsInItsDirectoryWithTheLogAsBothStreams) {
  // Leftovers longer than the new output: if the log were not emptied, the exact comparison below
  // would find them.
  std::ofstream(log_path) << std::string(4096, 'x') << "\nfrom the last run\n";
  ::setenv("KORVEL_GAME_TEST_VAR", "inherited", 1);
  // A descriptor the launcher leaves inheritable must not reach the game.
  int leaked = ::open("/dev/null", O_RDONLY);
  // A number below 3 would be one of the standard streams, which the script's descriptor listing
  // expects to see anyway.
  ASSERT_GE(leaked, 3);
  auto java = write_script(dir / "java",
                           "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
                           "echo to-stderr >&2\n"
                           "pwd\n"
                           "echo \"$KORVEL_GAME_TEST_VAR\"\n"
                           "read line && echo has-input || echo no-input\n"
                           // The shell keeps this script open, closed on exec.
                           "sh -c 'for n in $(seq 0 1023); do [ -e /proc/$$/fd/$n ] && echo fd $n; "
                           "done'\n"
                           "echo pgid $(ps -o pgid= $$ | tr -d ' ') pid $$\n"
                           "echo again-stderr >&2\n");
  auto game = start(java, {"-Xmx1G", "a b", "", "net.Main", "--token", "${x}"});
  ::close(leaked);
  ::unsetenv("KORVEL_GAME_TEST_VAR");
  ASSERT_TRUE(game) << game.error().display();
  const int pid = game->pid();
  auto exit = block_on(game->wait());
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);

  const std::string pid_text = std::to_string(pid);
  // Comparing the whole text also checks the order: the two stderr lines stand where they were
  // written among the stdout lines. An equal pgid and pid show that the game leads its own group.
  EXPECT_EQ(read_text(log_path),
            "[-Xmx1G]\n[a b]\n[]\n[net.Main]\n[--token]\n[${x}]\n"
            "to-stderr\n" +
                fs::canonical(game_dir).string() +
                "\ninherited\nno-input\nfd 0\nfd 1\nfd 2\npgid " + pid_text + " pid " + pid_text +
                "\nagain-stderr\n");
  struct stat st {};
  ASSERT_EQ(::stat(log_path.c_str(), &st), 0);
  // The mask can be read only by setting it, so the next call puts it back. With a mask of 022 the
  // expected mode is 0644, with 077 it is 0600.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
}

TEST_F(GameProcessTest, KillEndsTheGameAndItsGroupAndReapsIt) {
  // The script starts a child in the same group, prints its pid and waits, so both processes are
  // alive when kill is called.
  auto java = write_script(dir / "java", "sleep 1000 &\necho $!\nwait\n");
  auto game = start(java);
  ASSERT_TRUE(game) << game.error().display();
  const int pid = game->pid();
  // The final newline shows that the pid was written in full before it is parsed.
  ASSERT_TRUE(eventually([&] { return read_text(log_path).ends_with("\n"); }));
  const int grandchild = std::atoi(read_text(log_path).c_str());
  ASSERT_GT(grandchild, 0);

  block_on(game->kill());
  EXPECT_FALSE(game->running());
  // No polling is needed for the game itself, because kill returns after the wait has reaped it.
  // The grandchild is reaped by another parent, so it is polled for and may be a zombie.
  EXPECT_TRUE(gone(pid));
  EXPECT_TRUE(eventually([&] { return dead(grandchild); }));
  // A second kill of a game that is gone does nothing.
  block_on(game->kill());
}

Task<bool> wait_or_timer(GameProcess& game) {
  asio::steady_timer timer(co_await asio::this_coro::executor, 100ms);
  // The first to finish cancels the other, so when the timer wins, the wait on the game is
  // cancelled. Index 1 is the timer's side.
  auto outcome = co_await (game.wait() || timer.async_wait(asio::use_awaitable));
  co_return outcome.index() == 1;
}

TEST_F(GameProcessTest, CancelledWaitLeavesTheGameToBeWaitedForOrKilled) {
  // With exec the shell becomes the sleep, so the pid checked is that of the long-running program
  // itself.
  auto game = start(write_script(dir / "java", "exec sleep 1000\n"));
  ASSERT_TRUE(game) << game.error().display();
  const int pid = game->pid();
  EXPECT_TRUE(block_on(wait_or_timer(*game)));
  EXPECT_TRUE(game->running());
  EXPECT_EQ(::kill(pid, 0), 0);
  EXPECT_FALSE(dead(pid));
  block_on(game->kill());
  EXPECT_TRUE(gone(pid));
}

TEST_F(GameProcessTest, DroppedHandleLeavesTheGameRunning) {
  int pid = 0;
  {
    auto game = start(write_script(dir / "java", "exec sleep 1000\n"));
    ASSERT_TRUE(game) << game.error().display();
    pid = game->pid();
  }
  EXPECT_FALSE(dead(pid));
  ::kill(pid, SIGKILL);
  // The background reaper collects it.
  EXPECT_TRUE(eventually([&] { return gone(pid); }));
}

TEST_F(GameProcessTest, MissingProgramOrLogDirectoryIsAnIoError) {
  auto missing = start(dir / "no-java");
  ASSERT_FALSE(missing);
  // The failure to start the program comes back from spawn itself, not later as an exit code.
  EXPECT_TRUE(missing.error().is<LaunchError::Io>());
  EXPECT_EQ(missing.error().display(),
            "file I/O failed while launching: No such file or directory (os error 2)");

  auto log = open_game_log(dir / "no-logs-dir" / "latest_minecraft_launch.log");
  ASSERT_FALSE(log);
  EXPECT_TRUE(log.error().is<LaunchError::Io>());
}

TEST(GameExitTest, FailedWaitIsAFailedLaunchWithTheErrorsText) {
  // This is ECHILD, number 10 on Linux, which the expected text carries.
  auto exit = game_exit_of(Err(IoError(std::make_error_code(std::errc::no_child_process))));
  EXPECT_EQ(exit.kind, GameExit::Kind::LaunchFailed);
  EXPECT_EQ(exit.message, "No child processes (os error 10)");
}

}  // namespace
}  // namespace korvel
