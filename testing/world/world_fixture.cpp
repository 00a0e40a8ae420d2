/*
 * Runs a real backend against a local test world and turns its event stream into something tests
 * can judge. SetUp() creates the world, start() builds the harness on it, and from then on
 * commands go in through the harness while await() and settle_and_keep() collect the events that
 * come out. Both append to the shared list seen, so a test can look back over everything they
 * collected. The install helpers build on await(), and expect_fabric_installed() afterwards
 * compares the disk with what the world serves. start() has to come before any helper that sends
 * or waits.
 */
#include "testing/world/world_fixture.hpp"
#include "testing/world/world_checks.hpp"

#include <gtest/gtest.h>

#include <system_error>

#include "backend/backend_task.hpp"
#include "instance/game_platform.hpp"
#include "instance/instance_metadata.hpp"
#include "instance/library_paths.hpp"
#include "instance/version_metadata.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/world/world_backend.hpp"
#include "utils/file_check.hpp"
#include "utils/ui_language.hpp"

// The end-to-end tests' fixture and checks, compiled once here rather than
// in each of the test files that include them.
namespace korvel::testing {

// Gathers the task labels published for one instance, each once and in the order first seen:
// events with A, B and then B, C give A, B, C. Events for other keys or without a task list are
// passed over.
std::vector<std::string> labels_of(const std::vector<BackendEvent>& events,
                                   const std::string& key) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    auto* t = std::get_if<backend_event::InstanceTasks>(&e);
    if (!t || t->instance_id != key || !t->tasks) continue;
    for (const auto& entry : *t->tasks) {
      if (std::find(out.begin(), out.end(), *entry.label) == out.end()) out.push_back(*entry.label);
    }
  }
  return out;
}

// False for any other kind of event and when no card has the key, so even a predicate that tests
// for an absence needs the card to be there. Only the first card with the key is judged.
bool card_has(const BackendEvent& e, const std::string& key,
              const std::function<bool(const InstanceCard&)>& pred) {
  auto* cards = std::get_if<backend_event::InstanceCards>(&e);
  if (!cards) return false;
  for (const auto& c : *cards->cards) {
    if (c.key == key) return pred(c);
  }
  return false;
}

void WorldTest::SetUp() {
  // Both the locale and the UI language are pinned because tests compare notices word for word,
  // and one of them switches the language to Russian.
  setenv("LC_ALL", "en_US.UTF-8", 1);
  set_ui_language(UiLanguage::English);
  world = std::make_unique<TestWorld>();
}

WorldHarness& WorldTest::start() {
  // The callback applies the fixture's fields while the backend's options are being put together,
  // so a test has to set protector, open_url or installed_java before start(). Fields left empty
  // keep the harness's own choice.
  harness = std::make_unique<WorldHarness>(*world, data(), [this](BackendOptions& options) {
    if (protector) options.protector = protector;
    if (open_url) options.auth_services.open_url = open_url;
    // Unless a test asks for installed Java, the search finds none, so an install has to fetch the
    // runtime itself whatever the machine has.
    if (!installed_java) options.java_search = no_installed_java();
  });
  return *harness;
}

std::vector<std::string> WorldTest::notice_texts(const std::vector<BackendEvent>& events) {
  // The qualifier is needed: a plain notice_texts would find this member and call itself without
  // end. The same goes for the two wrappers below.
  return testing::notice_texts(events);
}

std::optional<InstanceCard> WorldTest::last_card(const std::vector<BackendEvent>& events,
                                                 std::string_view key) {
  return testing::last_card(events, key);
}

std::vector<AccountSummary> WorldTest::last_accounts(const std::vector<BackendEvent>& events) {
  return testing::last_accounts(events);
}

// Waits for an event that satisfies pred and returns all events up to it, the match being last.
// When the limit passes first, the test is marked as failed but goes on, and the events that did
// come are still returned and kept. pred runs again on the last event, so it must not change its
// answer between calls.
std::vector<BackendEvent> WorldTest::await(const std::function<bool(const BackendEvent&)>& pred,
                                           std::chrono::milliseconds limit) {
  auto events = harness->until(pred, limit);
  seen.insert(seen.end(), events.begin(), events.end());
  EXPECT_TRUE(!events.empty() && pred(events.back())) << "the awaited event never came";
  return events;
}

// Unlike a direct harness->settle(), this also adds the events to seen for later lookups.
std::vector<BackendEvent> WorldTest::settle_and_keep() {
  auto events = harness->settle();
  seen.insert(seen.end(), events.begin(), events.end());
  return events;
}

std::vector<BackendEvent> WorldTest::add_world_backend() {
  harness->send(backend_command::AddBackend{world->manifest()});
  return await([&](const BackendEvent& e) {
    auto* cards = std::get_if<backend_event::InstanceCards>(&e);
    if (!cards) return false;
    // One event has to hold all three of the world's cards, so one that lists only some of them
    // does not end the wait, and last_card() finds each of them in the result.
    return std::count_if(cards->cards->begin(), cards->cards->end(), [&](const InstanceCard& c) {
             return c.manifest_url && *c.manifest_url == world->manifest();
           }) == 3;
  });
}

// Failed ends the wait too, so a broken install is reported at once instead of after the whole of
// kInstallLimit.
std::vector<BackendEvent> WorldTest::await_install_end(const std::string& key) {
  return await(
      [&](const BackendEvent& e) {
        return card_has(e, key, [](const InstanceCard& c) {
          return status_is(c, InstanceStatusKind::Installed) ||
                 status_is(c, InstanceStatusKind::Failed);
        });
      },
      kInstallLimit);
}

std::vector<BackendEvent> WorldTest::install(std::string_view id, bool hard) {
  const std::string key = world->key(id);
  harness->send(backend_command::Install{key, InstallMode::InstallThenLaunch, hard});
  // Sent right behind Install so that the launch is called off while the install is still running
  // and no game starts.
  harness->send(backend_command::SetLaunchAfterInstall{key, false});
  auto events = await_install_end(key);
  auto card = last_card(events, key);
  // On failure this prints the card's status text, which tells why the install failed.
  EXPECT_TRUE(card && status_is(*card, InstanceStatusKind::Installed))
      << (card && card->status.text ? *card->status.text : std::string("no card"));
  return events;
}

// Lists regular files only, relative to dir and with forward slashes, so empty directories do not
// show. A missing dir gives an empty set rather than an exception, because errors go to ec and end
// the loop.
std::set<std::string> file_tree(const std::filesystem::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file()) {
      out.insert(std::filesystem::relative(it->path(), dir).generic_string());
    }
  }
  return out;
}

std::string sha1_of_file(const std::filesystem::path& p) {
  // The placeholder can never equal a hex digest, so a missing file fails the comparison with a
  // readable message.
  return std::filesystem::is_regular_file(p) ? sha1_hex_of(read_text(p)) : "<missing>";
}

// Expects a finished Fabric install with the optional set switched off. The expected contents come
// mostly from the world's own metadata and files. The ASSERT inside leaves only this function, not
// the calling test.
void expect_fabric_installed(const std::filesystem::path& data, const TestWorld& world) {
  namespace fs = std::filesystem;
  const auto& layout = world.fabric();
  const InstanceMetadata& meta = world.metadata(kWorldFabric);
  const fs::path inst = data / "instances" / kWorldFabric;
  const fs::path g = inst / "minecraft";
  // Looks the file up by the URL's path alone, so it works the same for a backend added with a
  // user name and password in its URL.
  auto served = [&](const Url& url) { return world.file(url.path()); };

  // Mods: the required ones in place, the optional set's jars only in the
  // optional store while the set is off.
  std::set<std::string> optional(layout.optional_mods.begin(), layout.optional_mods.end());
  for (const auto& entry : meta.mod_entries) {
    SCOPED_TRACE(entry.object.path);
    // layout.optional_mods is matched by bare file name, so the directory part of the entry's path
    // is dropped first.
    auto name = fs::path(entry.object.path).filename().string();
    if (optional.count(name)) {
      EXPECT_FALSE(fs::exists(g / entry.object.path));
      EXPECT_EQ(read_text(inst / "optional_mods" / name), served(entry.object.url));
    } else {
      EXPECT_EQ(read_text(g / entry.object.path), served(entry.object.url));
    }
  }

  // Content rules: the file, the directory without strays and with its
  // marker, and the two config files edited in place.
  EXPECT_EQ(read_text(g / layout.file_rule), "Welcome to the test world.\n");
  std::set<std::string> dir_files = {".download_complete"};
  for (const auto& rel : layout.directory_files) {
    // Makes the path relative to the rule's directory: a/b/c.txt under a/b becomes c.txt, the form
    // file_tree() returns.
    dir_files.insert(fs::path(rel).lexically_relative(layout.directory_rule).generic_string());
  }
  EXPECT_EQ(file_tree(g / layout.directory_rule), dir_files);
  for (const auto& rule : meta.content_rules) {
    if (auto* d = std::get_if<DirectoryRule>(&rule.kind)) {
      for (const auto& o : d->objects) EXPECT_EQ(read_text(g / o.path), served(o.url)) << o.path;
    }
  }
  // The whole text is compared, so comments, blank lines and the order of keys have to survive the
  // edit as well as the values.
  EXPECT_EQ(read_text(g / layout.toml_config),
            "# World mod settings\n[general]\nenabled = true # keep this comment\nrender = 12\n\n"
            "[extra]\nname = \"world\"\n");
  EXPECT_EQ(read_text(g / layout.properties_config),
            "# client settings\nfancy=false\nmax-fps=120\nlang=en_us\n");

  // Game files: the client named after the loader's version, every library
  // of the chain that applies here, the natives of this platform
  // extracted, the vendor's logging file and the assets.
  const std::string loader_id = meta.versions.back().id;
  EXPECT_EQ(read_text(data / "versions" / loader_id / (loader_id + ".jar")),
            served(meta.versions.front().downloads->client->url));
  for (const auto& lib : applicable_libraries(meta.versions, true, host_game_platform())) {
    // A library without an artifact of its own has no jar to compare.
    if (!lib.downloads || !lib.downloads->artifact) continue;
    auto rel = library_relative_path(lib.name);
    ASSERT_TRUE(rel) << lib.name;
    EXPECT_EQ(sha1_of_file(data / "libraries" / *rel), lib.downloads->artifact->sha1) << lib.name;
  }
  // The marker lies among the extracted files, so it belongs in the exact set. The names below are
  // those of Linux, for example liborg.lwjgl_lwjgl_3.2.2-natives-linux.so.
  std::set<std::string> natives = {".extracted"};
  for (const char* lib :
       {"org.lwjgl_lwjgl_3.2.2", "org.lwjgl_lwjgl-jemalloc_3.2.2", "org.lwjgl_lwjgl-openal_3.2.2",
        "org.lwjgl_lwjgl-opengl_3.2.2", "org.lwjgl_lwjgl-glfw_3.2.2", "org.lwjgl_lwjgl-stb_3.2.2",
        "org.lwjgl_lwjgl-tinyfd_3.2.2", "com.mojang_text2speech_1.11.3"}) {
    natives.insert("lib" + std::string(lib) + "-natives-linux.so");
  }
  EXPECT_EQ(file_tree(data / "natives" / "1.16.5"), natives);
  const auto& logging = meta.versions.front().logging->client->file;
  EXPECT_EQ(read_text(data / "assets" / "log_configs" / logging.id), served(logging.url));
  const auto& index = *meta.versions.front().asset_index;
  EXPECT_EQ(sha1_of_file(data / "assets" / "indexes" / (index.id + ".json")), index.sha1);
  auto objects = file_tree(data / "assets" / "objects");
  // The count is needed because the loop below would pass on an empty directory; together they
  // show that no object is missing and none is damaged.
  EXPECT_EQ(objects.size(), world.asset_count("1.16"));
  for (const auto& rel : objects) {
    // An object is named by its SHA-1.
    EXPECT_EQ(sha1_of_file(data / "assets" / "objects" / rel), fs::path(rel).filename().string());
  }

  // The runtime the machine lacks came from the vendor.
  EXPECT_TRUE(fs::exists(data / "java" / layout.java_major / "bin" / "java"));
  EXPECT_EQ(read_text(inst / "meta.json"), world.file("/instances/fabric/meta.json"));
  EXPECT_NE(read_text(inst / "local_instance.json").find("\"installed\""), std::string::npos);
}

}  // namespace korvel::testing
