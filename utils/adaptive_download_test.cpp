#include "utils/adaptive_download.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <fstream>
#include <mutex>

#include "testing/files.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/recording_task_sink.hpp"
#include "testing/temp_dir.hpp"
#include "utils/file_check.hpp"

namespace korvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::HttpTestServer;
using testing::LogCapture;
using testing::read_text;
using testing::RecordingTaskSink;
using testing::ServerFault;
using testing::TaskCall;
using testing::TempDir;
using testing::write_text;

// Only the calls that shape the entry; progress is checked by its sum.
std::vector<TaskCall> shape_calls(const RecordingTaskSink& sink) {
  return sink.calls_of({TaskCall::Kind::SetTotal, TaskCall::Kind::Finish});
}

constexpr uint64_t kEntry = 7;

struct Fixture {
  TempDir dir;
  HttpTestServer server;
  std::shared_ptr<RecordingTaskSink> sink = RecordingTaskSink::create();

  fs::path tmp() const { return dir / ".tmp"; }
  TaskHandle handle() const { return sink->handle(kEntry, "inst"); }
  DownloadTask task(std::string path, std::optional<uint64_t> size, std::string target) const {
    return DownloadTask{size, server.url_of(path), dir / target};
  }
  Result<void, AdaptiveDownloadError> run(std::vector<DownloadTask> tasks,
                                          AdaptiveDownloadOptions options = {}) {
    return block_on(adaptive_download(std::move(tasks), handle(), tmp(), options));
  }
  // Files left in the temporary directory.
  size_t temporaries() const {
    if (!fs::exists(tmp())) return 0;
    return std::distance(fs::directory_iterator(tmp()), fs::directory_iterator());
  }
};

std::string content(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 31);
  return s;
}

AdaptiveDownloadOptions quick() {
  AdaptiveDownloadOptions o;
  o.connect_timeout = 1s;
  o.chunk_timeout = 300ms;
  o.stall_timeout = 2s;
  return o;
}

TEST(AdaptiveDownload, EmptyListDoesNothing) {
  Fixture f;
  auto r = f.run({});
  ASSERT_TRUE(r);
  EXPECT_FALSE(fs::exists(f.tmp()));
  EXPECT_TRUE(f.sink->calls().empty());
}

TEST(AdaptiveDownload, PlacesEveryFileAndCountsBytes) {
  Fixture f;
  LogCapture logs;
  std::vector<DownloadTask> tasks;
  uint64_t total = 0;
  for (int i = 0; i < 30; ++i) {
    std::string body = content(1000 + i * 7919, static_cast<char>('a' + i % 20));
    total += body.size();
    f.server.serve_file("/o/" + std::to_string(i), body);
    tasks.push_back(f.task("/o/" + std::to_string(i), body.size(), "files/" + std::to_string(i)));
  }
  // An older file at a target is replaced.
  fs::create_directories(f.dir / "files");
  std::ofstream(f.dir / "files/1") << "old";

  auto r = f.run(tasks, quick());
  ASSERT_TRUE(r) << r.error().display();
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(read_text(f.dir / ("files/" + std::to_string(i))),
              content(1000 + i * 7919, static_cast<char>('a' + i % 20)));
  EXPECT_EQ(shape_calls(*f.sink),
            (std::vector<TaskCall>{{TaskCall::Kind::SetTotal, kEntry, total}}));
  EXPECT_EQ(f.sink->entry(kEntry).done, total);
  EXPECT_EQ(f.temporaries(), 0u);
  EXPECT_TRUE(logs.contains("New concurrency: 5"));
}

// A target that names a directory (a path from a document such as
// "saves/w1" or "saves/.") ends the run naming it; what is inside stays.
TEST(AdaptiveDownload, ADirectoryAtATargetIsAnErrorAndIsKept) {
  Fixture f;
  f.server.serve_file("/f", "data");
  fs::create_directories(f.dir / "saves/w1/region");
  write_text(f.dir / "saves/w1/level.dat", "world");
  write_text(f.dir / "saves/w1/region/r.0.0.mca", "chunks");
  auto r = f.run({f.task("/f", 4, "saves/w1")}, quick());
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is<AdaptiveDownloadError::Download>());
  EXPECT_TRUE(r.error()
                  .get<AdaptiveDownloadError::Download>()
                  ->value.is<DownloadChunkError::TargetIsDirectory>());
  EXPECT_EQ(r.error().display(), "download failed: cannot place the download at " +
                                     (f.dir / "saves/w1").string() + ": a directory is in the way");
  EXPECT_EQ(read_text(f.dir / "saves/w1/level.dat"), "world");
  EXPECT_EQ(read_text(f.dir / "saves/w1/region/r.0.0.mca"), "chunks");
  EXPECT_EQ(f.server.request_count("/f"), 1u);
  EXPECT_EQ(f.temporaries(), 0u);
}

// The rename itself refuses an empty directory too, which is kept.
TEST(AdaptiveDownload, AnEmptyDirectoryAtATargetIsAnErrorAndIsKept) {
  Fixture f;
  f.server.serve_file("/f", "data");
  fs::create_directories(f.dir / "saves/empty");
  auto r = f.run({f.task("/f", 4, "saves/empty")}, quick());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "download failed: cannot place the download at " +
                                     (f.dir / "saves/empty").string() +
                                     ": a directory is in the way");
  EXPECT_TRUE(fs::is_directory(f.dir / "saves/empty"));
  EXPECT_TRUE(fs::is_empty(f.dir / "saves/empty"));
  EXPECT_EQ(f.temporaries(), 0u);
}

TEST(AdaptiveDownload, CountsFilesWhenASizeIsUnknown) {
  Fixture f;
  f.server.serve_file("/a", "aaa");
  f.server.serve_file("/b", "bbbb");
  auto r = f.run({f.task("/a", 3, "a"), f.task("/b", std::nullopt, "b")}, quick());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(shape_calls(*f.sink), (std::vector<TaskCall>{{TaskCall::Kind::SetTotal, kEntry, 2}}));
  EXPECT_EQ(f.sink->entry(kEntry).done, 2u);
}

TEST(AdaptiveDownload, StartsFromTheEndAndRetriesTransientFailuresFirst) {
  Fixture f;
  for (auto p : {"/1", "/2", "/3"}) f.server.serve_file(p, "x");
  // One cut-short body, one 523: both transient, both tried again at once.
  f.server.set_fault("/3", ServerFault{.status = 523, .times = 1});
  f.server.set_fault("/2", ServerFault{.cut_after = 0, .times = 1});
  auto options = quick();
  options.fixed_concurrency = 1;
  auto r = f.run({f.task("/1", 1, "1"), f.task("/2", 1, "2"), f.task("/3", 1, "3")}, options);
  ASSERT_TRUE(r) << r.error().display();
  std::vector<std::string> order;
  for (const auto& req : f.server.requests()) order.push_back(req.path);
  EXPECT_EQ(order, (std::vector<std::string>{"/3", "/3", "/2", "/2", "/1"}));
  EXPECT_EQ(f.sink->entry(kEntry).done, 3u);
  EXPECT_EQ(f.temporaries(), 0u);
}

TEST(AdaptiveDownload, StalledBodyTimesOutAndIsRetried) {
  Fixture f;
  f.server.serve_file("/slow", content(50'000, 'q'));
  f.server.set_fault("/slow", ServerFault{.stall_in_body = 3s, .stall_offset = 0, .times = 1});
  LogCapture logs;
  auto r = f.run({f.task("/slow", 50'000, "slow")}, quick());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(read_text(f.dir / "slow"), content(50'000, 'q'));
  EXPECT_EQ(f.server.request_count("/slow"), 2u);
  EXPECT_TRUE(
      logs.contains("Transient error downloading " + f.server.url("/slow") + ": ChunkTimeout"));
  EXPECT_EQ(f.temporaries(), 0u);
}

TEST(AdaptiveDownload, NonTransientFailuresEndTheRun) {
  struct Case {
    const char* name;
    std::function<void(HttpTestServer&)> setup;
    std::string text;  // start of the error's display
  };
  const Case cases[] = {
      {"404", [](HttpTestServer&) {}, "download failed: network request failed while downloading"},
      {"503", [](HttpTestServer& s) { s.set_fault("/f", ServerFault{.status = 503}); },
       "download failed: network request failed while downloading"},
      {"redirect to file scheme",
       [](HttpTestServer& s) { s.set_redirect("/f", "file:///etc/hostname"); },
       "download failed: network request failed while downloading"},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.setup(f.server);
    auto r = f.run({f.task("/f", 10, "deep/dir/f")}, quick());
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().is<AdaptiveDownloadError::Download>()) << c.name;
    EXPECT_TRUE(r.error().display().starts_with(c.text)) << c.name << ": " << r.error().display();
    EXPECT_EQ(r.error().source(), nullptr) << c.name;
    EXPECT_FALSE(fs::exists(f.dir / "deep")) << c.name;
    EXPECT_EQ(f.server.request_count("/f"), 1u) << c.name;
  }
}

TEST(AdaptiveDownload, WrongLengthOrContentsAreNeverPlaced) {
  struct Case {
    const char* name;
    std::optional<uint64_t> size;
    std::optional<std::string> sha1;
    bool size_error;
  };
  const Case cases[] = {
      {"longer than its size", 12, std::nullopt, true},
      {"other contents", 10, sha1_hex_of("abcdefghij"), false},
      {"other contents, no size", std::nullopt, sha1_hex_of("abcdefghij"), false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.server.serve_file("/f", "0123456789");
    write_text(f.dir / "f", "old");
    DownloadTask task = f.task("/f", c.size, "f");
    task.sha1 = c.sha1;
    auto r = f.run({task}, quick());
    ASSERT_FALSE(r) << c.name;
    ASSERT_TRUE(r.error().is<AdaptiveDownloadError::Download>()) << c.name;
    const auto& chunk = r.error().get<AdaptiveDownloadError::Download>()->value;
    EXPECT_EQ(chunk.is<DownloadChunkError::SizeMismatch>(), c.size_error) << c.name;
    EXPECT_EQ(chunk.is<DownloadChunkError::HashMismatch>(), !c.size_error) << c.name;
    EXPECT_EQ(f.server.request_count("/f"), 3u) << c.name;
    EXPECT_EQ(read_text(f.dir / "f"), "old") << c.name;
    if (c.size) {
      EXPECT_EQ(f.sink->entry(kEntry).done, 0u) << c.name;  // each attempt's bytes were taken back
    }
    EXPECT_EQ(f.temporaries(), 0u) << c.name;
  }
  EXPECT_EQ(
      DownloadChunkError(DownloadChunkError::HashMismatch{"http://h/f", "aa", "bb"}).display(),
      "downloaded http://h/f with SHA-1 bb, expected aa");
}

TEST(AdaptiveDownload, BodyPastItsSizeIsCutOffThere) {
  struct Case {
    const char* name;
    int endless_times;  // attempts whose body goes on past its end
    bool placed;
  };
  const Case cases[] = {
      {"every attempt", -1, false},
      {"the first attempt", 1, true},
  };
  const std::string body = content(1000, 'k');
  for (const auto& c : cases) {
    Fixture f;
    f.server.serve_file("/obj", body);
    f.server.set_fault("/obj", ServerFault{.endless_bytes = 64u << 20, .times = c.endless_times});
    write_text(f.dir / "obj", "old");
    auto start = std::chrono::steady_clock::now();
    auto r = f.run({f.task("/obj", body.size(), "obj")}, quick());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
    EXPECT_EQ(f.temporaries(), 0u) << c.name;
    if (c.placed) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().display();
      EXPECT_EQ(read_text(f.dir / "obj"), body) << c.name;
      EXPECT_EQ(f.server.request_count("/obj"), 2u) << c.name;
      EXPECT_EQ(f.sink->entry(kEntry).done, body.size()) << c.name;
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    ASSERT_TRUE(r.error().is<AdaptiveDownloadError::Download>()) << c.name;
    const auto& chunk = r.error().get<AdaptiveDownloadError::Download>()->value;
    EXPECT_TRUE(chunk.is<DownloadChunkError::Oversized>()) << c.name << ": " << chunk.display();
    EXPECT_EQ(chunk.display(),
              "downloaded more than the expected 1000 bytes from " + f.server.url("/obj"));
    EXPECT_EQ(f.server.request_count("/obj"), 3u) << c.name;
    EXPECT_EQ(read_text(f.dir / "obj"), "old") << c.name;
    EXPECT_EQ(f.sink->entry(kEntry).done, 0u) << c.name;
  }
}

TEST(AdaptiveDownload, TrickleFailsAsATransientTimeout) {
  Fixture f;
  const std::string body = content(150, 'r');
  f.server.serve_file("/slow", body);
  // Each byte well within the chunk wait, the whole far below 1 KiB/s.
  f.server.set_fault("/slow", ServerFault{.trickle = 20ms, .times = 1});
  LogCapture logs;
  auto options = quick();
  options.low_speed_time = 250ms;
  auto start = std::chrono::steady_clock::now();
  auto r = f.run({f.task("/slow", body.size(), "slow")}, options);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(read_text(f.dir / "slow"), body);
  EXPECT_EQ(f.server.request_count("/slow"), 2u);
  EXPECT_TRUE(logs.contains("Transient error downloading " + f.server.url("/slow") + ": Http"));
  EXPECT_TRUE(logs.contains("fewer than 1024 bytes a second for 250 ms"));
  EXPECT_EQ(f.sink->entry(kEntry).done, body.size());
  EXPECT_EQ(f.temporaries(), 0u);
}

TEST(AdaptiveDownload, ContentsThatHashRightArePlacedEvenAfterABadAttempt) {
  Fixture f;
  std::string body(200'000, 'x');
  std::atomic<int> calls = 0;
  f.server.set_handler("/f", [&](const testing::ServerRequest&) {
    testing::CannedResponse r;
    r.body = ++calls == 1 ? std::string(body.size(), 'y') : body;
    return r;
  });
  DownloadTask task = f.task("/f", body.size(), "f");
  task.sha1 = sha1_hex_of(body);
  auto r = f.run({task}, quick());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(read_text(f.dir / "f"), body);
  EXPECT_EQ(f.sink->entry(kEntry).done, body.size());
  EXPECT_EQ(f.temporaries(), 0u);
}

TEST(AdaptiveDownload, GivesUpWhenFailuresPersistAtOneTransfer) {
  Fixture f;
  testing::ClosedPort closed;
  LogCapture logs;
  DownloadTask t{std::nullopt,
                 *Url::parse("http://127.0.0.1:" + std::to_string(closed.port()) + "/x"),
                 f.dir / "x"};
  auto r = f.run({t}, quick());
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is<AdaptiveDownloadError::ConnectionTimeout>()) << r.error().display();
  EXPECT_TRUE(r.error().display().starts_with(
      "connection timed out after retries; latest error: network request failed while "
      "downloading http://127.0.0.1:"));
  ASSERT_NE(r.error().source(), nullptr);
  auto msgs = logs.messages("utils::adaptive_download");
  std::vector<std::string> policy_lines;
  for (const auto& m : msgs)
    if (!m.starts_with("Transient error")) policy_lines.push_back(m);
  EXPECT_EQ(policy_lines,
            (std::vector<std::string>{"New concurrency: 3", "New concurrency: 2",
                                      "New concurrency: 1", "Timeouts at min concurrency: 1"}));
  EXPECT_EQ(std::count_if(msgs.begin(), msgs.end(),
                          [](const std::string& m) { return m.starts_with("Transient error"); }),
            25);
}

TEST(AdaptiveDownload, FailureDeletesTemporariesOfAttemptsInFlight) {
  Fixture f;
  f.server.serve_file("/ok", "fine");
  for (auto p : {"/stall1", "/stall2"}) {
    f.server.serve_file(p, content(100'000, 's'));
    f.server.set_fault(p, ServerFault{.stall_in_body = 3s, .stall_offset = 1000});
  }
  f.server.serve_file("/late404", "");
  f.server.set_fault("/late404", ServerFault{.status = 404, .stall_before_head = 200ms});
  auto start = std::chrono::steady_clock::now();
  auto r = f.run({f.task("/late404", 1, "nf"), f.task("/ok", 4, "ok"),
                  f.task("/stall1", 100'000, "s1"), f.task("/stall2", 100'000, "s2")},
                 quick());
  ASSERT_FALSE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(read_text(f.dir / "ok"), "fine");
  EXPECT_FALSE(fs::exists(f.dir / "s1"));
  EXPECT_EQ(f.temporaries(), 0u);
}

TEST(AdaptiveDownload, CancellingTheRunStopsItsTransfers) {
  using namespace asio::experimental::awaitable_operators;
  Fixture f;
  std::vector<DownloadTask> tasks;
  for (int i = 0; i < 6; ++i) {
    std::string p = "/big" + std::to_string(i);
    f.server.serve_file(p, content(200'000, 'b'));
    f.server.set_fault(p, ServerFault{.stall_in_body = 3s, .stall_offset = 5000});
    tasks.push_back(f.task(p, 200'000, "big" + std::to_string(i)));
  }
  auto options = quick();
  options.chunk_timeout = 5s;
  auto start = std::chrono::steady_clock::now();
  bool timer_won = block_on([&]() -> Task<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 300ms);
    auto r = co_await (adaptive_download(std::move(tasks), f.handle(), f.tmp(), options) ||
                       timer.async_wait(asio::use_awaitable));
    co_return r.index() == 1;
  }());
  EXPECT_TRUE(timer_won);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // The cancelled attempts' guards remove their temporaries as they end.
  for (int i = 0; i < 100 && f.temporaries() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(f.temporaries(), 0u);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(fs::exists(f.dir / ("big" + std::to_string(i))));
}

TEST(Verify, DecidesWhatBecomesOfAWholeBody) {
  using V = Verification::Verdict;
  const std::string hash = sha1_hex_of("0123456789");
  const std::string other = sha1_hex_of("abcdefghij");
  struct Case {
    const char* name;
    std::optional<uint64_t> size;
    std::optional<std::string> expected;  // the task's SHA-1
    uint64_t received;
    std::optional<std::string> actual;  // the body's SHA-1, when hashed
    int earlier;                        // mismatched attempts before this one
    V verdict;
    const char* error;  // start of the error's display
  };
  const Case cases[] = {
      {"size and hash match", 10, hash, 10, hash, 0, V::Place, ""},
      {"no size, hash matches", std::nullopt, hash, 10, hash, 0, V::Place, ""},
      {"size matches, no hash", 10, std::nullopt, 10, std::nullopt, 0, V::Place, ""},
      {"neither known", std::nullopt, std::nullopt, 7, std::nullopt, 2, V::Place, ""},
      {"empty expected hash is not checked", 10, "", 10, std::nullopt, 0, V::Place, ""},
      {"matches on the last try", 10, hash, 10, hash, 2, V::Place, ""},
      {"longer", 10, std::nullopt, 12, std::nullopt, 0, V::Retry,
       "downloaded 12 bytes from http://h/f, expected 10"},
      {"shorter", 10, hash, 4, hash, 1, V::Retry,
       "downloaded 4 bytes from http://h/f, expected 10"},
      {"size decides before hash", 10, hash, 12, other, 0, V::Retry, "downloaded 12 bytes"},
      {"other contents", 10, hash, 10, other, 0, V::Retry,
       "downloaded http://h/f with SHA-1 " /* other */},
      {"other contents, no size", std::nullopt, hash, 10, other, 1, V::Retry,
       "downloaded http://h/f with SHA-1"},
      {"hash missing", std::nullopt, hash, 10, std::nullopt, 0, V::Retry,
       "downloaded http://h/f with SHA-1 , expected"},
      {"third mismatch ends the run", 10, hash, 10, other, 2, V::Fail,
       "downloaded http://h/f with SHA-1"},
      {"third size mismatch ends the run", 10, std::nullopt, 9, std::nullopt, 2, V::Fail,
       "downloaded 9 bytes"},
  };
  for (const auto& c : cases) {
    DownloadTask task{c.size, *Url::parse("http://h/f"), "f", c.expected};
    Verification v = verify(task, "http://h/f", c.received, c.actual, c.earlier, 3);
    EXPECT_EQ(v.verdict, c.verdict) << c.name;
    EXPECT_EQ(v.error.has_value(), c.verdict != V::Place) << c.name;
    if (v.error) {
      EXPECT_TRUE(v.error->display().starts_with(c.error)) << c.name << ": " << v.error->display();
    }
  }
  // A single allowed try ends the run at the first mismatch.
  DownloadTask sized{10, *Url::parse("http://h/f"), "f"};
  EXPECT_EQ(verify(sized, "http://h/f", 3, std::nullopt, 0, 1).verdict, V::Fail);
}

TEST(AdaptiveDownload, ReusesItsConnections) {
  TempDir dir;
  HttpTestServer server({.keep_alive = 1s});
  std::vector<DownloadTask> tasks;
  for (int i = 0; i < 150; ++i) {
    std::string path = "/o/" + std::to_string(i);
    server.serve_file(path, content(100 + i, 'c'));
    tasks.push_back(DownloadTask{100u + i, server.url_of(path), dir / path.substr(1)});
  }
  auto options = quick();
  options.fixed_concurrency = 6;
  auto r = block_on(adaptive_download(std::move(tasks), TaskHandle(), dir / ".tmp", options));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(server.total_requests(), 150u);
  // One connection per transfer in flight, opened once; a few spare for
  // connections the server closed.
  EXPECT_LE(server.connections_accepted(), 12u);
}

TEST(AdaptiveDownload, UrlPasswordIsMaskedInErrorsAndLogs) {
  Fixture f;
  LogCapture logs;
  std::string url = f.server.url("/missing");
  url.insert(url.find("://") + 3, "user:s3cret@");
  auto r = f.run({DownloadTask{1, *Url::parse(url), f.dir / "f"}}, quick());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with(
      "download failed: network request failed while downloading http://user:***@127.0.0.1:"))
      << r.error().display();
  EXPECT_EQ(fmt::format("{:?}", r.error()).find("s3cret"), std::string::npos);
  for (const auto& line : logs.messages())
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  EXPECT_TRUE(logs.contains("Error downloading http://user:***@127.0.0.1:"));
  // The request itself carried the credentials.
  ASSERT_EQ(f.server.requests().size(), 1u);
  EXPECT_EQ(f.server.requests()[0].header("Authorization"), "Basic dXNlcjpzM2NyZXQ=");
}

TEST(IsTransientError, ByKind) {
  auto http = [](HttpError e) { return DownloadChunkError(DownloadChunkError::Http{"u", e}); };
  using K = HttpError::Kind;
  struct Case {
    const char* name;
    DownloadChunkError error;
    bool transient;
  };
  const Case cases[] = {
      {"chunk timeout", DownloadChunkError::ChunkTimeout{"u", DeadlineElapsed{}}, true},
      {"io", DownloadChunkError::Io{"p", IoError::other("disk full")}, false},
      {"missing temp", DownloadChunkError::MissingTempFile{"p"}, false},
      {"directory at the target", DownloadChunkError::TargetIsDirectory{"p"}, false},
      {"timeout", http(HttpError(K::Timeout, "operation timed out")), true},
      {"connect", http(HttpError(K::Connect, "error trying to connect")), true},
      {"523", http(*status_error(523, "u")), true},
      {"503", http(*status_error(503, "u")), false},
      {"500", http(*status_error(500, "u")), false},
      {"closed early", http(HttpError(K::Body, "connection closed before message completed")),
       true},
      {"reset", http(HttpError(K::Request, "connection reset while receiving")), true},
      {"decode", http(HttpError(K::Decode, "error decoding body")), false},
      {"redirect", http(HttpError(K::Redirect, "too many redirects")), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_transient_error(c.error), c.transient) << c.name;
}

}  // namespace
}  // namespace korvel
