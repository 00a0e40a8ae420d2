// `korvel-test-world` keeps its port from one start to the next when it is
// free, so a backend added against it stays reachable.

#include "testing/world/world_port.hpp"

#include <gtest/gtest.h>

#include <map>

#include "testing/files.hpp"
#include "testing/temp_dir.hpp"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

TEST(WorldPortTest, TheFileIsInTheUsersStateDirectory) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<fs::path> file;
  };
  // An absolute XDG_STATE_HOME wins over HOME, a relative one is passed over for HOME, and with
  // neither set there is no file.
  const Case cases[] = {
      {{{"XDG_STATE_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg/korvel-launcher/test-world-port"},
      {{{"XDG_STATE_HOME", "relative"}, {"HOME", "/home/u"}},
       "/home/u/.local/state/korvel-launcher/test-world-port"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/state/korvel-launcher/test-world-port"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Looks variables up in the case's map, so the real environment of the machine has no say.
    auto env = [&c](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(world_port_file(env), c.file);
  }
}

TEST(WorldPortTest, AWrittenPortIsReadBackAndAnythingElseIsNone) {
  TempDir dir;
  const fs::path file = dir.path() / "state" / "korvel-launcher" / "test-world-port";
  // Not even the directory exists yet; the write below has to create both levels of it.
  EXPECT_EQ(read_world_port(file), std::nullopt);
  ASSERT_TRUE(write_world_port(file, 41234));
  EXPECT_EQ(read_world_port(file), 41234);
  // In order: no line at all, the reserved zero, a number above 65535, trailing letters, a sign,
  // and a leading space. Each write replaces the file's whole content.
  for (const char* text : {"", "0\n", "70000\n", "12ab\n", "-5\n", " 80\n"}) {
    write_text(file, text);
    EXPECT_EQ(read_world_port(file), std::nullopt) << text;
  }
  // The parent here is the port file itself, so neither the directory nor the file can be made,
  // whatever rights the user has.
  EXPECT_FALSE(
      write_world_port(dir.path() / "state" / "korvel-launcher" / "test-world-port" / "x", 1));
}

TEST(WorldPortTest, TheWorldTakesTheRememberedPortWhenFreeAndAnotherWhenNot) {
  uint16_t port = 0;
  {
    // Binds a free port and gives it up at the end of the scope, which leaves a number that
    // `first` can very likely take.
    HttpTestServer probe;
    port = probe.port();
  }
  // Stays alive to the end of the test, so the port is still held when `second` asks for it.
  auto first = start_world_on(port);
  EXPECT_EQ(first->server().port(), port);
  EXPECT_EQ(first->base_url(), "http://127.0.0.1:" + std::to_string(port));
  // Taken by the first: the second serves all the same on a port of its own.
  auto second = start_world_on(port);
  EXPECT_NE(second->server().port(), port);
  EXPECT_NE(second->server().port(), 0);
  // The addresses a world hands out must carry the port it really got, not the one asked for.
  EXPECT_EQ(second->manifest_url(), "http://127.0.0.1:" + std::to_string(second->server().port()) +
                                        "/data/instance_manifest.json");
  EXPECT_NE(start_world_on(std::nullopt)->server().port(), 0);
}

// The variable's name is spelled out here, so a change of `kWorldEnv` shows up as a failure.
TEST(WorldPortTest, ThePrintedLineStartsTheLauncherAgainstTheWorld) {
  EXPECT_EQ(launcher_command_for("http://127.0.0.1:41234"),
            "KORVEL_LAUNCHER_WORLD=http://127.0.0.1:41234 ./scripts/run.sh");
}

}  // namespace
}  // namespace korvel::testing
