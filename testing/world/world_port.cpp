/*
 * Finds, reads and writes a one-line file holding a port number, and starts a test world on a
 * given port. `start_world_on` does not touch the file, so the caller passes the port between
 * them.
 */
#include "testing/world/world_port.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

#include "backend/world_services.hpp"

namespace korvel::testing {

namespace fs = std::filesystem;

std::optional<fs::path> world_port_file(const platform::EnvLookup& env) {
  std::optional<fs::path> state;
  if (auto xdg = env("XDG_STATE_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    state = fs::path(*xdg);
  } else if (auto home = env("HOME"); home && !home->empty()) {
    state = fs::path(*home) / ".local" / "state";
  }
  if (!state) return std::nullopt;
  return *state / "korvel-launcher" / "test-world-port";
}

std::optional<uint16_t> read_world_port(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  uint16_t port = 0;
  // `from_chars` takes no leading space or sign and reports 70000 as out of range. The check of
  // `end` refuses "12ab", where it stops at the "a".
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port == 0) return std::nullopt;
  return port;
}

bool write_world_port(const fs::path& file, uint16_t port) {
  std::error_code ec;
  // A failure here is not looked at: the file then fails to open and the result is false.
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::trunc);
  out << port << "\n";
  // Closed before the check, so that a failed flush counts too.
  out.close();
  return static_cast<bool>(out);
}

std::unique_ptr<TestWorld> start_world_on(std::optional<uint16_t> preferred,
                                          TestWorldOptions options) {
  if (preferred) {
    options.server.port = *preferred;
    try {
      return std::make_unique<TestWorld>(options);
    } catch (const PortTaken&) {
    }
  }
  // Zero has the system pick a free port; it must replace the taken one still in `options`.
  options.server.port = 0;
  return std::make_unique<TestWorld>(options);
}

std::string launcher_command_for(std::string_view base) {
  return std::string(kWorldEnv) + "=" + std::string(base) + " ./scripts/run.sh";
}

}  // namespace korvel::testing
