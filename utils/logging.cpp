#include "utils/logging.hpp"

#include <atomic>
#include <map>
#include <mutex>

namespace korvel {
namespace {

std::atomic<int> g_max_level{static_cast<int>(LogLevel::Info)};
std::atomic<bool> g_enabled{true};

struct Outputs {
  std::mutex mutex;
  std::map<int, LogOutput> outputs;
  int next_id = 1;
};

Outputs& outputs() {
  static Outputs o;
  return o;
}

}  // namespace

void set_max_log_level(LogLevel level) { g_max_level = static_cast<int>(level); }
LogLevel max_log_level() { return static_cast<LogLevel>(g_max_level.load()); }
void set_log_enabled(bool enabled) { g_enabled = enabled; }

bool log_enabled(LogLevel level) {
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
  std::lock_guard lock(o.mutex);
  o.outputs.erase(id);
}

void log_record(LogLevel level, std::string_view target, std::string message) {
  if (!log_enabled(level)) return;
  LogRecord record{level, std::string(target), std::move(message)};
  auto& o = outputs();
  std::lock_guard lock(o.mutex);
  for (auto& [id, out] : o.outputs) out(record);
}

}  // namespace korvel
