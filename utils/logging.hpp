#pragma once
// The logging facade: records with a level, a target (a module path such as
// "utils::files") and a message go to every installed output that the level
// filter lets through. Start-up installs the console and launcher.log.

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/error.hpp"

namespace korvel {

enum class LogLevel { Error = 1, Warn, Info, Debug, Trace };

struct LogRecord {
  LogLevel level;
  std::string target;
  std::string message;
};

// The most verbose level that passes; records above it are dropped.
// `std::nullopt`-like "off" is expressed by `set_log_enabled(false)`.
void set_max_log_level(LogLevel level);
LogLevel max_log_level();
void set_log_enabled(bool enabled);
bool log_enabled(LogLevel level);

// An output receives every record that passes the filter. Returns an id for
// `remove_log_output`.
using LogOutput = std::function<void(const LogRecord&)>;
int add_log_output(LogOutput output);
void remove_log_output(int id);

void log_record(LogLevel level, std::string_view target, std::string message);

template <class... Args>
void log_at(LogLevel level, std::string_view target, fmt::format_string<Args...> f,
            Args&&... args) {
  if (!log_enabled(level)) return;
  log_record(level, target, fmt::format(f, std::forward<Args>(args)...));
}

template <class... Args>
void log_error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log_at(LogLevel::Error, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log_at(LogLevel::Warn, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void log_info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log_at(LogLevel::Info, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log_at(LogLevel::Debug, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void log_trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log_at(LogLevel::Trace, target, f, std::forward<Args>(args)...);
}

// --- Log lines and their outputs ---------------------------------------

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view log_level_name(LogLevel level);

// The clock that stamps log lines; injectable for tests (an empty function
// restores the system clock).
using LogClock = std::function<std::chrono::system_clock::time_point()>;
void set_log_clock(LogClock clock);
std::chrono::system_clock::time_point log_clock_now();

// UTC to the whole second (truncated), RFC 3339 with "Z":
// "2024-05-01T12:00:00Z".
std::string format_log_time(std::chrono::system_clock::time_point time);

// "{time} {LEVEL} {target} - {message}", stamped by the log clock now.
std::string format_log_line(const LogRecord& record);
std::string format_log_line(const LogRecord& record, std::chrono::system_clock::time_point time);

// A destination of whole lines; each writes a line and its "\n" under its
// own lock, so lines never interleave.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write_line(std::string_view line) = 0;
};

// Standard output.
class ConsoleLogSink : public LogSink {
 public:
  explicit ConsoleLogSink(std::FILE* stream = stdout) : stream_(stream) {}
  void write_line(std::string_view line) override;

 private:
  std::mutex mutex_;
  std::FILE* stream_;
};

// A file opened once for appending; each line is flushed.
class FileLogSink : public LogSink {
 public:
  static Result<std::shared_ptr<FileLogSink>, IoError> open_append(
      const std::filesystem::path& path);
  ~FileLogSink() override;
  FileLogSink(const FileLogSink&) = delete;
  FileLogSink& operator=(const FileLogSink&) = delete;
  void write_line(std::string_view line) override;

 private:
  explicit FileLogSink(std::FILE* file) : file_(file) {}
  std::mutex mutex_;
  std::FILE* file_;
};

// Adds one output that formats each record once and writes the line to
// every sink, in order. Returns the output id (`remove_log_output`).
int add_line_output(std::vector<std::shared_ptr<LogSink>> sinks);

// The level filter: off, or the most verbose level let through.
enum class LogFilter { Off, Error, Warn, Info, Debug, Trace };

// The log-level environment variable.
inline constexpr const char* kLogLevelEnv = "KORVEL_LAUNCHER_LOG";

// "off", "error", "warn", "info", "debug" or "trace" in any ASCII case,
// untrimmed; anything else, or no value, is info.
LogFilter parse_log_filter(const std::optional<std::string>& value);
void apply_log_filter(LogFilter filter);

}  // namespace korvel
