// Launches through the whole backend against the loopback test world: the
// world's vanilla-shaped instance has the fake game as its client, which
// prints how it was started into the game's log and then exits, sleeps or
// fails as a file in its game directory says.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <sstream>

#include "backend/launch/game_process.hpp"
#include "instance/instance_user_settings.hpp"
#include "testing/game_output.hpp"
#include "testing/log_capture.hpp"
#include "testing/world/world_fixture.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::arg_after;
using testing::card_has;
using testing::kWorldFabric;
using testing::kWorldVanilla;
using testing::lines_of;
using testing::read_text;
using testing::status_is;
using testing::write_text;
using ExitKind = InstanceExitOutcome::Kind;

#ifdef KORVEL_FAKE_JAR_DIR

constexpr auto kLaunchLimit = std::chrono::seconds(60);
const std::string kNickname = "Игрок";

bool has(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

const backend_event::InstanceExited* exit_of(const std::vector<BackendEvent>& events,
                                             const std::string& key) {
  for (const auto& e : events) {
    auto* x = std::get_if<backend_event::InstanceExited>(&e);
    if (x && x->instance_id == key) return x;
  }
  return nullptr;
}

// Where the first event of each kind came, by index; -1 when none did.
long first_index(const std::vector<BackendEvent>& events,
                 const std::function<bool(const BackendEvent&)>& pred) {
  auto it = std::find_if(events.begin(), events.end(), pred);
  return it == events.end() ? -1 : static_cast<long>(it - events.begin());
}

// The Java the launcher said it started the game with.
std::optional<fs::path> launched_java(const testing::LogCapture& log) {
  constexpr std::string_view kAt = " with Java at ";
  for (const auto& message : log.messages()) {
    auto at = message.find(kAt);
    if (message.starts_with("Launching ") && at != std::string::npos) {
      return fs::path(message.substr(at + kAt.size()));
    }
  }
  return std::nullopt;
}

class WorldLaunchTest : public testing::WorldTest {
 protected:
  std::string vanilla() const { return world->key(kWorldVanilla); }
  fs::path game_log() const { return data() / "logs" / std::string(kGameLogFile); }

  // Starts the backend with the world's backend, an offline account and
  // the vanilla-shaped instance installed.
  void start_with_vanilla() {
    start();
    add_world_backend();
    harness->send(backend_command::AddOfflineAccount{kNickname});
    install(kWorldVanilla);
  }

  // Launches `key` as the card's button does and waits for the game's end.
  std::vector<BackendEvent> launch(const std::string& key) {
    harness->send(backend_command::Launch{std::nullopt, key});
    return await(
        [&](const BackendEvent& e) {
          auto* x = std::get_if<backend_event::InstanceExited>(&e);
          return x && x->instance_id == key;
        },
        kLaunchLimit);
  }

  // The card after everything sent so far has been handled.
  std::optional<InstanceCard> settled_card(const std::string& key) {
    settle_and_keep();
    return last_card(seen, key);
  }

  // The JVM options the last game got.
  std::vector<std::string> jvm_args() const { return lines_of(read_text(game_log()), "jvm: "); }

  void expect_success(const std::vector<BackendEvent>& events, const std::string& key) {
    auto* exit = exit_of(events, key);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->outcome.kind, ExitKind::Success)
        << (exit->outcome.message ? *exit->outcome.message : "") << "\n"
        << read_text(game_log());
  }
};

TEST_F(WorldLaunchTest, TheGameRunsOnTheMachinesJavaAsTheOfflinePlayer) {
  testing::LogCapture log;
  start_with_vanilla();
  ASSERT_FALSE(HasFailure());
  const std::string key = vanilla();
  auto events = launch(key);
  expect_success(events, key);

  // The card went Launching, then Running (the game started), then the
  // exit came, and the card ends installed with no run message.
  auto launching = first_index(events, [&](const BackendEvent& e) {
    return card_has(
        e, key, [](const InstanceCard& c) { return status_is(c, InstanceStatusKind::Launching); });
  });
  auto running = first_index(events, [&](const BackendEvent& e) {
    return card_has(
        e, key, [](const InstanceCard& c) { return status_is(c, InstanceStatusKind::Running); });
  });
  auto exited = first_index(
      events, [&](const BackendEvent& e) { return is<backend_event::InstanceExited>(e); });
  EXPECT_NE(launching, -1);
  EXPECT_LT(launching, running);
  EXPECT_LT(running, exited);
  auto card = settled_card(key);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->status.kind, InstanceStatusKind::Installed);
  EXPECT_FALSE(card->status.text);

  // The game ran with its library and natives, in its own game directory,
  // as the offline player.
  const std::string out = read_text(game_log());
  EXPECT_EQ(arg_after(out, "--username"), kNickname) << out;
  EXPECT_EQ(arg_after(out, "--gameDir"), game(kWorldVanilla).string());
  EXPECT_TRUE(has(lines_of(out, "lib: "), "from fakelib")) << out;
  EXPECT_TRUE(has(lines_of(out, "libfake: "), "true")) << out;
  EXPECT_TRUE(has(lines_of(out, "user.dir: "), game(kWorldVanilla).string())) << out;

  // On the machine's own Java: nothing was asked of the Java vendor.
  auto java = launched_java(log);
  ASSERT_TRUE(java);
  EXPECT_EQ(fs::canonical(*java), fs::canonical("/usr/bin/java")) << *java;
  EXPECT_FALSE(fs::exists(data() / "java"));
  EXPECT_EQ(world->server().request_count("/java/zulu17-world-jre-linux_x64.tar.gz"), 0u);

  // The launcher logged the command line with the token masked; the game
  // itself got the real one.
  auto token = arg_after(out, "--accessToken");
  ASSERT_TRUE(token);
  bool logged_args = false;
  for (const auto& message : log.messages()) {
    if (message.starts_with("Game arguments: ")) {
      logged_args = true;
      EXPECT_NE(message.find("\"--accessToken\", \"***\""), std::string::npos) << message;
    }
    EXPECT_EQ(message.find("\"--accessToken\", \"" + *token + "\""), std::string::npos) << message;
  }
  EXPECT_TRUE(logged_args);
}

// Each file below the data directory, but the logs and the game's own
// directory, by its inode and modification time: a file written again, even
// with the same bytes, is a new inode.
using FileIdentities = std::map<fs::path, std::pair<ino_t, int64_t>>;
FileIdentities records_below(const fs::path& data, const fs::path& game_dir) {
  FileIdentities out;
  for (auto it = fs::recursive_directory_iterator(data); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path() == data / "logs" || it->path() == game_dir) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    if (!it->is_regular_file() || ::stat(it->path().c_str(), &st) != 0) continue;
    out[fs::relative(it->path(), data)] = {
        st.st_ino, int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  return out;
}

// The files added, removed or written again between the two listings.
std::vector<std::string> changed(const FileIdentities& before, const FileIdentities& after) {
  std::vector<std::string> out;
  for (const auto& [path, id] : after) {
    auto it = before.find(path);
    if (it == before.end() || it->second != id) out.push_back(path.string());
  }
  for (const auto& [path, id] : before) {
    if (!after.contains(path)) out.push_back(path.string());
  }
  return out;
}

// Every launch stores the instance's record and its Java path again; with
// nothing changed since the install, the same bytes are not written (their
// flush would hold the card's "Running" on a busy disk).
TEST_F(WorldLaunchTest, ALaunchWithNothingChangedWritesNoRecord) {
  start_with_vanilla();
  ASSERT_FALSE(HasFailure());
  const std::string key = vanilla();
  settle_and_keep();
  const fs::path dir = fs::path("instances") / kWorldVanilla;
  const auto before = records_below(data(), game(kWorldVanilla));
  ASSERT_TRUE(before.contains(dir / "settings.json"));
  ASSERT_TRUE(before.contains(dir / "local_instance.json"));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    expect_success(launch(key), key);
    settle_and_keep();
    EXPECT_EQ(changed(before, records_below(data(), game(kWorldVanilla))),
              std::vector<std::string>{});
  }
  // A changed setting is still written.
  harness->send(backend_command::SetMemory{key, 3072});
  settle_and_keep();
  EXPECT_EQ(changed(before, records_below(data(), game(kWorldVanilla))),
            std::vector<std::string>{(dir / "settings.json").string()});
}

TEST_F(WorldLaunchTest, WithoutJavaOnTheMachineTheVendorsRuntimeRunsTheGame) {
  installed_java = false;
  testing::LogCapture log;
  start_with_vanilla();
  ASSERT_FALSE(HasFailure());
  const fs::path runtime = data() / "java" / "17" / "bin" / "java";
  EXPECT_TRUE(fs::exists(runtime));

  const std::string key = vanilla();
  auto events = launch(key);
  expect_success(events, key);
  const std::string out = read_text(game_log());
  EXPECT_EQ(arg_after(out, "--username"), kNickname) << out;
  EXPECT_EQ(launched_java(log), runtime);
  // Downloaded once, by the install; the launch found it in place and the
  // instance keeps it as its Java.
  EXPECT_EQ(world->server().request_count("/java/zulu17-world-jre-linux_x64.tar.gz"), 1u);
  auto card = settled_card(key);
  ASSERT_TRUE(card && card->java_path);
  EXPECT_EQ(*card->java_path, runtime.string());
}

TEST_F(WorldLaunchTest, MemoryAndCollectorSettingsReachTheNextLaunch) {
  start_with_vanilla();
  ASSERT_FALSE(HasFailure());
  const std::string key = vanilla();
  struct Case {
    std::optional<uint64_t> memory_mb;
    JvmGcPreset preset;
    std::string xmx;                   // the instance's default is 2G
    std::vector<std::string> present;  // collector options it must have
    std::vector<std::string> absent;   // and those it must not
  };
  const Case cases[] = {
      {std::nullopt, JvmGcPreset::Default, "-Xmx2048M", {"-XX:+UseG1GC"}, {"-XX:+UseZGC"}},
      {1536, JvmGcPreset::Zgc, "-Xmx1536M", {"-XX:+UseZGC"}, {"-XX:+UseG1GC"}},
      {3072, JvmGcPreset::G1gc, "-Xmx3072M", {"-XX:+UseG1GC"}, {"-XX:+UseZGC"}},
      {std::nullopt, JvmGcPreset::None, "-Xmx2048M", {}, {"-XX:+UseG1GC", "-XX:+UseZGC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(jvm_gc_preset_text(c.preset)));
    harness->send(backend_command::SetMemory{key, c.memory_mb});
    harness->send(backend_command::SetGcPreset{key, c.preset});
    auto events = launch(key);
    expect_success(events, key);
    auto args = jvm_args();
    EXPECT_TRUE(has(args, c.xmx)) << read_text(game_log());
    EXPECT_TRUE(has(args, "-Xms512M"));
    for (const auto& option : c.present) EXPECT_TRUE(has(args, option)) << option;
    for (const auto& option : c.absent) EXPECT_FALSE(has(args, option)) << option;
    auto card = settled_card(key);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->memory_mb, c.memory_mb.value_or(2048));
    EXPECT_EQ(card->default_memory_mb, 2048u);
    EXPECT_EQ(card->jvm_gc_opts, c.preset);
  }
}

TEST_F(WorldLaunchTest, StoppingARunningGameEndsItAndTheCardShowsTheEnd) {
  start_with_vanilla();
  ASSERT_FALSE(HasFailure());
  const std::string key = vanilla();
  write_text(game(kWorldVanilla) / "fake_mode", "sleep");
  harness->send(backend_command::Launch{std::nullopt, key});
  await(
      [&](const BackendEvent& e) {
        return card_has(e, key, [](const InstanceCard& c) {
          return status_is(c, InstanceStatusKind::Running);
        });
      },
      kLaunchLimit);
  ASSERT_FALSE(HasFailure());
  // Running as far as the game itself is concerned, too.
  std::string out;
  for (int i = 0; i < 3000 && (out = read_text(game_log())).find("sleeping") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(out.find("sleeping"), std::string::npos) << out;
  const int pid = std::atoi(lines_of(out, "pid: ").at(0).c_str());
  ASSERT_GT(pid, 0);

  // A second launch meanwhile is refused.
  harness->send(backend_command::Launch{std::nullopt, key});
  auto refused = settle_and_keep();
  EXPECT_EQ(notice_texts(refused),
            std::vector<std::string>{"Instance is already launching or running"});

  harness->send(backend_command::StopInstance{key});
  auto events = await(
      [&](const BackendEvent& e) {
        auto* x = std::get_if<backend_event::InstanceExited>(&e);
        return x && x->instance_id == key;
      },
      kLaunchLimit);
  auto* exit = exit_of(events, key);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->outcome.kind, ExitKind::Terminated);
  EXPECT_TRUE(gone(pid));
  auto card = settled_card(key);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->status.kind, InstanceStatusKind::Installed);
}

TEST_F(WorldLaunchTest, AGameThatFailsLeavesItsExitCodeOnTheCardUntilTheNextRun) {
  start_with_vanilla();
  ASSERT_FALSE(HasFailure());
  const std::string key = vanilla();
  write_text(game(kWorldVanilla) / "fake_mode", "exit 3");
  auto events = launch(key);
  auto* exit = exit_of(events, key);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->outcome.kind, ExitKind::ExitCode);
  EXPECT_EQ(exit->outcome.code, 3);
  auto card = settled_card(key);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->status.kind, InstanceStatusKind::Message);
  ASSERT_TRUE(card->status.text);
  EXPECT_EQ(*card->status.text, "Minecraft exited with code 3");

  fs::remove(game(kWorldVanilla) / "fake_mode");
  expect_success(launch(key), key);
  card = settled_card(key);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->status.kind, InstanceStatusKind::Installed);
}

#endif  // KORVEL_FAKE_JAR_DIR

class WorldOptionalModsTest : public testing::WorldTest {};

TEST_F(WorldOptionalModsTest, SwitchingTheSetOnLinksItsJarsIntoModsAndAResyncKeepsThem) {
  start();
  add_world_backend();
  const std::string key = world->key(kWorldFabric);
  install(kWorldFabric);
  ASSERT_FALSE(HasFailure());
  const auto& layout = world->fabric();
  const fs::path store = instance(kWorldFabric) / "optional_mods";
  const fs::path mods = game(kWorldFabric) / "mods";

  auto set_state = [&](bool enabled) {
    harness->send(backend_command::SetOptionalModSet{key, layout.optional_set, enabled});
    auto events = settle_and_keep();
    EXPECT_TRUE(notice_texts(events).empty());
  };
  auto expect_set = [&](bool enabled) {
    auto card = last_card(seen, key);
    ASSERT_TRUE(card && card->optional_sets);
    ASSERT_EQ(card->optional_sets->size(), 1u);
    EXPECT_EQ((*card->optional_sets)[0].enabled, enabled);
    auto settings =
        parse_instance_user_settings(read_text(instance(kWorldFabric) / "settings.json"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->optional_mod_sets,
              (std::map<std::string, bool>{{layout.optional_set, enabled}}));
    for (const auto& jar : layout.optional_mods) {
      SCOPED_TRACE(jar);
      // The store keeps every jar; mods has them only while the set is on.
      EXPECT_EQ(read_text(store / jar), world->file("/mods/" + jar));
      EXPECT_EQ(fs::exists(mods / jar), enabled);
      if (enabled) {
        EXPECT_EQ(read_text(mods / jar), world->file("/mods/" + jar));
        EXPECT_TRUE(fs::equivalent(mods / jar, store / jar));
      }
    }
    for (const auto& rel : layout.mods) EXPECT_TRUE(fs::exists(game(kWorldFabric) / rel)) << rel;
  };

  set_state(true);
  expect_set(true);
  // A resync neither takes the switched-on jars away nor fetches them again.
  const size_t before = world->server().total_requests();
  install(kWorldFabric);
  ASSERT_FALSE(HasFailure());
  expect_set(true);
  auto requests = world->server().requests();
  for (size_t i = before; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].path.find("/mods/"), std::string::npos) << requests[i].path;
  }
  set_state(false);
  expect_set(false);
}

}  // namespace
}  // namespace korvel
