/*
 * Exercises the file layer against a real file system: a test usually lays out files in a
 * `TempDir`, runs one task through `block_on`, then checks the result together with what is left
 * on disk, so a stray temporary shows up as an extra name. Tables of cases cover variants of one
 * rule, with a fresh directory where cases could disturb each other. The copying and concurrency
 * tests swap the real work for small coroutines or functions that count how many run at once.
 * Those counters sit behind shared pointers, because work still in flight may outlive the call
 * that started it. The tests that change process-wide state, namely the current directory, the
 * file size limit and a signal handler, put it back before their first assertion about the result.
 */
#include "utils/files.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "testing/log_capture.hpp"
#include "testing/recording_task_sink.hpp"
#include "testing/temp_dir.hpp"
#include "utils/bounded_parallel.hpp"
#include "utils/platform/dir_lock.hpp"
#include "utils/platform/platform.hpp"

namespace korvel {
namespace {

using testing::RecordingTaskSink;
using testing::TempDir;

// Creates the missing parent directories first, so a test can name a deep path directly, and cuts
// an existing file to nothing before writing. Binary mode keeps the bytes exactly as given.
void write_file(const fs::path& p, std::string_view data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

// A file that cannot be opened reads as an empty string, so an empty result alone does not prove
// that the file exists; the tests check names or existence separately where that matters.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// `text` with `prefix` taken off its front, or none when it does not start so.
std::optional<std::string_view> after(std::string_view text, std::string_view prefix) {
  // The result points into `text`, so the string behind it has to outlive the result. Callers keep
  // that string in a named local; `prefix` may be a temporary, as it is only read during the call.
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

// One or more ASCII digits and nothing else.
bool all_digits(std::string_view s) {
  // `all_of` is true for an empty range, hence the separate check: without it a name with a
  // missing number would pass.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Names in `dir` other than the ones given.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // The system lists entries in no fixed order. Sorting makes the result comparable, and callers
  // with several expected names must sort theirs too.
  std::sort(out.begin(), out.end());
  return out;
}

// ---- Atomic writes ----

TEST(TempFilePath, AppendsPidAndNanosecondsToTheFullText) {
  fs::path target = "some/dir/settings.json";
  std::string tmp = temp_file_path(target).string();
  // "some/dir/settings.json.tmp.<pid>.<nanoseconds>", both in digits.
  auto rest = after(tmp, "some/dir/settings.json.tmp.");
  ASSERT_TRUE(rest) << tmp;
  // The first dot ends the process id. A further dot would land in the second part and fail the
  // digit check, so the name must have exactly these two numbers after the prefix.
  auto dot = rest->find('.');
  ASSERT_NE(dot, std::string_view::npos) << tmp;
  std::string_view pid = rest->substr(0, dot);
  std::string_view nanos = rest->substr(dot + 1);
  ASSERT_TRUE(all_digits(pid) && all_digits(nanos)) << tmp;
  EXPECT_EQ(pid, std::to_string(platform::current_process_id()));
  // Nanoseconds since 1970: at least 19 digits today, no leading zero.
  EXPECT_GE(nanos.size(), 19u);
  EXPECT_NE(nanos[0], '0');
}

TEST(WriteAtomic, WritesExactBytesAndLeavesNoTemporary) {
  struct Case {
    const char* name;
    std::string rel;
    std::optional<std::string> old_contents;
    std::string contents;
  };
  // The explicit length 4 in the last row keeps the leading zero byte, at which a plain C string
  // would already end.
  const Case cases[] = {
      {"missing directory chain", "a/b/c/file.json", std::nullopt, "{\"k\":1}"},
      {"empty contents", "empty.json", std::nullopt, ""},
      {"replaces an existing file", "settings.json", "old old old", "new"},
      {"binary bytes", "bin", std::nullopt, std::string("\0\xff\n\r", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    fs::path target = tmp / c.rel;
    if (c.old_contents) write_file(target, *c.old_contents);
    auto r = block_on(write_atomic(target, c.contents));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(read_file(target), c.contents);
    // The target must be the only name in its directory. This catches a temporary left behind, and
    // in the empty-contents case it also proves that the file was created.
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{target.filename().string()});
  }
}

TEST(WriteAtomic, CreatesTheFileWithTheGivenMode) {
  TempDir tmp;
  write_file(tmp / "auth_data.json", "old");
  // The old file gets full permissions so that a mode carried over from it would show. The new
  // file must have 0600 because it is a new file renamed into place, not the old one rewritten.
  fs::permissions(tmp / "auth_data.json", fs::perms::all);
  ASSERT_TRUE(block_on(write_atomic(tmp / "auth_data.json", "tokens", 0600)));
  EXPECT_EQ(fs::status(tmp / "auth_data.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(tmp / "auth_data.json"), "tokens");
}

TEST(WriteAtomic, BareFileNameWritesIntoTheCurrentDirectory) {
  TempDir tmp;
  fs::path old = fs::current_path();
  // A bare file name has an empty parent path, so there is no directory to create and the
  // temporary has to land in the current directory as well. The current directory belongs to the
  // whole process.
  fs::current_path(tmp.path());
  auto r = block_on(write_atomic_slice("data_format", "1"));
  // Restored before the assertions, since a failing ASSERT returns at once and would leave the
  // process inside a directory that is about to be deleted.
  fs::current_path(old);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(read_file(tmp / "data_format"), "1");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"data_format"});
}

TEST(WriteAtomic, FailedRenameKeepsTheOldTargetAndRemovesTheTemporary) {
  TempDir tmp;
  // A non-empty directory where the file should go: the rename fails.
  fs::path target = tmp / "settings.json";
  // Writing `keep` below the target turns the target itself into a directory with contents, which
  // a rename of a regular file cannot replace.
  write_file(target / "keep", "kept");
  auto r = block_on(write_atomic(target, "new"));
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file(target / "keep"), "kept");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"settings.json"});
}

TEST(WriteAtomic, FailedWriteKeepsTheOldTargetAndRemovesTheTemporary) {
  TempDir tmp;
  fs::path target = tmp / "auth_data.json";
  write_file(target, "old contents");
  // Make the write itself fail: files may not grow beyond 4 bytes.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ at its default action, exceeding the limit would end the whole test process.
  // Ignored, it lets the write return an error instead, which is the path under test.
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again without special rights. Of the 24 new bytes only 4 fit.
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = block_on(write_atomic(target, "much longer new contents"));
  // The limit holds for every file the process writes, so it is lifted before anything can fail
  // and return early.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), std::errc::file_too_large);
  EXPECT_EQ(read_file(target), "old contents");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"auth_data.json"});
}

TEST(WriteAtomic, MissingParentThatCannotBeCreatedFailsWithoutWriting) {
  TempDir tmp;
  // A regular file stands where a directory would be needed, so `file/sub` cannot be created and
  // the call has to fail before it opens a temporary.
  write_file(tmp / "file", "x");
  auto r = block_on(write_atomic(tmp / "file" / "sub" / "t.json", "data"));
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file(tmp / "file"), "x");
}

TEST(WriteAtomicIfChanged, KeepsAFileHoldingTheSameBytesAndWritesAnyOther) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;  // none: no file yet
    bool written;
  };
  // The stored variants differ from the contents in one way each: same length with another last
  // letter, shorter, longer by a newline, empty, absent. A check by length alone, or one that
  // stops at the shorter of the two, would get one of these rows wrong.
  const Case cases[] = {
      {"the same bytes", "{\"java_path\":\"/usr/bin/java\"}", false},
      {"one byte differs", "{\"java_path\":\"/usr/bin/javb\"}", true},
      {"a prefix of them", "{\"java_path\"", true},
      {"more than them", "{\"java_path\":\"/usr/bin/java\"}\n", true},
      {"an empty file", "", true},
      {"no file", std::nullopt, true},
  };
  const std::string contents = "{\"java_path\":\"/usr/bin/java\"}";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path target = tmp / "instances" / "a" / "settings.json";
    if (c.stored) write_file(target, *c.stored);
    struct stat before {};
    // Fails only for the row without a file, which has no earlier inode to compare with.
    const bool existed = ::stat(target.c_str(), &before) == 0;
    auto r = block_on(write_atomic_if_changed(target, contents));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, c.written);
    EXPECT_EQ(read_file(target), contents);
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    // Written means a new file put in place; kept means the very same one.
    if (existed) {
      // The old target still exists while its temporary sibling is written, so the two cannot
      // share an inode number. An equal number therefore means that the file was left in place,
      // and a different one that it was replaced.
      EXPECT_EQ(after.st_ino == before.st_ino, !c.written);
    }
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"settings.json"});
  }
}

TEST(WriteAtomicIfChanged, ADirectoryInTheWayFailsAsTheWriteDoes) {
  TempDir tmp;
  const fs::path target = tmp / "settings.json";
  // The file inside the directory holds the very bytes being written, yet the target itself is a
  // directory and must not be taken for an unchanged file.
  write_file(target / "keep", "kept");
  auto r = block_on(write_atomic_if_changed(target, "kept"));
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file(target / "keep"), "kept");
}

TEST(ReplaceFile, RenamesOverTheTargetAndCreatesAMissingOne) {
  TempDir tmp;
  write_file(tmp / "src1", "one");
  write_file(tmp / "dst", "old");
  ASSERT_TRUE(block_on(replace_file(tmp / "src1", tmp / "dst")));
  EXPECT_EQ(read_file(tmp / "dst"), "one");
  EXPECT_FALSE(fs::exists(tmp / "src1"));

  write_file(tmp / "src2", "two");
  ASSERT_TRUE(block_on(replace_file(tmp / "src2", tmp / "fresh")));
  EXPECT_EQ(read_file(tmp / "fresh"), "two");

  // A missing source must leave the target alone: `dst` still holds "one" from the first rename.
  auto missing = block_on(replace_file(tmp / "nope", tmp / "dst"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
  EXPECT_EQ(read_file(tmp / "dst"), "one");
}

// ---- Quarantine ----

TEST(Quarantine, MissingFileGivesNoneAndCreatesNothing) {
  TempDir tmp;
  // The result has three outcomes: an error, success with no path, and success with the new path.
  // A missing file is the second, so the outer result is checked before the inner optional.
  auto r = block_on(quarantine_corrupt_file(tmp / "settings.json"));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_FALSE(r->has_value());
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

TEST(Quarantine, MovesTheFileAsideUnderItsNameAndTheSeconds) {
  TempDir tmp;
  fs::path file = tmp / "settings.json";
  write_file(file, "{broken");
  // Cut to whole seconds like the number in the file name, so a move within the same second
  // compares equal instead of earlier.
  auto before = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto r = block_on(quarantine_corrupt_file(file));
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_TRUE(r->has_value());
  std::string aside = (*r)->string();
  // The file's own name, ".corrupt-" and the seconds in digits.
  auto digits = after(aside, file.string() + ".corrupt-");
  ASSERT_TRUE(digits && all_digits(*digits)) << aside;
  long long secs = std::stoll(std::string(*digits));
  EXPECT_GE(secs, before);
  // The five seconds leave room for a slow machine between the two clock readings.
  EXPECT_LE(secs, before + 5);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read_file(**r), "{broken");
}

TEST(Quarantine, SetAsidesWithinOneSecondAreAllKept) {
  TempDir tmp;
  fs::path file = tmp / "auth_data.json";
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  // Names of this second and the next are taken already, as by set-asides
  // made a moment ago, so whichever second the move falls in is taken.
  for (auto s : {secs, secs + 1}) {
    // For each of the two seconds both the plain name and the one ending in "-2" are taken, so the
    // next free name ends in "-3" whether the clock ticks over in between or not.
    std::string base = fmt::format("auth_data.json.corrupt-{}", s);
    write_file(tmp / base, "first");
    write_file(tmp / (base + "-2"), "second");
  }
  write_file(file, "third");
  auto r = block_on(quarantine_corrupt_file(file));
  ASSERT_TRUE(r && r->has_value());
  std::string name = (*r)->filename().string();
  auto rest = after(name, "auth_data.json.corrupt-");
  // Takes the two characters "-3" off the end; what remains between the prefix and them must be
  // the seconds alone.
  ASSERT_TRUE(rest && rest->ends_with("-3") && all_digits(rest->substr(0, rest->size() - 2)))
      << name;
  EXPECT_EQ(read_file(**r), "third");
  write_file(file, "fourth");
  auto next = block_on(quarantine_corrupt_file(file));
  ASSERT_TRUE(next && next->has_value());
  // Only a different name is required here. The fourth file gets "-4" within the same second, but
  // may get another ending once the clock has moved on.
  EXPECT_NE(**next, **r);
  EXPECT_EQ(read_file(**next), "fourth");
  EXPECT_EQ(read_file(**r), "third");
  EXPECT_EQ(read_file(tmp / fmt::format("auth_data.json.corrupt-{}", secs)), "first");
  // Four files seeded above plus the third and the fourth set aside. The original name is gone, as
  // both were moved and not copied.
  EXPECT_EQ(names_in(tmp.path()).size(), 6u);
}

// ---- Leftover temporaries ----

TEST(TempFileOwner, ReadsThePidOfTemporaryNamesOnly) {
  // The rows mark the edges of the accepted form. 4294967295 is the largest 32-bit id and
  // 4294967296 no longer fits, so it gives none rather than wrapping to 0. Something must stand
  // before ".tmp.", both numbers need at least one digit, and nothing may follow the second.
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      {"settings.json.tmp.4242.1717171717123456700", 4242},
      {"a.tmp.0.0", 0},
      {"x.tmp.4294967295.1", 4294967295u},
      {"x.tmp.4294967296.1", std::nullopt},
      {".tmp.1.2", std::nullopt},
      {"settings.json", std::nullopt},
      {"a.tmp.12", std::nullopt},
      {"a.tmp.12.", std::nullopt},
      {"a.tmp..5", std::nullopt},
      {"a.tmp.1x.5", std::nullopt},
      {"a.corrupt-1717171717", std::nullopt},
      {"a.tmp.1.5.bak", std::nullopt},
  };
  for (const auto& [name, pid] : cases) EXPECT_EQ(temp_file_owner(name), pid) << name;
}

// A pid no process can have: beyond the system's largest.
uint32_t dead_pid() {
  std::ifstream in("/proc/sys/kernel/pid_max");
  uint32_t max = 0;
  in >> max;
  // Linux hands out ids below `pid_max`, so this number cannot belong to a running process, now or
  // later in the test. An arbitrary large number could.
  return max + 1;
}

// What a start-up finds, before it writes anything itself: the leftovers
// of ended processes, and of an earlier process that had this one's id (as
// in a fresh process namespace); never another running process's.
TEST(FindLeftovers, ListsWhatEndedProcessesLeftOnly) {
  TempDir tmp;
  // The three suffixes below differ only in the owner's id: one that cannot be running, this
  // process's own, and the parent's. The parent serves as another process that is known to be
  // running during the test.
  const auto ns = ".1717171717123456700";
  const std::string dead = fmt::format(".tmp.{}{}", dead_pid(), ns);
  const std::string same_id = fmt::format(".tmp.{}{}", platform::current_process_id(), ns);
  const std::string running = fmt::format(".tmp.{}{}", platform::parent_process_id(), ns);
  write_file(tmp / ("auth_data.json" + dead), "tokens");
  write_file(tmp / ("settings.json" + same_id), "cut short");
  write_file(tmp / ("settings.json" + running), "another launcher's");
  write_file(tmp / "settings.json", "{}");
  write_file(tmp / "notes.tmp.txt", "kept");
  write_file(tmp / ("instances/alpha/local_instance.json" + dead), "old");
  // Depth 2 reaches `instances` (level 1) and `instances/alpha` (level 2). This file sits in
  // `minecraft` at level 3, so it must not be listed although its owner is gone.
  write_file(tmp / ("instances/alpha/minecraft/options.txt" + dead), "too deep");
  // A directory and a link with a dead owner's temporary name. In the data directory only files
  // count as temporary siblings, so both have to stay.
  fs::create_directories(tmp / ("dir" + dead));
  fs::create_symlink(tmp / "settings.json", tmp / ("link" + dead));
  // The temporary directory: downloads, Java archives, installer options.
  const auto t = tmp / ".tmp";
  // In the temporary directory the rule is turned around: an entry goes unless its name carries
  // the id of another running process. Names without any id and entries that are not files are
  // therefore on the list too.
  const std::vector<std::string> gone = {
      fmt::format("dl-{}-3", dead_pid()),
      fmt::format("dl-{}-0", platform::current_process_id()),
      fmt::format("java_download.{}.0.tar.gz", dead_pid()),
      fmt::format("jvm_args.{}.1", dead_pid()),
      "stray.bin",
      "partial",
      "outward",
  };
  const std::string others = fmt::format("dl-{}-1", platform::parent_process_id());
  for (const auto& name : gone) {
    // `partial` is a directory and `outward` a link, so these two are made by hand below instead
    // of being written as files.
    if (name != "partial" && name != "outward") write_file(t / name, "left");
  }
  write_file(t / "partial" / "inner", "left");
  fs::create_directories(tmp / "outside");
  write_file(tmp / "outside" / "keep", "not ours");
  // Removing this entry must take away the link alone; `outside/keep` is read at the end to prove
  // that the link was not followed.
  fs::create_directory_symlink(tmp / "outside", t / "outward");
  write_file(t / others, "in flight");

  auto found = block_on(find_leftovers(tmp.path(), 2, t));
  std::vector<std::string> listed;
  // Paths are made relative to the temporary root so they can be compared with fixed names. They
  // stay in a sorted vector, not a set, so an entry listed twice would fail the comparison.
  for (const auto& p : found) listed.push_back(p.lexically_relative(tmp.path()).string());
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = {"auth_data.json" + dead,
                                       "instances/alpha/local_instance.json" + dead,
                                       "settings.json" + same_id};
  for (const auto& name : gone) expected.push_back(".tmp/" + name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  // Written after the listing, as this process's first download and save
  // may be while the removal runs: kept, and so is the directory.
  const std::string mine_now = fmt::format("dl-{}-7", platform::current_process_id());
  write_file(t / mine_now, "downloading");
  const std::string saving =
      fmt::format("settings.json.tmp.{}.{}", platform::current_process_id(),
                  std::chrono::system_clock::now().time_since_epoch().count());
  write_file(tmp / saving, "saving");
  // Removal works from the list taken earlier and does not look again, which is why the two files
  // written since survive even though they carry this process's id. The count is 10: three
  // siblings and seven entries of the temporary directory, with `partial` counted once despite the
  // file inside it.
  EXPECT_EQ(block_on(remove_leftovers(found)), found.size());
  std::vector<std::string> top = {
      ".tmp",          "dir" + dead, "instances",     "link" + dead,
      "notes.tmp.txt", "outside",    "settings.json", "settings.json" + running,
      saving};
  // The ids inside the names vary from run to run, and with them the order, so the expected list
  // is sorted here instead of being written in order.
  std::sort(top.begin(), top.end());
  EXPECT_EQ(names_in(tmp.path()), top);
  std::vector<std::string> in_tmp = {mine_now, others};
  std::sort(in_tmp.begin(), in_tmp.end());
  EXPECT_EQ(names_in(t), in_tmp);
  // The leftover beside it is gone, while the directory with the file that was too deep remains.
  EXPECT_EQ(names_in(tmp / "instances/alpha"), std::vector<std::string>{"minecraft"});
  EXPECT_EQ(read_file(tmp / "outside" / "keep"), "not ours");
  // Nothing to list is no error.
  EXPECT_TRUE(block_on(find_leftovers(tmp / "missing", 2, tmp / "missing" / ".tmp")).empty());
}

TEST(SweepStaleSiblings, RemovesOnlyTheTargetsOwnTemporariesOfEndedProcesses) {
  TempDir tmp;
  const std::string ns = ".1717171717123456700";
  const std::string dead = fmt::format(".tmp.{}{}", dead_pid(), ns);
  // Here this process's own id means a write in progress, so the file is kept. `find_leftovers`
  // treats the same id as a leftover, because it is meant to run before this process has written
  // anything.
  const std::string live = fmt::format(".tmp.{}{}", platform::current_process_id(), ns);
  const fs::path dir = tmp / "minecraft/config";
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {"mod.toml" + dead, true},
      {"mod.toml" + live, false},    // a write still in flight
      {"mod.toml", false},           // the target itself
      {"other.toml" + dead, false},  // another file's
      {"mod.tom" + dead, false},     // a name the target only starts with
      {"mod.toml.tmp." + std::to_string(dead_pid()), false},
      {"mod.toml" + dead + ".tmp.1" + ns, false},  // a temporary of a temporary
      {"mod.toml.tmp.x" + ns, false},
  };
  for (const auto& c : cases) write_file(dir / c.name, "x");
  // The extra "0" only lengthens the second number, so the name still has the right form and a
  // dead owner. Being a directory is the one thing that keeps it.
  fs::create_directories(dir / ("mod.toml" + dead + "0"));  // a directory is never removed

  EXPECT_EQ(block_on(sweep_stale_siblings(dir / "mod.toml")), 1u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / ("mod.toml" + dead + "0")));
  // A directory that does not exist holds nothing to remove.
  EXPECT_EQ(block_on(sweep_stale_siblings(tmp / "missing/mod.toml")), 0u);
}

TEST(TempFileGuard, RemovesWhileArmedAndKeepsOnceDisarmed) {
  TempDir tmp;
  write_file(tmp / "a", "a");
  write_file(tmp / "b", "b");
  { TempFileGuard g(tmp / "a"); }
  {
    TempFileGuard g(tmp / "b");
    // Moving hands over the duty to delete. At the end of the block `moved` goes first and is
    // disarmed, then `g`; if the emptied guard were still armed, `b` would be deleted anyway.
    TempFileGuard moved(std::move(g));
    moved.disarm();
  }
  EXPECT_FALSE(fs::exists(tmp / "a"));
  EXPECT_TRUE(fs::exists(tmp / "b"));
}

TEST(BlockingRemoveFileTask, RemovesOnceAndIgnoresErrors) {
  TempDir tmp;
  write_file(tmp / "java.zip", "x");
  BlockingRemoveFileTask task(tmp / "java.zip");
  task();
  EXPECT_FALSE(fs::exists(tmp / "java.zip"));
  // A new file under the same name must survive the second run. This shows that the task gave up
  // its path after the first run and does not merely find nothing to remove.
  write_file(tmp / "java.zip", "again");
  task();  // already ran: nothing happens
  EXPECT_TRUE(fs::exists(tmp / "java.zip"));
  BlockingRemoveFileTask missing(tmp / "nothing");
  // There is nothing to assert: the call passes by returning without an exception for a file that
  // does not exist.
  missing();
}

// ---- Removing and listing ----

TEST(RemovePath, HandlesEveryKindOfPath) {
  TempDir tmp;
  write_file(tmp / "file", "x");
  write_file(tmp / "tree/a/b/c", "x");
  write_file(tmp / "outside/keep", "x");
  fs::create_directory_symlink(tmp / "outside", tmp / "dirlink");

  EXPECT_TRUE(block_on(remove_path(tmp / "missing")));
  EXPECT_TRUE(block_on(remove_path(tmp / "file")));
  EXPECT_FALSE(fs::exists(tmp / "file"));
  EXPECT_TRUE(block_on(remove_path(tmp / "tree")));
  EXPECT_FALSE(fs::exists(tmp / "tree"));
  // A link to a directory goes; what it points to stays.
  EXPECT_TRUE(block_on(remove_path(tmp / "dirlink")));
  // `symlink_status` looks at the link itself. Plain `exists` follows links and would also report
  // false for a link left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "dirlink")));
  EXPECT_TRUE(fs::exists(tmp / "outside/keep"));
}

TEST(ListDir, EmptyMissingAndNotADirectory) {
  TempDir tmp;
  fs::create_directory(tmp / "empty");
  write_file(tmp / "file", "x");

  std::vector<DirEntryInfo> out;
  ASSERT_TRUE(block_on(list_dir(tmp / "empty", out)));
  EXPECT_TRUE(out.empty());

  auto missing = block_on(list_dir(tmp / "missing", out));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());

  auto if_exists = block_on(list_dir_if_exists(tmp / "missing"));
  ASSERT_TRUE(if_exists);
  EXPECT_TRUE(if_exists->empty());

  // Not-found is the only failure turned into an empty list.
  auto not_dir = block_on(list_dir_if_exists(tmp / "file"));
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error().code(), std::errc::not_a_directory);
}

TEST(ListDir, AppendsToTheCallersList) {
  TempDir tmp;
  write_file(tmp / "d/x", "x");
  // The seeded entry must still be first afterwards, which shows that the listing adds to the list
  // and does not clear it.
  std::vector<DirEntryInfo> out{DirEntryInfo{"earlier", false, false}};
  ASSERT_TRUE(block_on(list_dir(tmp / "d", out)));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].path, "earlier");
  EXPECT_EQ(out[1], (DirEntryInfo{tmp / "d" / "x", false, false}));
}

// Tree used by the walking tests:
//   root/top.txt  root/sub/inner.txt  root/sub/deeper/leaf.txt
//   root/dirlink -> root/sub   root/filelink -> root/top.txt
//   root/broken -> root/nowhere
class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(root() / "top.txt", "t");
    write_file(root() / "sub/inner.txt", "i");
    write_file(root() / "sub/deeper/leaf.txt", "l");
    fs::create_directory_symlink(root() / "sub", root() / "dirlink");
    fs::create_symlink(root() / "top.txt", root() / "filelink");
    // The link's target is never created, so its kind cannot be found by following it; it must
    // still be listed, as a link that is no directory.
    fs::create_symlink(root() / "nowhere", root() / "broken");
  }
  fs::path root() const { return tmp_ / "root"; }
  TempDir tmp_;
};

TEST_F(WalkTest, ListsLinksWithoutEnteringThemBreadthFirst) {
  auto r = block_on(walk_dir_entries(root()));
  ASSERT_TRUE(r) << r.error().display();
  std::map<fs::path, DirEntryInfo> by_path;
  std::vector<size_t> depth;
  for (const auto& e : *r) {
    by_path[e.path] = e;
    fs::path rel = e.path.lexically_relative(root());
    // Counts the path's components below the root: 1 for `top.txt`, 2 for `sub/inner.txt`, 3 for
    // `sub/deeper/leaf.txt`. Breadth-first order means that this number does not fall along the
    // list; the order within one level is left open.
    depth.push_back(std::distance(rel.begin(), rel.end()));
  }
  // Four entries below the root that are files or links, `sub` and `deeper` as directories, and
  // the two files inside them. Entering `dirlink` would add more.
  EXPECT_EQ(r->size(), 8u);
  EXPECT_TRUE(std::is_sorted(depth.begin(), depth.end())) << "not breadth-first";
  // Looking up a path that was not listed yields an entry with an empty path, which then fails the
  // comparison.
  EXPECT_EQ(by_path[root() / "dirlink"], (DirEntryInfo{root() / "dirlink", true, true}));
  EXPECT_EQ(by_path[root() / "filelink"], (DirEntryInfo{root() / "filelink", false, true}));
  EXPECT_EQ(by_path[root() / "broken"], (DirEntryInfo{root() / "broken", false, true}));
  EXPECT_EQ(by_path[root() / "sub"], (DirEntryInfo{root() / "sub", true, false}));
  EXPECT_FALSE(by_path.contains(root() / "dirlink" / "inner.txt"));
}

TEST_F(WalkTest, RecursiveFilesLeaveOutDirectoriesAndLinks) {
  auto r = block_on(list_files_recursive(root()));
  ASSERT_TRUE(r);
  // The walk leaves the order within a directory to the system, so the files are compared as a
  // set.
  std::set<fs::path> got(r->begin(), r->end());
  EXPECT_EQ(got, (std::set<fs::path>{root() / "top.txt", root() / "sub/inner.txt",
                                     root() / "sub/deeper/leaf.txt"}));

  // A missing root is an error here, whereas `collect_files` and `list_files_except` answer it
  // with an empty list.
  auto missing = block_on(list_files_recursive(tmp_ / "missing"));
  ASSERT_FALSE(missing);
  // `rfind` with position 0 can match only at the front, so this tests for a prefix and leaves the
  // system's own error text open.
  EXPECT_EQ(missing.error().display().rfind("failed to get files in dir: ", 0), 0u);
}

TEST_F(WalkTest, CollectFilesAndListFilesExcept) {
  auto single = block_on(collect_files(root() / "top.txt"));
  ASSERT_TRUE(single);
  EXPECT_EQ(*single, std::vector<fs::path>{root() / "top.txt"});
  auto missing = block_on(collect_files(root() / "missing"));
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
  auto dir = block_on(collect_files(root() / "sub"));
  ASSERT_TRUE(dir);
  // `inner.txt` directly inside and `leaf.txt` one level down; the directory `deeper` itself is
  // not counted.
  EXPECT_EQ(dir->size(), 2u);

  EXPECT_TRUE(block_on(list_files_except(tmp_ / "missing", {})).empty());
  // Excluded paths match as paths: a doubled separator is the same path.
  fs::path excluded = fs::path(root().string() + "/sub//inner.txt");
  auto kept = block_on(list_files_except(root(), {excluded}));
  std::set<fs::path> got(kept.begin(), kept.end());
  EXPECT_EQ(got, (std::set<fs::path>{root() / "top.txt", root() / "sub/deeper/leaf.txt"}));
}

// ---- Copying ----

TEST(CopyFileIfChanged, DecidesByLengthAndBytes) {
  TempDir tmp;
  write_file(tmp / "src", "0123456789");

  // Missing target and missing parent: copied.
  auto fresh = block_on(copy_file_if_changed(tmp / "src", tmp / "new/dir/dst"));
  ASSERT_TRUE(fresh) << fresh.error().display();
  EXPECT_TRUE(*fresh);
  EXPECT_EQ(read_file(tmp / "new/dir/dst"), "0123456789");
  EXPECT_EQ(names_in(tmp / "new/dir"), std::vector<std::string>{"dst"});

  // Identical: untouched (same inode, no temporary).
  struct stat before {};
  // The inode number tells a file left alone from one replaced by identical bytes, which reading
  // the contents could not.
  ASSERT_EQ(::stat((tmp / "new/dir/dst").c_str(), &before), 0);
  auto same = block_on(copy_file_if_changed(tmp / "src", tmp / "new/dir/dst"));
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  struct stat after {};
  ASSERT_EQ(::stat((tmp / "new/dir/dst").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);

  // Same length, one byte differs: replaced.
  write_file(tmp / "dst2", "0123456780");
  auto differ = block_on(copy_file_if_changed(tmp / "src", tmp / "dst2"));
  ASSERT_TRUE(differ);
  EXPECT_TRUE(*differ);
  EXPECT_EQ(read_file(tmp / "dst2"), "0123456789");

  // Large files that differ only past the first buffer.
  std::string big(200000, 'a');
  write_file(tmp / "big_src", big);
  // Both files keep the length 200000, so only comparing the bytes far into them reveals the
  // difference.
  big[150000] = 'b';
  write_file(tmp / "big_dst", big);
  auto big_differ = block_on(copy_file_if_changed(tmp / "big_src", tmp / "big_dst"));
  ASSERT_TRUE(big_differ);
  EXPECT_TRUE(*big_differ);
  EXPECT_EQ(read_file(tmp / "big_dst"), std::string(200000, 'a'));
}

TEST(CopyFileIfChanged, SourceErrors) {
  TempDir tmp;
  fs::create_directory(tmp / "dir");
  auto dir = block_on(copy_file_if_changed(tmp / "dir", tmp / "dst"));
  ASSERT_FALSE(dir);
  // A source that exists but is a directory has its own kind of error, while a missing one below
  // is reported as an I/O error.
  EXPECT_TRUE(dir.error().is<CopyError::SourceNotFile>());
  EXPECT_EQ(dir.error().display(), "Source path is not a file: " + (tmp / "dir").string());

  auto missing = block_on(copy_file_if_changed(tmp / "missing", tmp / "dst"));
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<CopyError::Io>());
  EXPECT_EQ(missing.error().display().rfind("file I/O failed while copying file: ", 0), 0u);
  EXPECT_FALSE(fs::exists(tmp / "dst"));
}

TEST(CopyFiles, EmptyListFinishesWithTotalZero) {
  auto sink = RecordingTaskSink::create();
  ASSERT_TRUE(block_on(copy_files({}, sink->handle())));
  using K = testing::TaskCall::Kind;
  // Even with nothing to copy, the total is set and then the entry is finished, with no progress
  // step between, so an empty job does not stay open.
  EXPECT_EQ(sink->calls(),
            (std::vector<testing::TaskCall>{{K::SetTotal, 1, 0}, {K::Finish, 1, 0}}));
}

TEST(CopyFiles, CopiesEveryTaskAndCountsEachOne) {
  TempDir tmp;
  std::vector<CopyTask> tasks;
  // Twenty tasks exceed the limit of 8, so later copies can start only as earlier ones finish.
  for (int i = 0; i < 20; ++i) {
    write_file(tmp / "src" / std::to_string(i), "file " + std::to_string(i));
    tasks.push_back({tmp / "src" / std::to_string(i), tmp / "dst" / "sub" / std::to_string(i)});
  }
  // One target already identical still counts as done.
  write_file(tmp / "dst/sub/3", "file 3");
  auto sink = RecordingTaskSink::create();
  auto r = block_on(copy_files(tasks, sink->handle()));
  ASSERT_TRUE(r) << r.error().display();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(read_file(tmp / "dst/sub" / std::to_string(i)), "file " + std::to_string(i));
  }
  auto e = sink->entry();
  EXPECT_EQ(e.total, 20u);
  // Includes the target that already held the right bytes: progress counts finished tasks, not
  // files written.
  EXPECT_EQ(e.done, 20u);
  EXPECT_TRUE(e.finished);
}

TEST(CopyFiles, FailureIsReportedAndTheEntryFinished) {
  TempDir tmp;
  write_file(tmp / "ok", "ok");
  std::vector<CopyTask> tasks{{tmp / "ok", tmp / "out/ok"}, {tmp / "missing", tmp / "out/x"}};
  auto sink = RecordingTaskSink::create();
  auto r = block_on(copy_files(tasks, sink->handle()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display().rfind(
                "one or more file copy operations failed: file I/O failed while copying file: ", 0),
            0u);
  // The debug form shows the nesting: the error of the run wraps the error of the single copy,
  // which wraps the I/O error.
  EXPECT_EQ(fmt::format("{:?}", r.error()).rfind("CopyFile(Io(", 0), 0u);
  EXPECT_TRUE(sink->entry().finished);
}

// Stands in for one copy: records the start order and how many run at once;
// the source named "bad" fails at once, every other copy takes a moment.
struct CopyWatch {
  // Guards all the fields below while copies are running.
  std::mutex mutex;
  std::vector<std::string> started;
  int running = 0;
  int peak = 0;
};

Task<Result<bool, CopyError>> watched_copy(std::shared_ptr<CopyWatch> watch, fs::path source,
                                           fs::path) {
  {
    // The inner block releases the lock before the wait below. Holding a mutex across a `co_await`
    // would block the other copies, and the coroutine might resume on a different thread.
    std::lock_guard lock(watch->mutex);
    watch->started.push_back(source.filename().string());
    // The copy adds itself to the running count before the peak is taken, so a single copy already
    // gives a peak of 1.
    watch->peak = std::max(watch->peak, ++watch->running);
  }
  // The bad copy does not wait, so it fails while the others of the first batch are still in
  // flight.
  if (source.filename() != "bad") {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
    co_await timer.async_wait(asio::use_awaitable);
  }
  std::lock_guard lock(watch->mutex);
  --watch->running;
  if (source.filename() == "bad") co_return Err(CopyError(CopyError::SourceNotFile{source}));
  co_return true;
}

TEST(CopyFiles, StartsInListOrderWithAtMostEightAtOnce) {
  struct Case {
    std::string name;
    std::optional<size_t> bad;
    size_t started;
  };
  // With the first copy failing, the seven others of the first batch have already started, so 8
  // names are recorded and the remaining 12 must not appear.
  const Case cases[] = {{"twenty copies", std::nullopt, 20}, {"the first fails", 0, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CopyTask> tasks;
    std::vector<std::string> names;
    for (size_t i = 0; i < 20; ++i) {
      // An empty `bad` equals no index, so the successful case gets plain numbers throughout.
      names.push_back(c.bad == i ? "bad" : std::to_string(i));
      tasks.push_back({fs::path("/src") / names.back(), fs::path("/dst") / names.back()});
    }
    auto watch = std::make_shared<CopyWatch>();
    auto sink = RecordingTaskSink::create();
    // This lambda is not a coroutine itself. It passes `watch` by value to `watched_copy`, whose
    // frame then holds its own reference and stays valid for copies that outlive the call.
    auto r = block_on(copy_files(tasks, sink->handle(), [watch](fs::path s, fs::path t) {
      return watched_copy(watch, std::move(s), std::move(t));
    }));
    EXPECT_EQ(r.has_value(), !c.bad);
    // Nothing starts after the failure; what was started began in list order.
    EXPECT_EQ(watch->started, std::vector<std::string>(names.begin(), names.begin() + c.started));
    EXPECT_LE(watch->peak, 8);
    if (!c.bad) {
      EXPECT_EQ(watch->peak, 8);
    }
    // After a failure nothing is counted: the bad copy is not a finished one, and the run ends
    // without waiting for the seven in flight.
    EXPECT_EQ(sink->entry().done, c.bad ? 0u : 20u);
    EXPECT_TRUE(sink->entry().finished);
  }
}

// ---- Bounded concurrency ----

// Parameters by value: operations still running after the caller stopped
// taking results must not reach into its frame.
Task<size_t> counted_op(std::shared_ptr<std::atomic<int>> running,
                        std::shared_ptr<std::atomic<int>> peak,
                        std::shared_ptr<std::atomic<size_t>> started, size_t i) {
  ++*started;
  int now = ++*running;
  int p = peak->load();
  // Raises the peak to `now` unless another operation has recorded as much already. A failed
  // exchange reloads `p` with the current value, so the loop either tries again or finds that it
  // has nothing left to raise.
  while (now > p && !peak->compare_exchange_weak(p, now)) {
  }
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // Gives waits of 1, 3, 5, 2 and 4 ms for i = 0 to 4 and then repeats, so operations finish in a
  // different order from the one they started in.
  timer.expires_after(std::chrono::milliseconds(1 + (i * 7) % 5));
  co_await timer.async_wait(asio::use_awaitable);
  --*running;
  co_return i;
}

TEST(RunBounded, NeverExceedsTheLimitAndStopsWhenAsked) {
  struct Case {
    size_t count;
    size_t limit;
    std::optional<size_t> stop_after;  // results taken before stopping
  };
  // The last row has a limit above its count, so all three operations may be running when the
  // first result stops the run.
  const Case cases[] = {{20, 8, std::nullopt}, {5, 1, std::nullopt}, {30, 4, 6}, {3, 16, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.count) + "/" + ::testing::PrintToString(c.limit));
    auto running = std::make_shared<std::atomic<int>>(0);
    auto peak = std::make_shared<std::atomic<int>>(0);
    auto started = std::make_shared<std::atomic<size_t>>(0);
    size_t taken = 0;
    // Calling this only copies the shared pointers into the coroutine's parameters, so an
    // operation already started holds nothing of this frame.
    auto op = [&](size_t i) { return counted_op(running, peak, started, i); };
    // The closure lives until the whole statement ends, and `block_on` returns only after the
    // coroutine is done, so its captures by reference stay valid.
    block_on([&]() -> Task<void> {
      co_await run_bounded<size_t>(c.count, c.limit, op, [&](size_t i, size_t v) {
        EXPECT_EQ(i, v);
        ++taken;
        // False ends the run. With `stop_after` 6 the sixth result makes the comparison 6 < 6, so
        // no seventh is taken.
        return !c.stop_after || taken < *c.stop_after;
      });
    }());
    EXPECT_LE(peak->load(), static_cast<int>(c.limit));
    if (c.stop_after) {
      EXPECT_EQ(taken, *c.stop_after);
      // Only a limit below the count leaves operations that could still be held back; otherwise
      // all may have started before the stop.
      if (c.limit < c.count) {
        EXPECT_LT(started->load(), c.count);
      }
    } else {
      EXPECT_EQ(taken, c.count);
      // The limit must be reached too, not just respected: an implementation running one operation
      // at a time would fail here.
      EXPECT_EQ(peak->load(), static_cast<int>(std::min(c.count, c.limit)));
    }
  }
}

// What the workers of one `PoolWorkers` run share; held by every copy of
// the work, so it stays valid after the caller is gone.
struct WorkerProbe {
  // The counters are atomic because workers change them at the same time from different threads.
  // `pause` is a plain value: it is set before the workers start and only read afterwards.
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::atomic<size_t> started{0};
  std::atomic<size_t> ended{0};
  std::chrono::milliseconds pause{0};
};

// What one worker keeps from item to item.
struct WorkerLocal {
  // Belongs to one worker alone, so it needs no atomic.
  size_t items_before = 0;
};

struct WorkerResult {
  size_t index;
  size_t items_before;  // items this worker ran before this one
};

TEST(PoolWorkers, EveryItemOnceWithinTheLimitAndLocalsKeptPerWorker) {
  // The rows include the two zero cases: no items, where the first `next` already reports the end,
  // and a limit of 0, which still gets one worker so that its item is done.
  const struct {
    size_t count;
    size_t limit;
  } cases[] = {{0, 4}, {1, 0}, {12, 1}, {40, 4}, {3, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.count) + "/" + ::testing::PrintToString(c.limit));
    auto probe = std::make_shared<WorkerProbe>();
    probe->pause = std::chrono::milliseconds(1);
    auto work = [probe](size_t i, WorkerLocal& local) {
      ++probe->started;
      int now = ++probe->running;
      int p = probe->peak.load();
      while (now > p && !probe->peak.compare_exchange_weak(p, now)) {
      }
      // Blocks the thread on purpose, so that workers overlap long enough for the peak to show it.
      std::this_thread::sleep_for(probe->pause);
      --probe->running;
      // Returns the count before raising it: 0 for a worker's first item, 1 for its second.
      return WorkerResult{i, local.items_before++};
    };
    std::vector<WorkerResult> got;
    block_on([&]() -> Task<void> {
      auto ex = co_await asio::this_coro::executor;
      PoolWorkers<WorkerResult, WorkerLocal> workers(ex, c.count, c.limit, work);
      for (;;) {
        auto item = co_await workers.next();
        if (!item) break;
        // The index reported by `next` and the one the work itself received must agree, so results
        // are not paired with the wrong item.
        EXPECT_EQ(item->index, item->result.index);
        got.push_back(item->result);
      }
    }());
    ASSERT_EQ(got.size(), c.count);
    // As many results as items, each index in range and none seen twice: together these prove that
    // each item ran exactly once.
    std::vector<bool> seen(c.count, false);
    for (const auto& r : got) {
      ASSERT_LT(r.index, c.count);
      EXPECT_FALSE(seen[r.index]) << r.index;
      seen[r.index] = true;
    }
    EXPECT_EQ(probe->started.load(), c.count);
    // A limit of 0 counts as 1 here, matching the row with one item and no limit to speak of.
    EXPECT_LE(probe->peak.load(), static_cast<int>(std::max<size_t>(c.limit, 1)));
    if (c.limit == 1 || c.count == 1) {
      // One worker: items in order, and its local counts them.
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].index, i);
        EXPECT_EQ(got[i].items_before, i);
      }
    }
  }
}

TEST(PoolWorkers, DroppedEarlyTheWorkersStopTakingItemsAndOutliveTheCaller) {
  auto probe = std::make_shared<WorkerProbe>();
  probe->pause = std::chrono::milliseconds(2);
  auto work = [probe](size_t i, WorkerLocal&) {
    ++probe->started;
    std::this_thread::sleep_for(probe->pause);
    ++probe->ended;
    return WorkerResult{i, 0};
  };
  // Far more items than two workers can finish at 2 ms each while three results are taken, so
  // workers that failed to stop would be noticed.
  constexpr size_t kCount = 500;
  size_t taken = 0;
  // The caller's context is gone when block_on returns, while the two
  // workers may still be in their last item: they must not reach it.
  block_on([&]() -> Task<void> {
    auto ex = co_await asio::this_coro::executor;
    // Destroyed when the coroutine ends after three results, while items are still left; this is
    // the early drop under test.
    PoolWorkers<WorkerResult, WorkerLocal> workers(ex, kCount, 2, work);
    for (; taken < 3; ++taken) {
      auto item = co_await workers.next();
      if (!item) break;
    }
  }());
  EXPECT_EQ(taken, 3u);
  // Waits for the last items to end, in at most 2000 rounds of at least 1 ms, and leaves as soon
  // as both counters agree. A fixed sleep would be either too short or wasteful.
  for (int i = 0; i < 2000 && probe->ended.load() < probe->started.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(probe->ended.load(), probe->started.load());
  // Shows that the drop stopped the workers from taking further items, and that they did not
  // simply work through the whole list.
  EXPECT_LT(probe->started.load(), kCount);
}

// ---- Log lines ----

TEST(LogCopyTasks, SummaryAtInfoAndOneDebugLinePerTask) {
  // The capture must exist before the call and take the Debug level, or the lines for the single
  // copies would be missing from the list.
  testing::LogCapture capture(LogLevel::Debug);
  log_copy_tasks("local create", "pack", {{"/a/src", "/b/dst"}, {"/a/x", "/b/y"}});
  EXPECT_EQ(capture.messages("utils::files"),
            (std::vector<std::string>{"local create for instance 'pack': 2 copy task(s)",
                                      "local create for instance 'pack' copy[0]: /a/src -> /b/dst",
                                      "local create for instance 'pack' copy[1]: /a/x -> /b/y"}));
}

}  // namespace
}  // namespace korvel
