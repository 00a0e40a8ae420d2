// Start-up of the backend over a data directory with many instances: the
// time until the first state is published, beside a baseline that only reads
// the same descriptor files, measured in the same run.

#include <algorithm>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "backend/backend_task.hpp"
#include "testing/files.hpp"
#include "testing/temp_dir.hpp"
#include "utils/logging.hpp"
#include "utils/read_file.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::write_text;

// Lays out a data directory of installed local instances. The list of backend URLs is empty, so
// the settings name no catalog to fetch.
void populate(const fs::path& data, int instances) {
  write_text(data / "data_format", "1\n");
  write_text(data / "settings.json",
             "{\"backend_urls\": [], \"hide_window_after_launch\": false, "
             "\"hide_usernames_in_cards\": false, \"language\": \"en\"}");
  for (int i = 0; i < instances; ++i) {
    auto id = fmt::format("instance-{:03}", i);
    // The index is padded to twelve digits to fill the last group of the UUID: 7 becomes
    // `000000000007`. This keeps every handle distinct and well formed.
    write_text(data / "instances" / id / "local_instance.json",
               fmt::format("{{\n  \"handle\": \"local:00000000-0000-4000-8000-{:012}\",\n"
                           "  \"state\": \"installed\",\n  \"source\": null,\n"
                           "  \"last_synced_sha1\": null\n}}",
                           i));
    write_text(data / "instances" / id / "settings.json", "{\"xmx_mb\": 4096}");
  }
}

// Returns the time until the first instance cards arrive, or -1 if the event channel closes before
// that.
double first_publication_ms(const fs::path& data) {
  auto [commands_tx, commands_rx] = make_channel<BackendCommand>();
  auto [events_tx, events_rx] = make_channel<BackendEvent>();
  BackendOptions options;
  options.system_secret_store = false;
  asio::io_context io;
  // Started before the coroutine is spawned, so the figure includes starting the thread that runs
  // it.
  auto start = Clock::now();
  asio::co_spawn(io, backend_run(data, std::move(commands_rx), std::move(events_tx), options),
                 asio::detached);
  // Must come after the spawn: `run` returns at once when the context has no work.
  std::thread runner([&io] { io.run(); });
  double ms = -1;
  // Polls without sleeping, so no wake-up delay is added to the measured time, at the price of a
  // busy core.
  while (ms < 0) {
    auto p = events_rx.try_receive();
    if (p.status == EventReceiver::Status::Value &&
        std::holds_alternative<backend_event::InstanceCards>(*p.value)) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    } else if (p.status == EventReceiver::Status::Closed) {
      break;
    }
  }
  // Replacing the sender drops the one held here and closes the command channel, which lets the
  // backend finish. Joining first would wait for a loop that still expects commands.
  commands_tx = CommandSender();
  runner.join();
  return ms;
}

// The lower bound to compare with: the same files read one after another, with no parsing and no
// backend.
double read_descriptors_ms(const fs::path& data) {
  auto start = Clock::now();
  size_t bytes = 0;
  for (const auto& dir : fs::directory_iterator(data / "instances")) {
    auto text = read_file_to_string_blocking(dir.path() / "local_instance.json");
    if (text) bytes += text->size();
  }
  auto ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (bytes == 0) std::printf("no descriptors read\n");
  return ms;
}

}  // namespace
}  // namespace korvel

int main(int argc, char** argv) {
  using namespace korvel;
  // Instance counts to measure; 200 and 400 unless given on the command line.
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {200, 400};
  // An odd number, so the middle element after sorting is the median: index 7 / 2 = 3, with three
  // runs on either side.
  constexpr int kRuns = 7;
  // Keeps the cost of writing log lines out of the timings.
  set_log_enabled(false);
  for (int instances : counts) {
    std::vector<double> backend, baseline;
    for (int run = 0; run < kRuns; ++run) {
      // Each run gets a fresh directory, so nothing the backend writes carries over into the next
      // one.
      testing::TempDir dir("korvel-bench");
      populate(dir.path() / "data", instances);
      // Measured first, while the tree is still exactly as `populate` left it.
      baseline.push_back(read_descriptors_ms(dir.path() / "data"));
      backend.push_back(first_publication_ms(dir.path() / "data"));
    }
    std::sort(backend.begin(), backend.end());
    std::sort(baseline.begin(), baseline.end());
    std::printf("backend start-up, %d instances, %d runs\n", instances, kRuns);
    std::printf("  first state published: median %.2f ms (min %.2f, max %.2f); goal < %s\n",
                backend[kRuns / 2], backend.front(), backend.back(),
                instances >= 400 ? "50 ms at 400" : "100 ms");
    std::printf("  baseline, reading the %d descriptors: median %.2f ms\n", instances,
                baseline[kRuns / 2]);
  }
  // The goal is only printed for the reader: a run that misses it still exits with 0.
  return 0;
}
