#pragma once
// Collects the log records made while it lives (at every level), for tests
// that check log lines and their order.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "utils/logging.hpp"

namespace korvel::testing {

class LogCapture {
 public:
  explicit LogCapture(LogLevel level = LogLevel::Trace);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  // Messages of the records of one target (all targets when empty), in order.
  std::vector<std::string> messages(std::string_view target = {}) const;
  bool contains(std::string_view needle) const;

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
  int id_;
  LogLevel previous_;
};

}  // namespace korvel::testing
