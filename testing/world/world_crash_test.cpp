// Crash safety of an install: the real backend, in a process of its own,
// installs the world's largest instance and is killed with SIGKILL at
// random points; started again each time, it repairs the instance, and at
// the end every file checks out, the launcher's own files are intact and
// no temporary is left.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <asio/steady_timer.hpp>
#include "backend/launcher_settings.hpp"
#include "instance/local_instance.hpp"
#include "testing/files.hpp"
#include "testing/world/world_checks.hpp"
#include "utils/platform/process.hpp"

#include "utils/runtime.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;

platform::ProcessSpec probe(const fs::path& data, const testing::TestWorld& world, int out_fd) {
  platform::ProcessSpec spec;
  spec.program = KORVEL_WORLD_PROBE;
  spec.args = {data.string(), world.base_url(), world.key(testing::kWorldFabric)};
  spec.stdout_to = platform::ChildOutput::file(out_fd);
  spec.stderr_to = platform::ChildOutput::file(out_fd);
  return spec;
}

struct ProbeRun {
  std::string output;
  // From the moment the install was asked for to the end of the run.
  std::chrono::milliseconds install{0};
  // Killed while its install was still going.
  bool killed = false;
};

// Runs a probe; with `kill_after`, kills it that long after it asked for
// the install, unless it has finished by then.
ProbeRun run_probe(const fs::path& data, const testing::TestWorld& world, const fs::path& log,
                   std::optional<std::chrono::milliseconds> kill_after = std::nullopt) {
  return block_on([&]() -> Task<ProbeRun> {
    ProbeRun out;
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    auto child = platform::ChildProcess::spawn(probe(data, world, fd));
    ::close(fd);
    if (!child) co_return ProbeRun{"spawn failed: " + child.error().display()};
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto pause = [&](std::chrono::milliseconds d) -> Task<void> {
      timer.expires_after(d);
      co_await timer.async_wait(asio::use_awaitable);
    };
    auto deadline = std::chrono::steady_clock::now() + 120s;
    while (read_text(log).find("sent") == std::string::npos &&
           read_text(log).find("failed") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      co_await pause(2ms);
    }
    auto sent = std::chrono::steady_clock::now();
    if (kill_after) {
      co_await pause(*kill_after);
      out.killed = read_text(log).find("installed") == std::string::npos;
      child->kill_group();
    }
    auto status = co_await child->wait();
    out.install = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - sent);
    out.output = read_text(log);
    if (!status) out.output += "\nwait failed: " + status.error().display();
    out.killed = out.killed && status && status->signal == SIGKILL;
    co_return out;
  }());
}

// Temporaries anywhere below the data directory: the atomic writes'
// siblings, the downloads' and archives' scratch files.
std::vector<std::string> temporaries(const fs::path& data) {
  std::vector<std::string> out;
  for (const auto& rel : testing::file_tree(data)) {
    auto name = fs::path(rel).filename().string();
    if (rel.starts_with(".tmp/") || name.find(".tmp.") != std::string::npos ||
        name.ends_with(".tmp") || name.starts_with("dl-")) {
      out.push_back(rel);
    }
  }
  return out;
}

TEST(WorldCrashTest, AnInstallKilledAtRandomPointsIsRepairedByTheNextStart) {
  testing::TestWorld world;
  testing::TempDir dir("korvel-world-crash");

  // How long a whole install takes here, on a data directory of its own.
  auto calibration = run_probe(dir / "calibration", world, dir / "calibration.log");
  ASSERT_NE(calibration.output.find("installed"), std::string::npos) << calibration.output;

  const fs::path data = dir / "data";
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", whole install " +
               std::to_string(calibration.install.count()) + " ms");
  std::mt19937 rng(seed);
  // Each restart has less left to do; early points keep most runs cut short.
  std::uniform_int_distribution<long> at(0, calibration.install.count() * 4 / 5);
  int killed = 0;
  for (int run = 0; run < 10; ++run) {
    // The first run dies right after asking, so at least one is cut short
    // however fast this machine installs.
    auto point = run == 0 ? 0ms : std::chrono::milliseconds(at(rng));
    killed += run_probe(data, world, dir / "killed.log", point).killed;
  }
  EXPECT_GT(killed, 0) << "every run ended before it could be killed";

  auto last = run_probe(data, world, dir / "last.log").output;
  ASSERT_NE(last.find("installed"), std::string::npos) << last;
  testing::expect_fabric_installed(data, world);

  // The launcher's own records are whole.
  auto settings = parse_launcher_settings(read_text(data / "settings.json"));
  ASSERT_TRUE(settings) << read_text(data / "settings.json");
  EXPECT_EQ(settings->backend_urls, std::vector<Url>{world.manifest()});
  auto descriptor =
      parse_instance_descriptor(read_text(data / "instances" / "fabric" / "local_instance.json"));
  ASSERT_TRUE(descriptor);
  EXPECT_EQ(descriptor->state, LocalInstanceState::Installed);
  EXPECT_EQ(read_text(data / "data_format"), "1\n");
  EXPECT_EQ(temporaries(data), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvel
