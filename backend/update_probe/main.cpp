// A small program that updates itself the way the launcher does, for the
// tests: built twice (0.1.0 and 0.2.0), it checks the loopback update server
// named in its environment, and writes a report of what it saw when the job
// ends without a restart.
//
// Environment: KORVEL_PROBE_BASE_URL (the update base URL),
// KORVEL_PROBE_PUBLIC_KEY (64 hex digits), KORVEL_PROBE_OUT (a directory for
// "{version}.log" and "{version}.report").

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/update.hpp"
#include "utils/logging.hpp"
#include "utils/platform/self_process.hpp"
#include "utils/text.hpp"

namespace {

namespace fs = std::filesystem;
using korvel::UpdateStatus;

// The descriptors open at start, the listing's own left out.
std::string open_descriptors() {
  std::string out;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return "unknown";
  int own = dirfd(dir);
  std::vector<int> fds;
  while (auto* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    int fd = std::stoi(name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(dir);
  std::sort(fds.begin(), fds.end());
  for (int fd : fds) out += (out.empty() ? "" : ",") + std::to_string(fd);
  return out;
}

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string describe(const UpdateStatus& s) {
  switch (s.kind) {
    case UpdateStatus::Kind::Checking: return "Checking";
    case UpdateStatus::Kind::Downloading: return "Downloading";
    case UpdateStatus::Kind::Skipped: return "Skipped";
    case UpdateStatus::Kind::UpToDate: return "UpToDate";
    case UpdateStatus::Kind::Applying: return "Applying";
    case UpdateStatus::Kind::Failed: return "Failed: " + (s.message ? *s.message : "");
    case UpdateStatus::Kind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
  }
  return "?";
}

std::string decode_hex(std::string_view hex) {
  std::string raw;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    raw.push_back(static_cast<char>(korvel::hex_digit_value(hex[i]) * 16 +
                                    korvel::hex_digit_value(hex[i + 1])));
  }
  return raw;
}

}  // namespace

int main(int argc, char** argv) {
  korvel::platform::capture_process_start(argc, argv);
  std::string descriptors = open_descriptors();

  fs::path out = env_or_empty("KORVEL_PROBE_OUT");
  std::string version = KORVEL_PROBE_VERSION;
  auto sink = korvel::FileLogSink::open_append(out / (version + ".log"));
  if (!sink) return 2;
  korvel::add_line_output({*sink});
  // Held open across the restart unless the restart closes it.
  int leaked = ::open("/dev/null", O_RDONLY);
  (void)leaked;

  korvel::SelfUpdateConfig config;
  if (auto base = korvel::Url::parse(env_or_empty("KORVEL_PROBE_BASE_URL"))) {
    config.base_url = std::move(*base);
  }
  config.public_key = decode_hex(env_or_empty("KORVEL_PROBE_PUBLIC_KEY"));
  config.version = version;

  auto [events_tx, events_rx] = korvel::make_channel<korvel::BackendEvent>();
  {
    asio::io_context io;
    asio::co_spawn(
        io,
        korvel::run_self_update_job(std::make_shared<korvel::HttpClient>(), std::move(events_tx),
                                    config, korvel::SelfUpdateServices::system()),
        asio::detached);
    io.run();
  }
  std::string last = "none";
  for (;;) {
    auto polled = events_rx.try_receive();
    if (polled.status != korvel::EventReceiver::Status::Value) break;
    if (auto* s = std::get_if<korvel::backend_event::UpdateState>(&*polled.value)) {
      last = describe(s->status);
    }
  }

  auto report = out / (version + ".report");
  {
    std::ofstream file(fs::path(report.string() + ".tmp"), std::ios::binary);
    file << version << "\n" << descriptors << "\n" << last << "\n";
    for (int i = 1; i < argc; ++i) file << argv[i] << "\n";
  }
  fs::rename(report.string() + ".tmp", report);
  return 0;
}
