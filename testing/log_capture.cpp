#include "testing/log_capture.hpp"

namespace korvel::testing {

LogCapture::LogCapture(LogLevel level) : previous_(max_log_level()) {
  set_max_log_level(level);
  id_ = add_log_output([this](const LogRecord& r) {
    std::lock_guard lock(mutex_);
    records_.push_back(r);
  });
}

LogCapture::~LogCapture() {
  remove_log_output(id_);
  set_max_log_level(previous_);
}

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> LogCapture::messages(std::string_view target) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : records_) {
    if (target.empty() || r.target == target) out.push_back(r.message);
  }
  return out;
}

bool LogCapture::contains(std::string_view needle) const {
  std::lock_guard lock(mutex_);
  for (const auto& r : records_) {
    if (r.message.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace korvel::testing
