/*
 * Runs real shell scripts and programs through run_capture and ChildProcess, and checks results,
 * limits and what is left of the processes afterwards. Scripts write their pids to a file, which
 * read_pids loads and becomes_dead then polls, because the reaping happens on a background thread.
 * A direct child must be gone completely, while a grandchild may remain as a zombie for its new
 * parent. Coroutines are driven to their end by block_on, and two small helpers race a wait
 * against a timer to cancel it.
 */
#include "utils/platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "testing/temp_dir.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using asio::experimental::awaitable_operators::operator||;

// The temporary stream closes the file at the end of its statement; a script still open for
// writing could not be executed.
fs::path write_script(const fs::path& path, std::string_view body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// A missing file gives an empty list, so a caller can poll before the script has written anything.
std::vector<int> read_pids(const fs::path& file) {
  std::vector<int> pids;
  std::ifstream in(file);
  for (int pid; in >> pid;) pids.push_back(pid);
  return pids;
}

// Gone, or (for a process another parent has to reap) at least dead.
bool is_dead(int pid, bool ours) {
  // Signal 0 only tests whether the pid exists, and it succeeds for a zombie too. For a direct
  // child that counts as alive, which makes the tests insist on the reaping.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  if (ours) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state letter follows the name in parentheses, as in "123 (sleep) Z 1". The last
  // parenthesis is searched for because the name may contain one itself. If the process vanishes
  // before the read, the line is empty and the next poll decides.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The reaper works in the background: wait a bounded time for it.
bool becomes_dead(int pid, bool ours) {
  // 500 rounds of 20 ms give the reaper about 10 seconds.
  for (int i = 0; i < 500; ++i) {
    if (is_dead(pid, ours)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

CaptureLimits whole_run(std::chrono::milliseconds total) { return {total, std::nullopt}; }
CaptureLimits silence(std::chrono::milliseconds quiet,
                      std::optional<std::chrono::milliseconds> total = std::nullopt) {
  return {total, quiet};
}

TEST(RunCaptureTest, ScriptsEndAsExpectedAndLeaveNoProcessBehind) {
  testing::TempDir dir;
  // A case expects either an error or an exit code. The sizes and texts are compared only for runs
  // that succeed, so the zeros in the failing cases are not checked.
  struct Case {
    std::string name;
    std::string body;  // $1 is the file that collects the pids
    CaptureLimits limits;
    std::optional<std::errc> error;
    std::optional<int> code;
    size_t stdout_size, stderr_size;
    std::string stdout_text = "";
    std::string stderr_text = "";
    // The error's own text, for a silence; other errors have none.
    std::string error_text = "";
  };
  // Ten megabytes on both streams would hang a reader that took one stream after the other. Each
  // "tick" line has 5 bytes, so 50 lines give 250 and 25 give 125; 50 pauses of 20 ms last about a
  // second, four times the silence limit.
  const Case cases[] = {
      {"both_streams_exit_3", "echo $$ >> \"$1\"; echo out; echo err >&2; exit 3\n", whole_run(60s),
       std::nullopt, 3, 4, 4, "out\n", "err\n"},
      {"ten_megabytes_on_each_stream_at_once",
       "echo $$ >> \"$1\"\nhead -c 10000000 /dev/zero &\nhead -c 10000000 /dev/zero >&2\nwait\n",
       whole_run(60s), std::nullopt, 0, 10000000, 10000000},
      {"beyond_the_cap_is_drained",
       "echo $$ >> \"$1\"\nhead -c 20000000 /dev/zero\necho tail >&2\n", whole_run(60s),
       std::nullopt, 0, kMaxCapturedBytes, 5, "", "tail\n"},
      {"sleeping_forever", "echo $$ >> \"$1\"; exec sleep 1000\n", whole_run(300ms),
       std::errc::timed_out, std::nullopt, 0, 0},
      {"sleeping_after_closing_its_pipes",
       "echo $$ >> \"$1\"; exec >/dev/null 2>&1; exec sleep 1000\n", whole_run(300ms),
       std::errc::timed_out, std::nullopt, 0, 0},
      {"grandchild_holds_the_pipes",
       "echo $$ >> \"$1\"; sleep 1000 & echo $! >> \"$1\"; sleep 1000\n", whole_run(300ms),
       std::errc::timed_out, std::nullopt, 0, 0},
      {"child_exits_while_grandchild_holds_the_pipes",
       "echo $$ >> \"$1\"; sleep 1000 & echo $! >> \"$1\"; exit 0\n", whole_run(300ms),
       std::errc::timed_out, std::nullopt, 0, 0},
      // A silence counts from the start or the last byte on either stream;
      // output that keeps coming outlasts it, the whole-run limit does not.
      {"silent_from_the_start", "echo $$ >> \"$1\"; exec sleep 1000\n", silence(250ms),
       std::errc::timed_out, std::nullopt, 0, 0, "", "", "killed after no output for 250 ms"},
      {"silent_after_a_first_line", "echo $$ >> \"$1\"; echo started; exec sleep 1000\n",
       silence(250ms), std::errc::timed_out, std::nullopt, 0, 0, "", "",
       "killed after no output for 250 ms"},
      {"printing_for_four_silences",
       "echo $$ >> \"$1\"; i=0; while [ $i -lt 50 ]; do echo tick; sleep 0.02; i=$((i+1)); done\n",
       silence(250ms), std::nullopt, 0, 250, 0},
      {"printing_on_standard_error_only",
       "echo $$ >> \"$1\"; i=0; while [ $i -lt 25 ]; do echo tick >&2; sleep 0.02; i=$((i+1)); "
       "done\n",
       silence(250ms), std::nullopt, 0, 0, 125},
      {"printing_past_the_whole_run_limit",
       "echo $$ >> \"$1\"; while :; do echo tick; sleep 0.02; done\n", silence(250ms, 300ms),
       std::errc::timed_out, std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pids_file = dir / (c.name + ".pids");
    // The pids file is the script's only argument, hence "$1" in every body.
    ProcessSpec spec{write_script(dir / c.name, c.body), {pids_file.string()}, {}, {}, {}};
    const auto started = std::chrono::steady_clock::now();
    auto got = block_on(run_capture(spec, c.limits));
    // A failing run must last at least as long as the smaller limit, 250 ms for a silence of 250
    // ms and a total of 300 ms. An absent limit is replaced by the other one in that comparison.
    const auto took = std::chrono::steady_clock::now() - started;
    if (c.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().code(), *c.error) << got.error().display();
      // Only a silence carries a text of its own, which tells it apart from the total limit
      // although both have the code timed_out.
      EXPECT_EQ(got.error().is_custom(), !c.error_text.empty()) << got.error().display();
      if (!c.error_text.empty()) {
        EXPECT_EQ(got.error().display(), c.error_text);
      }
      // Not before the first limit that can pass.
      EXPECT_GE(took, std::min(c.limits.total.value_or(c.limits.silence.value_or(0ms)),
                               c.limits.silence.value_or(c.limits.total.value_or(0ms))));
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().display();
      EXPECT_EQ(got->status.code, c.code);
      EXPECT_EQ(got->stdout_text.size(), c.stdout_size);
      EXPECT_EQ(got->stderr_text.size(), c.stderr_size);
      // An empty expected text means that only the size is checked, as for the megabytes of zeros.
      if (!c.stdout_text.empty()) {
        EXPECT_EQ(got->stdout_text, c.stdout_text);
      }
      if (!c.stderr_text.empty()) {
        EXPECT_EQ(got->stderr_text, c.stderr_text);
      }
    }
    auto pids = read_pids(pids_file);
    // Without a pid the loop below would pass without checking anything.
    ASSERT_FALSE(pids.empty());
    // The script writes its own pid first, so index 0 is the direct child and the others are
    // grandchildren.
    for (size_t i = 0; i < pids.size(); ++i) {
      EXPECT_TRUE(becomes_dead(pids[i], i == 0)) << "pid " << pids[i];
    }
  }
}

TEST(RunCaptureTest, ProgramsThatCannotRunFailToSpawn) {
  testing::TempDir dir;
  // Written without execute permission, unlike the files from write_script.
  std::ofstream(dir / "plain") << "#!/bin/sh\necho hi\n";
  fs::create_directory(dir / "folder");
  // The folder has its execute bits, so the refusal comes from its being a directory and not from
  // its mode.
  fs::permissions(dir / "folder", fs::perms::owner_all);
  const std::pair<fs::path, std::errc> cases[] = {
      {dir / "missing", std::errc::no_such_file_or_directory},
      {dir / "plain", std::errc::permission_denied},
      {dir / "folder", std::errc::permission_denied},
  };
  for (const auto& [program, code] : cases) {
    SCOPED_TRACE(program.string());
    auto got = block_on(run_capture({program, {}, {}, {}, {}}, 60s));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().code(), code);
  }
}

TEST(RunCaptureTest, ArgumentsArriveVerbatimWithoutAShell) {
  testing::TempDir dir;
  auto script = write_script(dir / "args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  // Each entry would change under a shell: split, unquoted, run or expanded. The empty string has
  // to arrive as an argument of its own and print as "[]".
  std::vector<std::string> args = {"a b", "\"quoted\" 'single'", "x;y", "$(touch pwned)",
                                   "",    "`touch pwned`",       "*"};
  // The temporary directory is also the working directory, so a "touch pwned" that did run would
  // leave its file where the last check looks.
  auto got = block_on(run_capture({script, args, dir.path(), {}, {}}, 60s));
  ASSERT_TRUE(got.has_value()) << got.error().display();
  std::string expected;
  for (const auto& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(got->stdout_text, expected);
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(RunCaptureTest, ChildSeesOnlyTheStandardDescriptorsAndItsWorkingDirectory) {
  testing::TempDir dir;
  fs::create_directory(dir / "work");
  // A descriptor the launcher leaves inheritable must not reach the child.
  int leaked = ::open("/dev/null", O_RDONLY);
  // Below 3 it would be one of the standard descriptors, which the child has anyway, and the test
  // would prove nothing.
  ASSERT_GE(leaked, 3);
  auto got = block_on(
      run_capture({"/bin/sh",
                   {"-c",
                    "for n in $(seq 0 1023); do [ -e /proc/$$/fd/$n ] && echo $n; done; pwd; "
                    "read line && echo has-input || echo no-input"},
                   dir / "work",
                   {},
                   {}},
                  60s));
  ::close(leaked);
  ASSERT_TRUE(got.has_value()) << got.error().display();
  // The script lists its open descriptors from 0 to 1023, and read fails at once on the null
  // device. The path is made canonical because the temporary directory may be reached through a
  // symbolic link.
  EXPECT_EQ(got->stdout_text, "0\n1\n2\n" + fs::canonical(dir / "work").string() + "\nno-input\n");
}

TEST(RunCaptureTest, EnvironmentEntriesReplaceOrJoinTheLaunchers) {
  ASSERT_EQ(setenv("KORVEL_PROCESS_TEST_KEPT", "kept", 1), 0);
  ASSERT_EQ(setenv("KORVEL_PROCESS_TEST_SET", "old", 1), 0);
  ProcessSpec spec{"/bin/sh",
                   {"-c",
                    "echo \"$KORVEL_PROCESS_TEST_KEPT|$KORVEL_PROCESS_TEST_SET|"
                    "$KORVEL_PROCESS_TEST_NEW\"; env | grep -c '^KORVEL_PROCESS_TEST_SET='"},
                   {},
                   {},
                   {}};
  spec.env_set = {"KORVEL_PROCESS_TEST_SET=new value", "KORVEL_PROCESS_TEST_NEW=Игрок"};
  auto got = block_on(run_capture(spec, 60s));
  // Removed before the first assertion on the result, since a failing ASSERT returns and would
  // leave the variables set for later tests.
  unsetenv("KORVEL_PROCESS_TEST_KEPT");
  unsetenv("KORVEL_PROCESS_TEST_SET");
  ASSERT_TRUE(got.has_value()) << got.error().display();
  // Replaced, not doubled.
  EXPECT_EQ(got->stdout_text, "kept|new value|Игрок\n1\n");
}

TEST(Utf8LocaleEntryTest, OnlyAMissingOrNonUtf8CharacterTypeIsReplaced) {
  struct Case {
    std::map<std::string, std::string> env;
    bool replaced;
  };
  const Case cases[] = {
      {{}, true},
      {{{"LANG", "C.UTF-8"}}, false},
      {{{"LANG", "C"}}, true},
      {{{"LC_ALL", "POSIX"}, {"LANG", "C.UTF-8"}}, true},
      {{{"LC_ALL", "C.UTF-8"}, {"LANG", "C"}}, false},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, false},
      {{{"LC_CTYPE", "C"}, {"LANG", "C.UTF-8"}}, true},
      // A name this machine has no locale for.
      {{{"LC_ALL", "xx_XX.UTF-8"}}, true},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace);
    // Tells an unset variable (no value) from one set to the empty string, which utf8_locale_entry
    // has to skip; the case with an empty LC_ALL depends on it.
    EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    auto entry = utf8_locale_entry(env);
    if (c.replaced) {
      EXPECT_EQ(entry, "LC_ALL=C.UTF-8");
    } else {
      EXPECT_EQ(entry, std::nullopt);
    }
  }
}

TEST(ChildProcessTest, BothStreamsCanGoToOneFile) {
  testing::TempDir dir;
  auto log = dir / "log";
  // O_APPEND is not needed: both streams are copies of one descriptor and share its offset, so
  // "two" lands after "one" and not on top of it.
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  auto child = ChildProcess::spawn({"/bin/sh",
                                    {"-c", "echo one; echo two >&2"},
                                    {},
                                    ChildOutput::file(fd),
                                    ChildOutput::file(fd)});
  ::close(fd);
  ASSERT_TRUE(child.has_value()) << child.error().display();
  // The caller's descriptor is closed by now, so the output arrives through the child's own
  // copies.
  auto status = block_on(child->wait());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, (ExitStatus{0, std::nullopt}));
  EXPECT_FALSE(child->running());
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  EXPECT_EQ(text.str(), "one\ntwo\n");
}

// The timer wins after 200 ms unless the child ends first, and the || then cancels the wait, which
// kills the child by default. The timed_out error is made here and does not come from wait.
Task<Result<ExitStatus, IoError>> wait_briefly(ChildProcess& child, bool& timer_won) {
  asio::steady_timer timer(co_await asio::this_coro::executor, 200ms);
  auto outcome = co_await (child.wait() || timer.async_wait(asio::use_awaitable));
  timer_won = outcome.index() == 1;
  if (outcome.index() == 0) co_return std::get<0>(std::move(outcome));
  co_return Err(IoError(std::make_error_code(std::errc::timed_out)));
}

TEST(ChildProcessTest, CancelledWaitKillsTheChild) {
  auto child = ChildProcess::spawn({"/bin/sleep", {"1000"}, {}, {}, {}});
  ASSERT_TRUE(child.has_value()) << child.error().display();
  int pid = child->pid();
  bool timer_won = false;
  auto got = block_on(wait_briefly(*child, timer_won));
  EXPECT_TRUE(timer_won);
  EXPECT_FALSE(got.has_value());
  // The || returns only after the cancelled wait has finished, so the handle has already given its
  // pidfd to the reaper.
  EXPECT_FALSE(child->running());
  EXPECT_TRUE(becomes_dead(pid, true));
}

// Like wait_briefly but with Leave; true means that the timer won and the wait was cancelled.
Task<bool> leave_briefly(ChildProcess& child) {
  asio::steady_timer timer(co_await asio::this_coro::executor, 100ms);
  auto outcome = co_await (child.wait(OnCancel::Leave) || timer.async_wait(asio::use_awaitable));
  co_return outcome.index() == 1;
}

TEST(ChildProcessTest, WaitCancelledWithLeaveKeepsTheChildToWaitForAgain) {
  testing::TempDir dir;
  auto go = dir / "go";
  // With "sh -c" the first argument after the script becomes $0, here the path of the file the
  // child waits for. The child therefore cannot end before the test creates it.
  auto child = ChildProcess::spawn(
      {"/bin/sh",
       {"-c", "while [ ! -e \"$0\" ]; do sleep 0.01; done; exit 7", go.string()},
       {},
       {},
       {}});
  ASSERT_TRUE(child.has_value()) << child.error().display();
  int pid = child->pid();
  EXPECT_TRUE(block_on(leave_briefly(*child)));
  EXPECT_TRUE(child->running());
  // Checked as a direct child, so even a zombie would count as alive; the second wait is what
  // shows that it still ran to its exit.
  EXPECT_FALSE(is_dead(pid, true));
  // Creating the file lets the child leave its loop and exit with 7.
  std::ofstream(go) << "";
  auto status = block_on(child->wait());
  ASSERT_TRUE(status.has_value()) << status.error().display();
  EXPECT_EQ(status->code, 7);
}

TEST(ExitStatusTest, ShellCodeIsTheExitCodeOr128PlusTheSignal) {
  EXPECT_EQ((ExitStatus{0, std::nullopt}).shell_code(), 0);
  EXPECT_EQ((ExitStatus{3, std::nullopt}).shell_code(), 3);
  // 128 + 9 for SIGKILL; the SIGTERM below gives 128 + 15 = 143.
  EXPECT_EQ((ExitStatus{std::nullopt, SIGKILL}).shell_code(), 137);
  // The shell signals itself, so a real child confirms that the signal, and not an exit code, is
  // filled in.
  auto child = ChildProcess::spawn({"/bin/sh", {"-c", "kill -TERM $$"}, {}, {}, {}});
  ASSERT_TRUE(child.has_value());
  auto status = block_on(child->wait());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, (ExitStatus{std::nullopt, SIGTERM}));
  EXPECT_EQ(status->shell_code(), 143);
}

TEST(ChildProcessTest, DroppedHandleKillsTheGroup) {
  testing::TempDir dir;
  auto pids_file = dir / "pids";
  auto script =
      write_script(dir / "s", "echo $$ >> \"$1\"; sleep 1000 & echo $! >> \"$1\"; wait\n");
  {
    auto child = ChildProcess::spawn({script, {pids_file.string()}, {}, {}, {}});
    ASSERT_TRUE(child.has_value());
    // Waits up to about 5 seconds for both pids, since dropping the handle earlier could kill the
    // script before it has started or recorded its grandchild. Leaving the block then runs the
    // destructor.
    for (int i = 0; i < 500 && read_pids(pids_file).size() < 2; ++i)
      std::this_thread::sleep_for(10ms);
  }
  auto pids = read_pids(pids_file);
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(becomes_dead(pids[0], true));
  // The grandchild was never told to stop by the script, so its death shows that the signal went
  // to the whole group.
  EXPECT_TRUE(becomes_dead(pids[1], false));
}

TEST(ChildProcessTest, DetachedChildRunsOnAndIsReaped) {
  testing::TempDir dir;
  auto marker = dir / "marker";
  // The marker is written only after 0.3 s, well after the detach, so its content proves that the
  // child was not killed.
  auto child = ChildProcess::spawn(
      {"/bin/sh", {"-c", "sleep 0.3; echo done > \"$0\"", marker.string()}, {}, {}, {}});
  ASSERT_TRUE(child.has_value());
  int pid = child->pid();
  child->detach();
  EXPECT_FALSE(child->running());
  ChildProcess dropped = std::move(*child);  // dropping a detached handle leaves it alone
  // Waiting for the reaping also ensures that the marker is complete before it is read.
  EXPECT_TRUE(becomes_dead(pid, true));
  std::stringstream text;
  text << std::ifstream(marker).rdbuf();
  EXPECT_EQ(text.str(), "done\n");
}

}  // namespace
}  // namespace korvel::platform
