/*
 * Tests the line format, the level variable, the filter and the two sinks, with fixed times in
 * place of the real clock. The filter, the clock and the outputs belong to the whole process, so a
 * test that changes them affects those that run after it; the one that installs an output and a
 * clock takes both away again.
 */
#include "utils/logging.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

using namespace std::chrono;

// Builds a UTC time point. The cast at the end is needed because the system clock's own duration
// may be coarser than nanoseconds.
system_clock::time_point at(int y, unsigned mo, unsigned d, int h, int mi, int s,
                            nanoseconds frac = nanoseconds(0)) {
  auto date = sys_days(year_month_day(year(y), month(mo), day(d)));
  return time_point_cast<system_clock::duration>(date + hours(h) + minutes(mi) + seconds(s) + frac);
}

// Binary mode shows the bytes as they are on disk, so a changed line ending would not be hidden.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(LoggingTest, FormatsLinesAtSecondBoundaries) {
  struct Case {
    system_clock::time_point time;
    LogLevel level;
    const char* expected;
  };
  // Fractions up to just under a second must be dropped, not rounded up, or the last moment of
  // 2024 would print as 2025. The 1969 case covers a negative time, where truncating towards zero
  // would give the wrong second.
  const Case cases[] = {
      {at(2024, 5, 1, 12, 0, 0, milliseconds(999)), LogLevel::Info,
       "2024-05-01T12:00:00Z INFO utils::files - hello"},
      {at(2024, 5, 1, 12, 0, 1), LogLevel::Warn, "2024-05-01T12:00:01Z WARN utils::files - hello"},
      {at(2024, 12, 31, 23, 59, 59, nanoseconds(999'999'900)), LogLevel::Error,
       "2024-12-31T23:59:59Z ERROR utils::files - hello"},
      {at(2025, 1, 1, 0, 0, 0), LogLevel::Debug, "2025-01-01T00:00:00Z DEBUG utils::files - hello"},
      {at(1999, 2, 3, 4, 5, 6, microseconds(1)), LogLevel::Trace,
       "1999-02-03T04:05:06Z TRACE utils::files - hello"},
      {at(1969, 12, 31, 23, 59, 59, milliseconds(500)), LogLevel::Info,
       "1969-12-31T23:59:59Z INFO utils::files - hello"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_log_line(LogRecord{c.level, "utils::files", "hello"}, c.time), c.expected);
  }
  // Line feeds inside a message are kept as they are.
  EXPECT_EQ(format_log_line(LogRecord{LogLevel::Info, "t", "a\nb"}, at(2024, 1, 2, 3, 4, 5)),
            "2024-01-02T03:04:05Z INFO t - a\nb");
}

TEST(LoggingTest, ParsesLevelVariableInAnyCase) {
  // Spaces count as part of the value, so " debug" and "debug " fall back to info, as does the
  // near miss "warning".
  const std::pair<std::optional<std::string>, LogFilter> cases[] = {
      {std::nullopt, LogFilter::Info}, {"off", LogFilter::Off},      {"OFF", LogFilter::Off},
      {"error", LogFilter::Error},     {"Warn", LogFilter::Warn},    {"INFO", LogFilter::Info},
      {"DEBUG", LogFilter::Debug},     {"tRaCe", LogFilter::Trace},  {" debug", LogFilter::Info},
      {"debug ", LogFilter::Info},     {"verbose", LogFilter::Info}, {"", LogFilter::Info},
      {"warning", LogFilter::Info},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(parse_log_filter(value), expected) << value.value_or("<unset>");
  }
}

TEST(LoggingTest, FilterControlsFacade) {
  apply_log_filter(LogFilter::Warn);
  EXPECT_TRUE(log_enabled(LogLevel::Warn));
  EXPECT_FALSE(log_enabled(LogLevel::Info));
  apply_log_filter(LogFilter::Off);
  EXPECT_FALSE(log_enabled(LogLevel::Error));
  // Info after Off shows that logging is switched on again, and it leaves the filter at its
  // initial setting.
  apply_log_filter(LogFilter::Info);
  EXPECT_TRUE(log_enabled(LogLevel::Info));
  EXPECT_FALSE(log_enabled(LogLevel::Debug));
}

TEST(LoggingTest, OutputsWriteSameStampedLineToEverySink) {
  testing::TempDir tmp;
  auto path = tmp.path() / "launcher.log";
  { std::ofstream(path, std::ios::binary) << "earlier run\n"; }
  auto file = FileLogSink::open_append(path);
  ASSERT_TRUE(file);
  // A temporary file takes the place of standard output so that the written bytes can be read
  // back.
  std::FILE* console_stream = std::tmpfile();
  ASSERT_NE(console_stream, nullptr);
  auto console = std::make_shared<ConsoleLogSink>(console_stream);

  set_log_clock([] { return at(2024, 5, 1, 12, 0, 0, milliseconds(999)); });
  apply_log_filter(LogFilter::Info);
  int id = add_line_output({console, *file});
  log_info("launcher", "started {}", 1);
  // Debug is above the Info filter, so both expected texts hold just one line.
  log_debug("launcher", "dropped");
  // The output has to go before the console stream is closed below, since its sink keeps the bare
  // stream pointer.
  remove_log_output(id);
  set_log_clock(nullptr);

  EXPECT_EQ(read_file(path), "earlier run\n2024-05-01T12:00:00Z INFO launcher - started 1\n");
  std::rewind(console_stream);
  char buf[256] = {};
  size_t n = std::fread(buf, 1, sizeof buf, console_stream);
  // The console sink does not close its stream, so the test does.
  std::fclose(console_stream);
  EXPECT_EQ(std::string(buf, n), "2024-05-01T12:00:00Z INFO launcher - started 1\n");
}

TEST(LoggingTest, FileLinesNeverInterleave) {
  testing::TempDir tmp;
  auto path = tmp.path() / "x.log";
  auto sink = FileLogSink::open_append(path);
  ASSERT_TRUE(sink);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread repeats a letter of its own, so a line mixed from two threads would show a
      // wrong length or a second letter.
      std::string line(200, static_cast<char>('a' + t));
      for (int i = 0; i < 200; ++i) (*sink)->write_line(line);
    });
  }
  for (auto& th : threads) th.join();
  // Drops the last owner of the sink, which closes the file before it is read.
  sink->reset();
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    ASSERT_EQ(line.size(), 200u);
    ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos);
  }
  // Four threads with 200 lines each.
  EXPECT_EQ(lines, 800);
}

TEST(LoggingTest, OpeningMissingDirectoryFails) {
  testing::TempDir tmp;
  // Append mode creates a missing file but not its missing directory.
  EXPECT_FALSE(FileLogSink::open_append(tmp.path() / "no" / "launcher.log"));
}

}  // namespace
}  // namespace korvel
