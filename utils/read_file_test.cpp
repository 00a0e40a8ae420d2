#include "utils/read_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <thread>

#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

fs::path write(const testing::TempDir& dir, std::string_view name, const std::string& bytes) {
  fs::path p = dir / name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

TEST(FileBufferPool, EachReadShowsExactlyItsFileWhateverTheBufferHeldBefore) {
  testing::TempDir dir;
  // Larger, then smaller, then empty, then between: a reused buffer still
  // holds the earlier bytes past each file's end, and a page-sized file
  // ends right where the buffer's pages do.
  const std::string files[] = {
      random_bytes(5 << 20, 1),  random_bytes(300'000, 2), "",
      random_bytes(4096, 3),     random_bytes(2 << 20, 4), random_bytes((2 << 20) - 1, 5),
      random_bytes(1'000'000, 6)};
  std::vector<fs::path> paths;
  for (size_t i = 0; i < std::size(files); ++i) {
    paths.push_back(write(dir, "f" + std::to_string(i), files[i]));
  }
  FileBufferPool pool;
  for (size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(i);
    auto lease = pool.read(paths[i]);
    ASSERT_TRUE(lease) << lease.error().display();
    EXPECT_EQ(lease->bytes().size(), files[i].size());
    EXPECT_TRUE(lease->bytes() == files[i]);
  }
  // One read at a time needs one buffer.
  EXPECT_EQ(pool.buffer_count(), 1u);
}

TEST(FileBufferPool, BuffersInUseAreNotLentTwiceAndTheirNumberStaysAtTheMostAtOnce) {
  testing::TempDir dir;
  const std::string small = random_bytes(100'000, 7);
  const std::string large = random_bytes(3 << 20, 8);
  const auto small_path = write(dir, "small", small);
  const auto large_path = write(dir, "large", large);
  FileBufferPool pool;
  {
    auto a = pool.read(small_path);
    auto b = pool.read(large_path);
    auto c = pool.read(small_path);
    ASSERT_TRUE(a && b && c);
    // Each held lease keeps its own bytes while the others are read.
    EXPECT_TRUE(a->bytes() == small);
    EXPECT_TRUE(b->bytes() == large);
    EXPECT_TRUE(c->bytes() == small);
    EXPECT_NE(a->bytes().data(), c->bytes().data());
    EXPECT_EQ(pool.buffer_count(), 3u);
  }
  // Two at a time from now on, the large file in each: the small buffers
  // make way rather than the pool growing.
  for (int round = 0; round < 3; ++round) {
    auto a = pool.read(large_path);
    auto b = pool.read(large_path);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->bytes() == large);
    EXPECT_TRUE(b->bytes() == large);
  }
  EXPECT_LE(pool.buffer_count(), 3u);
}

TEST(FileBufferPool, AFileThatReportsNoSizeIsReadToItsEnd) {
  // A pipe reports a size of 0; what comes through it is more than the
  // first buffer holds, so the read moves on to larger ones.
  testing::TempDir dir;
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes = random_bytes(5 << 20, 10);
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
  FileBufferPool pool;
  auto lease = pool.read(fifo);
  writer.join();
  ASSERT_TRUE(lease) << lease.error().display();
  EXPECT_EQ(lease->bytes().size(), bytes.size());
  EXPECT_TRUE(lease->bytes() == bytes);
}

TEST(FileBufferPool, MissingFilesAndDirectoriesAreErrors) {
  testing::TempDir dir;
  FileBufferPool pool;
  auto missing = pool.read(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
  auto directory = pool.read(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().code(), std::errc::is_a_directory);
  // Failed reads hold no buffer.
  const std::string bytes = random_bytes(10, 9);
  auto ok = pool.read(write(dir, "ok", bytes));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->bytes() == bytes);
  EXPECT_EQ(pool.buffer_count(), 1u);
}

// The release runs only when the test runs `io`, so each step is decided
// by the test, not by the scheduler.
class KeptFileBuffersTest : public ::testing::Test {
 protected:
  static constexpr auto kKeep = std::chrono::milliseconds(20);

  void SetUp() override { path_ = write(dir_, "jar", random_bytes(3 << 20, 11)); }

  // One scan: a read through the pool, its lease dropped at once; the
  // address shows which buffer served it.
  static const char* read_once(FileBufferPool& pool, const fs::path& path) {
    auto lease = pool.read(path);
    EXPECT_TRUE(lease);
    return lease ? lease->bytes().data() : nullptr;
  }

  // Runs what the pool has started until nothing is left: a release that
  // waits for the keep time has then run.
  void pass_keep_time() {
    io_.restart();
    io_.run();
  }

  testing::TempDir dir_;
  fs::path path_;
  asio::io_context io_;
  KeptFileBuffers kept_{io_.get_executor(), kKeep};
};

TEST_F(KeptFileBuffersTest, AScanSoonAfterTheLastReusesItsBuffers) {
  const char* first = nullptr;
  {
    auto pool = kept_.use();
    first = read_once(*pool, path_);
  }
  const size_t held = kept_.held_bytes();
  EXPECT_GT(held, size_t{3} << 20);
  // Nothing has run the release yet: the next scan finds the same buffer.
  {
    auto pool = kept_.use();
    EXPECT_EQ(read_once(*pool, path_), first);
    EXPECT_EQ(pool->buffer_count(), 1u);
  }
  EXPECT_EQ(kept_.held_bytes(), held);
}

TEST_F(KeptFileBuffersTest, BuffersAreReleasedOnceTheKeepTimeHasPassedWithNoScan) {
  {
    auto pool = kept_.use();
    read_once(*pool, path_);
  }
  ASSERT_GT(kept_.held_bytes(), 0u);
  pass_keep_time();
  EXPECT_EQ(kept_.held_bytes(), 0u);
  // A later scan maps afresh and works as before.
  auto pool = kept_.use();
  read_once(*pool, path_);
  EXPECT_EQ(pool->buffer_count(), 1u);
}

TEST_F(KeptFileBuffersTest, AScanThatStartsWhileTheReleaseIsDueKeepsItsBuffers) {
  // With no keep time the release is due as soon as a scan ends; it runs
  // only when the test runs `io`.
  KeptFileBuffers kept{io_.get_executor(), std::chrono::steady_clock::duration::zero()};
  {
    auto pool = kept.use();
    read_once(*pool, path_);
  }
  const size_t held = kept.held_bytes();
  // The release has come due but not run when the next scan takes the pool.
  auto pool = kept.use();
  io_.restart();
  io_.poll();
  EXPECT_EQ(kept.held_bytes(), held);
  const char* again = read_once(*pool, path_);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(pool->buffer_count(), 1u);
  // Its own end starts a new wait, which then releases them.
  pool.reset();
  EXPECT_EQ(kept.held_bytes(), held);
  pass_keep_time();
  EXPECT_EQ(kept.held_bytes(), 0u);
}

TEST_F(KeptFileBuffersTest, NothingIsReleasedWhileAnyCopyOfAScanStillUsesThePool) {
  auto first = kept_.use();
  auto copy = first;  // as the scan's workers hold it
  auto second = kept_.use();
  read_once(*first, path_);
  const size_t held = kept_.held_bytes();
  first.reset();
  second.reset();
  pass_keep_time();
  EXPECT_EQ(kept_.held_bytes(), held);
  copy.reset();
  pass_keep_time();
  EXPECT_EQ(kept_.held_bytes(), 0u);
}

TEST(KeptFileBuffers, UsesMayOutliveTheKeeperAndItsTimer) {
  testing::TempDir dir;
  const auto path = write(dir, "jar", random_bytes(100'000, 12));
  asio::io_context io;
  std::shared_ptr<FileBufferPool> pool;
  {
    KeptFileBuffers kept(io.get_executor(), std::chrono::hours(1));
    pool = kept.use();
  }
  {
    auto lease = pool->read(path);
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->bytes().size(), 100'000u);
  }
  pool.reset();
  // The wait armed by the last let-go finds nothing to release.
  io.run_for(std::chrono::milliseconds(10));
}

}  // namespace
}  // namespace korvel
