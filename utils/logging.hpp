#pragma once
// The logging facade: records with a level, a target (a module path such as
// "utils::files") and a message go to every installed output that the level
// filter lets through. Start-up installs the console and launcher.log.

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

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

}  // namespace korvel
