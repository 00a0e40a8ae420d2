/*
 * Filters log records by one process-wide level, hands those that pass to the installed outputs,
 * and turns records into stamped lines for console and file sinks. The filter is two atomics, read
 * without a lock; the outputs then run one after another under a single mutex. A line output
 * formats the record once and gives the text to its sinks, which have locks of their own. The
 * clock has a separate mutex, so a line can be stamped while the output mutex is held.
 */
#include "utils/logging.hpp"

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

namespace korvel {
namespace {

std::atomic<int> g_max_level{static_cast<int>(LogLevel::Info)};
std::atomic<bool> g_enabled{true};

// Ids count up from 1 and are not reused after a removal. The map is ordered by id, so outputs run
// in the order they were added.
struct Outputs {
  std::mutex mutex;
  std::map<int, LogOutput> outputs;
  int next_id = 1;
};

Outputs& outputs() {
  // Built on first use, so logging from another file's static initializer finds it ready.
  static Outputs o;
  return o;
}

}  // namespace

void set_max_log_level(LogLevel level) { g_max_level = static_cast<int>(level); }
LogLevel max_log_level() { return static_cast<LogLevel>(g_max_level.load()); }
void set_log_enabled(bool enabled) { g_enabled = enabled; }

bool log_enabled(LogLevel level) {
  // A higher number is more verbose: with the maximum at Info (3), Warn (2) passes and Debug (4)
  // does not.
  return g_enabled.load() && static_cast<int>(level) <= g_max_level.load();
}

int add_log_output(LogOutput output) {
  auto& o = outputs();
  std::lock_guard lock(o.mutex);
  int id = o.next_id++;
  o.outputs.emplace(id, std::move(output));
  return id;
}

void remove_log_output(int id) {
  auto& o = outputs();
  // Waits for a record that is being delivered, so once this returns the removed output is not
  // called again.
  std::lock_guard lock(o.mutex);
  o.outputs.erase(id);
}

void log_record(LogLevel level, std::string_view target, std::string message) {
  if (!log_enabled(level)) return;
  LogRecord record{level, std::string(target), std::move(message)};
  auto& o = outputs();
  std::lock_guard lock(o.mutex);
  // Outputs run with the mutex held, and it is not recursive: an output must not log an enabled
  // record or add or remove outputs.
  for (auto& [id, out] : o.outputs) out(record);
}

namespace {

struct ClockHolder {
  std::mutex mutex;
  LogClock clock;
};

ClockHolder& clock_holder() {
  static ClockHolder h;
  return h;
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: break;
  }
  return "TRACE";
}

void set_log_clock(LogClock clock) {
  auto& h = clock_holder();
  std::lock_guard lock(h.mutex);
  h.clock = std::move(clock);
}

std::chrono::system_clock::time_point log_clock_now() {
  auto& h = clock_holder();
  {
    std::lock_guard lock(h.mutex);
    // The clock is called under its lock, so it must not call set_log_clock or log_clock_now
    // itself.
    if (h.clock) return h.clock();
  }
  return std::chrono::system_clock::now();
}

std::string format_log_time(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds towards the past, also before 1970: half a second before the epoch gives
  // 23:59:59, where a cast towards zero would give 00:00:00.
  auto secs = floor<seconds>(time);
  auto day = floor<days>(secs);
  year_month_day ymd{day};
  hh_mm_ss hms{secs - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::string format_log_line(const LogRecord& record, std::chrono::system_clock::time_point time) {
  return fmt::format("{} {} {} - {}", format_log_time(time), log_level_name(record.level),
                     record.target, record.message);
}

std::string format_log_line(const LogRecord& record) {
  return format_log_line(record, log_clock_now());
}

void ConsoleLogSink::write_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), stream_);
  std::fflush(stream_);
}

Result<std::shared_ptr<FileLogSink>, IoError> FileLogSink::open_append(
    const std::filesystem::path& path) {
  // Binary mode: lines end with a line feed only, on every system.
  std::FILE* f = std::fopen(path.string().c_str(), "ab");
  if (f == nullptr) return Err(IoError::last());
  // The constructor is private, out of reach of make_shared.
  return std::shared_ptr<FileLogSink>(new FileLogSink(f));
}

FileLogSink::~FileLogSink() { std::fclose(file_); }

void FileLogSink::write_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

int add_line_output(std::vector<std::shared_ptr<LogSink>> sinks) {
  // The output shares ownership of the sinks, so they live at least until it is removed.
  return add_log_output([sinks = std::move(sinks)](const LogRecord& record) {
    std::string line = format_log_line(record);
    for (const auto& sink : sinks) sink->write_line(line);
  });
}

LogFilter parse_log_filter(const std::optional<std::string>& value) {
  if (!value) return LogFilter::Info;
  std::string lower = *value;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static const std::pair<std::string_view, LogFilter> kNames[] = {
      {"off", LogFilter::Off},   {"error", LogFilter::Error}, {"warn", LogFilter::Warn},
      {"info", LogFilter::Info}, {"debug", LogFilter::Debug}, {"trace", LogFilter::Trace},
  };
  for (const auto& [name, filter] : kNames) {
    if (lower == name) return filter;
  }
  return LogFilter::Info;
}

void apply_log_filter(LogFilter filter) {
  if (filter == LogFilter::Off) {
    set_log_enabled(false);
    return;
  }
  set_log_enabled(true);
  // Error to Trace have the numbers 1 to 5 in both enums, which the cast relies on. Off is 0 and
  // has no LogLevel, so it must be handled before this.
  set_max_log_level(static_cast<LogLevel>(static_cast<int>(filter)));
}

}  // namespace korvel
