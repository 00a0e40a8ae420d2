/*
 * Runs the hashing and local-file checks against real files in temporary directories and compares
 * results, errors and progress calls. Most tests write small files, describe them as tasks, drive
 * the coroutine to its end with `block_on`, and then read the calls a recording sink has
 * collected. Files whose status or read is refused by the system stand for the failure paths.
 * Tests whose outcome could depend on how the workers interleave repeat the same check for several
 * rounds, and the logging tests compare captured lines instead.
 */
#include "utils/file_check.hpp"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "testing/log_capture.hpp"
#include "testing/recording_task_sink.hpp"
#include "testing/temp_dir.hpp"
#include "utils/files.hpp"

namespace korvel {
namespace {

using testing::RecordingTaskSink;
using testing::TaskCall;
using testing::TempDir;
using K = TaskCall::Kind;

// A well-formed digest that does not match the "abc" files, so tests also use it as the wrong
// hash.
constexpr const char* kEmptySha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
constexpr const char* kAbcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";

// The stream is closed on return, so the bytes are in the file before a check reads its status.
void write_file(const fs::path& p, std::string_view data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

// Dereferences the parse result without a test, so it is only for literals known to be valid URLs.
Url url(std::string_view text) { return *Url::parse(text); }

// Takes the path first, unlike the field order of `FileCheckTask`. An empty optional means that
// size or hash is not checked, which differs from an expected hash of "".
FileCheckTask check(fs::path path, std::optional<uint64_t> size, std::optional<std::string> sha1,
                    std::string_view u = "https://files.test/x") {
  return FileCheckTask{size, url(u), std::move(path), std::move(sha1)};
}

TEST(Sha1, KnownDigests) {
  EXPECT_EQ(sha1_hex_of(""), kEmptySha1);
  EXPECT_EQ(sha1_hex_of("abc"), kAbcSha1);
  Sha1Digest d{};
  // The first and last bytes are set so that a lost leading zero, swapped nibbles or a reversed
  // byte order would change the text.
  d[0] = 0x0f;
  d[19] = 0xa0;
  EXPECT_EQ(sha1_hex_lower(d), "0f000000000000000000000000000000000000a0");
}

TEST(Sha1, FilesOfSeveralSizes) {
  TempDir tmp;
  // Sizes around the 64 KiB chunk boundary.
  for (size_t size : {size_t{0}, size_t{3}, size_t{65535}, size_t{65536}, size_t{300001}}) {
    SCOPED_TRACE(size);
    // 65536 bytes fill one chunk exactly, and the loop ends on the next read, which returns zero
    // bytes. 300001 bytes take four full chunks and one of 37857.
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 7));
    write_file(tmp / "f", data);
    auto r = block_on(sha1_file_hex(tmp / "f"));
    ASSERT_TRUE(r) << r.error().display();
    // The in-memory digest is the reference here; the known digests above pin it down, so a
    // mismatch points at the chunked reading.
    EXPECT_EQ(*r, sha1_hex_of(data));
  }
  auto missing = block_on(sha1_file_hex(tmp / "missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
}

TEST(HashFiles, OneTextPerPathInOrder) {
  TempDir tmp;
  write_file(tmp / "a", "abc");
  write_file(tmp / "b", "");
  // The repeated path gets its own result: `hash_files` keeps one slot per index and does not fold
  // duplicates as `check_local_files` does.
  auto r = block_on(hash_files({tmp / "a", tmp / "b", tmp / "a"}));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<std::string>{kAbcSha1, kEmptySha1, kAbcSha1}));

  auto empty = block_on(hash_files({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  auto failed = block_on(hash_files({tmp / "a", tmp / "missing"}));
  ASSERT_FALSE(failed);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // rest of the text comes from the system error.
  EXPECT_EQ(failed.error().display().rfind("failed while hashing files: ", 0), 0u);
}

// The up-to-date rule, through the one-file and the many-file checks.
TEST(CheckLocalFiles, UpToDateRule) {
  TempDir tmp;
  write_file(tmp / "abc", "abc");
  write_file(tmp / "empty", "");
  fs::create_directory(tmp / "dir");
  struct Case {
    const char* name;
    FileCheckTask task;
    bool needs_download;
  };
  // Each row isolates one branch of `needs_download`. A size of 4 against a 3-byte file settles
  // the matter without hashing. The uppercase row fails because hashes are compared as text, and
  // the directory row because a path that is not a regular file counts as missing.
  const Case cases[] = {
      {"absent", check(tmp / "missing", 3, kAbcSha1), true},
      {"wrong size", check(tmp / "abc", 4, kAbcSha1), true},
      {"wrong hash", check(tmp / "abc", 3, kEmptySha1), true},
      {"correct", check(tmp / "abc", 3, kAbcSha1), false},
      {"correct hash, no size", check(tmp / "abc", std::nullopt, kAbcSha1), false},
      {"size only", check(tmp / "abc", 3, std::nullopt), false},
      {"uppercase of the right hash",
       check(tmp / "abc", 3, "A9993E364706816ABA3E25717850C26C9CD0D89D"), true},
      {"empty expected hash", check(tmp / "abc", 3, ""), true},
      {"empty file, empty-message hash", check(tmp / "empty", 0, kEmptySha1), false},
      {"no size, no hash, empty file", check(tmp / "empty", std::nullopt, std::nullopt), false},
      {"directory at the path", check(tmp / "dir", std::nullopt, std::nullopt), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto one = block_on(check_local_file(c.task));
    ASSERT_TRUE(one) << one.error().display();
    EXPECT_EQ(one->has_value(), c.needs_download);
    if (one->has_value()) {
      // The first dereference unwraps the result, the second the optional download.
      EXPECT_EQ(**one, c.task.to_download());
    }

    auto verified = block_on(verify_file_size_sha1(c.task));
    ASSERT_TRUE(verified);
    // Verification is the one-file check negated, so the two must disagree in every row.
    EXPECT_EQ(*verified, !c.needs_download);

    auto sink = RecordingTaskSink::create();
    auto many = block_on(check_local_files({c.task}, sink->handle()));
    ASSERT_TRUE(many) << many.error().display();
    EXPECT_EQ(many->size(), c.needs_download ? 1u : 0u);
    // Holds for rows without anything to hash too: the total is then set to 0 and the entry still
    // finished.
    EXPECT_TRUE(sink->entry().finished);
  }
}

TEST(CheckLocalFiles, DownloadsCarryTheHashTheyMustMatch) {
  TempDir tmp;
  write_file(tmp / "abc", "abc");
  auto wrong = block_on(check_local_file(check(tmp / "abc", 3, kEmptySha1)));
  ASSERT_TRUE(wrong && *wrong);
  EXPECT_EQ((**wrong).sha1, kEmptySha1);
  // An empty hash only forces the fetch.
  auto forced = block_on(check_local_file(check(tmp / "abc", 3, "")));
  ASSERT_TRUE(forced && *forced);
  // The empty text is dropped from the download, since no fetched file could ever match it.
  EXPECT_EQ((**forced).sha1, std::nullopt);
}

TEST(CheckLocalFiles, EmptyListTouchesNothing) {
  auto sink = RecordingTaskSink::create();
  auto r = block_on(check_local_files({}, sink->handle()));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  // Not even a finish call: the check returns before it touches the progress handle.
  EXPECT_TRUE(sink->calls().empty());
}

TEST(CheckLocalFiles, NothingToHashSetsTotalZeroAndFinishes) {
  TempDir tmp;
  write_file(tmp / "abc", "abc");
  auto sink = RecordingTaskSink::create();
  auto r = block_on(check_local_files(
      {check(tmp / "abc", 3, std::nullopt), check(tmp / "missing", 1, kAbcSha1)}, sink->handle()));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].path, tmp / "missing");
  // Neither file is hashed: one task expects no hash, and the other's file is missing, which
  // decides it before the hash counts. The total is therefore 0, with no steps before the finish.
  EXPECT_EQ(sink->calls(), (std::vector<TaskCall>{{K::SetTotal, 1, 0}, {K::Finish, 1, 0}}));
}

TEST(CheckLocalFiles, SharedPathIsHashedOnceAndDownloadedFromTheLastUrl) {
  TempDir tmp;
  write_file(tmp / "lib.jar", "abc");
  write_file(tmp / "ok.jar", "abc");
  auto sink = RecordingTaskSink::create();
  auto r = block_on(check_local_files(
      {
          check(tmp / "lib.jar", 3, kEmptySha1, "https://a.test/first"),
          check(tmp / "ok.jar", 3, kAbcSha1),
          check(tmp / "lib.jar", 3, kAbcSha1, "https://a.test/matches"),
          check(tmp / "lib.jar", 7, std::nullopt, "https://b.test/last"),
      },
      sink->handle()));
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->size(), 1u);
  // The first task fails on its hash and fills the slot. The second matches, which leaves that
  // download in place rather than cancelling it. The third expects 7 bytes where there are 3, so
  // it replaces the whole download, and the hash is gone because it names none.
  EXPECT_EQ((*r)[0], (DownloadTask{7, url("https://b.test/last"), tmp / "lib.jar"}));
  // Two distinct files selected for hashing, each counted once.
  EXPECT_EQ(
      sink->calls(),
      (std::vector<TaskCall>{
          {K::SetTotal, 1, 2}, {K::AddProgress, 1, 1}, {K::AddProgress, 1, 1}, {K::Finish, 1, 0}}));
}

TEST(CheckLocalFiles, PathsEqualAsPathsShareOneEntry) {
  TempDir tmp;
  write_file(tmp / "libs/a.jar", "abc");
  auto sink = RecordingTaskSink::create();
  // Built as text to get runs of slashes; `path_key` collapses them, so this shares the slot of
  // the first task.
  fs::path doubled = tmp.path().native() + "//libs///a.jar";
  auto r = block_on(check_local_files(
      {
          check(tmp / "libs/a.jar", 3, kAbcSha1, "https://a.test/first"),
          check(doubled, 3, kEmptySha1, "https://a.test/second"),
          // Not the same path: "." is a component of its own.
          check(tmp / "libs/./a.jar", 3, kAbcSha1),
      },
      sink->handle()));
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->size(), 1u);
  // Only the second task's hash is wrong, so the download is its own, although the slot was opened
  // by the first task.
  EXPECT_EQ((*r)[0].url.as_str(), "https://a.test/second");
  // Path equality works by components and ignores repeated slashes, so the URL above is what tells
  // the two tasks apart.
  EXPECT_EQ((*r)[0].path, doubled);
  // The doubled spelling is not hashed again; the "." one is.
  EXPECT_EQ(sink->calls().front(), (TaskCall{K::SetTotal, 1, 2}));
}

TEST(CheckLocalFiles, ManyFilesAllChecked) {
  TempDir tmp;
  std::vector<FileCheckTask> tasks;
  std::set<fs::path> wrong;
  // 200 paths make four status runs: three of 64 and one of 8.
  for (int i = 0; i < 200; ++i) {
    fs::path p = tmp / "objects" / std::to_string(i % 7) / std::to_string(i);
    std::string data = "object " + std::to_string(i);
    write_file(p, data);
    // The bad files keep the right size and differ only in the expected hash, so every one of the
    // 200 has to be hashed.
    bool bad = i % 9 == 0;
    if (bad) wrong.insert(p);
    tasks.push_back(check(p, data.size(), bad ? sha1_hex_of("other") : sha1_hex_of(data)));
  }
  auto sink = RecordingTaskSink::create();
  auto r = block_on(check_local_files(tasks, sink->handle()));
  ASSERT_TRUE(r);
  // Compared as sets because the order of the downloads is not promised.
  std::set<fs::path> got;
  for (const auto& d : *r) got.insert(d.path);
  EXPECT_EQ(got, wrong);
  auto e = sink->entry();
  EXPECT_EQ(e.total, 200u);
  // Steps count hashes computed, not files that matched, so the wrong files are included.
  EXPECT_EQ(e.done, 200u);
  EXPECT_TRUE(e.finished);
}

// A regular file whose read fails: the process's own memory at offset 0.
const fs::path kUnreadable = "/proc/self/mem";

TEST(CheckLocalFiles, SizeDecidesBeforeTheFileIsRead) {
  // Its length (0) differs, so it is never opened and cannot fail.
  auto sink = RecordingTaskSink::create();
  auto r = block_on(check_local_files({check(kUnreadable, 5, kAbcSha1)}, sink->handle()));
  ASSERT_TRUE(r) << r.error().display();
  // The length alone calls for a download; a read attempt would have turned the result into an
  // error.
  EXPECT_EQ(r->size(), 1u);
}

// With no expected size, the reported length cannot settle the question, so the file is hashed and
// its first read fails.
TEST(CheckLocalFiles, UnreadableHashedFileFailsWithHashFiles) {
  auto sink = RecordingTaskSink::create();
  auto r =
      block_on(check_local_files({check(kUnreadable, std::nullopt, kAbcSha1)}, sink->handle()));
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is<DownloadCheckError::HashFiles>());
  // Built from the error number so that the expected text follows the system's own wording.
  std::string io = IoError::from_errno(EIO).display();
  EXPECT_EQ(
      r.error().display(),
      "failed while hashing local files for download checks: failed while hashing files: " + io);
  EXPECT_EQ(fmt::format("{:?}", r.error()).rfind("HashFiles(Io(Os {", 0), 0u);
  // The alternate form appends the text of each source in turn. As each outer message already
  // includes its cause, the inner messages appear several times.
  EXPECT_EQ(fmt::format("{:#}", general_error_from(r.error())),
            "failed while hashing local files for download checks: failed while hashing files: " +
                io + ": failed while hashing files: " + io + ": " + io);
  // A hashing failure is returned only after `finish`, so the entry does not stay open; a status
  // failure returns before it.
  EXPECT_TRUE(sink->entry().finished);
}

TEST(CheckLocalFiles, RefusedStatusStopsTheWholeCheck) {
  TempDir tmp;
  write_file(tmp / "file", "x");
  auto sink = RecordingTaskSink::create();
  // A path through a regular file cannot be examined (not a directory).
  auto r = block_on(check_local_files(
      {check(tmp / "missing", 1, std::nullopt), check(tmp / "file" / "child", 1, std::nullopt)},
      sink->handle()));
  ASSERT_FALSE(r);
  // The absent file alone would just become a download. The refused status is a different kind of
  // error and fails the whole call, so that download is not returned either.
  ASSERT_TRUE(r.error().is<DownloadCheckError::Io>());
  EXPECT_EQ(r.error().display().rfind("failed while reading local files for download checks: ", 0),
            0u);
  EXPECT_TRUE(sink->calls().empty());

  // The one-file check hands back the plain `IoError`, so its code can be compared directly.
  auto one = block_on(check_local_file(check(tmp / "file" / "child", 1, std::nullopt)));
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().code(), std::errc::not_a_directory);
}

// Several paths refused in runs read on different workers: the one reported
// is the first in list order, as a pass one path after the other meets it.
TEST(CheckLocalFiles, FirstRefusedStatusInListOrderIsReported) {
  TempDir tmp;
  write_file(tmp / "file", "x");
  // The link's target is its own name, so resolving anything beneath it fails with ELOOP.
  fs::create_directory_symlink("loop", tmp / "loop");
  std::vector<FileCheckTask> tasks;
  for (int i = 0; i < 400; ++i) {
    fs::path p = tmp / std::to_string(i);
    write_file(p, "x");
    tasks.push_back(check(p, 1, sha1_hex_of("x")));
  }
  // A path through a link to itself, then one through a regular file.
  tasks[150] = check(tmp / "loop" / "child", 1, std::nullopt);
  // With 64 paths to a run, index 150 lies in run 2, 330 in run 5 and 390 in run 6, so different
  // workers may meet these failures in any order.
  tasks[330] = check(tmp / "file" / "child", 1, std::nullopt);
  tasks[390] = check(tmp / "loop" / "other", 1, std::nullopt);
  // Repeated because the runs finish in a different order from one round to the next.
  for (int round = 0; round < 20; ++round) {
    auto sink = RecordingTaskSink::create();
    auto r = block_on(check_local_files(tasks, sink->handle()));
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().is<DownloadCheckError::Io>());
    // ELOOP rules out index 330, which fails with ENOTDIR. Workers go on taking runs after a
    // failure, so run 2 is read in any case and its lower index replaces a failure stored earlier.
    EXPECT_NE(r.error().display().find(IoError::from_errno(ELOOP).display()), std::string::npos)
        << r.error().display();
    EXPECT_TRUE(sink->calls().empty());
  }
}

// Hashing starts while statuses are still being read: a later task naming
// a path read in an earlier run still decides whether it is hashed and
// where it is downloaded from, and progress begins only once every status
// is in, with the total of files hashed.
TEST(CheckLocalFiles, LaterTasksForAPathReadEarlierStillDecide) {
  TempDir tmp;
  std::vector<FileCheckTask> tasks;
  std::set<fs::path> wrong;
  for (int i = 0; i < 1000; ++i) {
    fs::path p = tmp / std::to_string(i % 13) / std::to_string(i);
    std::string data = "object " + std::to_string(i);
    write_file(p, data);
    bool bad = i % 11 == 0;
    if (bad) wrong.insert(p);
    tasks.push_back(check(p, data.size(), bad ? sha1_hex_of("other") : sha1_hex_of(data)));
  }
  // In the first run: only a size, wrong; at the end the right hash.
  fs::path sized = tmp / "sized";
  write_file(sized, "sized");
  // Inserted at the front so that its slot falls in the first run, while the other task for the
  // same path sits behind a thousand others.
  tasks.insert(tasks.begin(), check(sized, 2, std::nullopt, "https://a.test/first"));
  tasks.push_back(check(sized, std::nullopt, sha1_hex_of("sized"), "https://a.test/last"));
  // In the first run: size alone, right; at the end a wrong hash.
  fs::path hashed_late = tmp / "hashed-late";
  write_file(hashed_late, "late");
  tasks.insert(tasks.begin(), check(hashed_late, 4, std::nullopt, "https://a.test/first"));
  tasks.push_back(check(hashed_late, 4, sha1_hex_of("other"), "https://a.test/last"));

  for (int round = 0; round < 5; ++round) {
    auto sink = RecordingTaskSink::create();
    auto r = block_on(check_local_files(tasks, sink->handle()));
    ASSERT_TRUE(r) << r.error().display();
    std::map<fs::path, std::string> got;
    for (const auto& d : *r) got.emplace(d.path, d.url.as_str());
    std::map<fs::path, std::string> expected;
    for (const auto& p : wrong) expected.emplace(p, "https://files.test/x");
    // The file has 5 bytes, not 2, so the first task asks for a download. The last task matches by
    // hash, and a match does not clear what an earlier task put in the slot.
    expected.emplace(sized, "https://a.test/first");
    // Here the first task is satisfied by the size of 4, and the download comes from the last one,
    // whose hash is wrong.
    expected.emplace(hashed_late, "https://a.test/last");
    EXPECT_EQ(got, expected);
    // The two extra files count because `wanted` walks every task linked to a path, and in both
    // cases only the last one needs the hash.
    const size_t total = 1000 + 2;
    auto calls = sink->calls();
    ASSERT_FALSE(calls.empty());
    // Hashes that finish before the last status are held back and added after the total is set, so
    // the total must come first however early hashing began.
    EXPECT_EQ(calls.front(), (TaskCall{K::SetTotal, calls.front().entry_id, total}));
    EXPECT_EQ(calls.back().kind, K::Finish);
    auto e = sink->entry();
    EXPECT_EQ(e.total, total);
    EXPECT_EQ(e.done, total);
  }
}

// A file that cannot be read, hashed while later statuses are still read,
// and a status refused further down: the refused status is the error, as
// when no file was hashed before every status was in, and no progress is
// reported.
TEST(CheckLocalFiles, RefusedStatusWinsOverAnEarlierHashingFailure) {
  TempDir tmp;
  write_file(tmp / "file", "x");
  // Placed first so that it is queued with run 0 and its read can fail while later runs are still
  // open.
  std::vector<FileCheckTask> tasks{check(kUnreadable, std::nullopt, kAbcSha1)};
  for (int i = 0; i < 700; ++i) {
    fs::path p = tmp / std::to_string(i);
    write_file(p, "x");
    tasks.push_back(check(p, 1, sha1_hex_of("x")));
  }
  // Index 701 of 702 paths, which puts it in run 10, the last one.
  tasks.push_back(check(tmp / "file" / "child", 1, std::nullopt));
  for (int round = 0; round < 20; ++round) {
    auto sink = RecordingTaskSink::create();
    auto r = block_on(check_local_files(tasks, sink->handle()));
    ASSERT_FALSE(r);
    // Workers read all runs before they look at the hashing failure, and the caller tests the
    // status failure first, so the outcome does not depend on which came earlier.
    ASSERT_TRUE(r.error().is<DownloadCheckError::Io>()) << r.error().display();
    EXPECT_NE(r.error().display().find(IoError::from_errno(ENOTDIR).display()), std::string::npos)
        << r.error().display();
    // Files hashed before the failure leave no trace either, as their steps wait for a total that
    // is never set.
    EXPECT_TRUE(sink->calls().empty());
  }
}

// The hashing goes largest first, so a check does not end while one worker
// still reads the largest file.
TEST(CheckLocalFiles, LargestFilesAreHashedFirst) {
  struct Case {
    std::vector<uint64_t> lengths;
    std::vector<size_t> order;
  };
  // Lengths 1, 9, 3 give the indexes 1, 2, 0. In the last row the two large files keep their
  // order, 0 before 2, and the 86-byte file comes last.
  const Case cases[] = {
      {{}, {}},
      {{5}, {0}},
      {{1, 9, 3}, {1, 2, 0}},
      // Equal lengths keep their list order.
      {{4, 7, 4, 7, 0}, {1, 3, 0, 2, 4}},
      {{18'000'000, 86, 18'000'000}, {0, 2, 1}},
  };
  for (const auto& c : cases) {
    // Tests the ordering rule directly through `largest_first`, which shares its comparison with
    // the workers' queue; the order in which files are really hashed depends on when statuses
    // arrive.
    EXPECT_EQ(largest_first(c.lengths), c.order) << fmt::format("{}", c.lengths);
  }
}

TEST(FileCheckLogs, SummaryAndPerTaskLines) {
  testing::LogCapture capture(LogLevel::Debug);
  std::vector<DownloadTask> downloads{{3, url("https://a.test/x.jar"), "/data/libraries/x.jar"}};
  log_download_tasks("install", "pack", 3, downloads);
  // An empty list still gets its summary line, but no line per download.
  log_download_tasks("install", "pack", 2, {});
  log_check_tasks("local create", "pack", {check("/data/a", 1, std::nullopt, "https://a.test/a")});
  // Lines are picked by log target. The check listing has no summary of its own, so it adds a
  // single line here.
  EXPECT_EQ(capture.messages("utils::files"),
            (std::vector<std::string>{
                "install for instance 'pack': checked 3 file(s), 1 need download",
                "install for instance 'pack' download[0]: https://a.test/x.jar -> "
                "/data/libraries/x.jar",
                "install for instance 'pack': checked 2 file(s), 0 need download",
                "local create for instance 'pack' check[0]: https://a.test/a -> /data/a",
            }));
}

TEST(FileCheckLogs, PerTaskLinesOnlyAtDebug) {
  testing::LogCapture capture(LogLevel::Info);
  log_download_tasks("install", "pack", 1, {{1, url("https://a.test/x"), "/x"}});
  // Contributes nothing at this level, so the only line expected below is the summary of the call
  // above.
  log_check_tasks("install", "pack", {check("/x", 1, std::nullopt)});
  EXPECT_EQ(
      capture.messages("utils::files"),
      std::vector<std::string>{"install for instance 'pack': checked 1 file(s), 1 need download"});
}

TEST(HashStructError, Display) {
  // Relies on the implicit conversion from `JsonError`.
  HashStructError e = JsonError("key must be a string");
  EXPECT_EQ(e.display(), "failed to serialize value for hashing: key must be a string");
  // The cause stays reachable as a source besides being part of the message.
  EXPECT_NE(e.source(), nullptr);
}

}  // namespace
}  // namespace korvel
