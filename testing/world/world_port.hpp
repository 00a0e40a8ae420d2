#pragma once
// `korvel-test-world` keeps its port from one start to the next, so that a
// backend a launcher added against it stays reachable.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "testing/world/test_world.hpp"
#include "utils/platform/platform.hpp"

namespace korvel::testing {

// `$XDG_STATE_HOME/korvel-launcher/test-world-port` (an absolute
// XDG_STATE_HOME only), else the same below `$HOME/.local/state`; none
// without either.
std::optional<std::filesystem::path> world_port_file(const platform::EnvLookup& env);

// The port the file holds; none when it is missing or holds no port.
std::optional<uint16_t> read_world_port(const std::filesystem::path& file);
// Writes `port` to the file, creating its directory; false when it cannot.
bool write_world_port(const std::filesystem::path& file, uint16_t port);

// The world on `preferred` when that port is free, else on any free one.
std::unique_ptr<TestWorld> start_world_on(std::optional<uint16_t> preferred,
                                          TestWorldOptions options = {});

// The command that starts the launcher against the world at `base`.
std::string launcher_command_for(std::string_view base);

}  // namespace korvel::testing
