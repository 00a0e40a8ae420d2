// Optional mod sets switched through the command loop on a temporary data
// directory, and the set's walk on its own for another system.

#include "backend/install/optional_mods.hpp"
#include "backend/optional_mods_handlers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "instance/instance_user_settings.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/log_capture.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
namespace bc = backend_command;
using testing::notice_texts;
using testing::publications;
using testing::read_text;
using testing::write_text;
constexpr std::string_view kHandle = testing::kAlphaHandle;

ModEntry mod(std::string id, std::string path, std::vector<std::string> os = {}) {
  ModEntry m;
  m.mod_id = std::move(id);
  m.object.path = std::move(path);
  // The dereference relies on an id that leaves the URL parseable.
  m.object.url = *Url::parse("http://127.0.0.1:1/" + m.mod_id + ".jar");
  m.os = std::move(os);
  return m;
}

// Mods a (every system), b (linux), c (windows) and d in the set "extras";
// e in no set.
InstanceMetadata extras_metadata() {
  InstanceMetadata m;
  m.id = "alpha";
  m.resources_url_base = *Url::parse("http://127.0.0.1:1/");
  // There is no entry for d, although the set names it, so a walk over these entries never meets
  // it.
  m.mod_entries = {mod("a", "mods/a.jar"), mod("b", "mods/b.jar", {"linux"}),
                   mod("c", "mods/c.jar", {"windows"}), mod("e", "mods/e.jar")};
  m.mod_sync.optional_sets = {
      OptionalModSet{"extras", LocalizedString("Extras"), false, {"a", "b", "c", "d"}},
      OptionalModSet{"empty", LocalizedString("Empty"), true, {}}};
  return m;
}

// True for two names of one file, whether hard link or symbolic link, since stat follows links;
// false when either path is missing. Only inode numbers are compared, which is enough while both
// paths lie on one file system.
bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_ino == sb.st_ino;
}

class OptionalModsTest : public testing::BackendTest {
 protected:
  fs::path store() const { return alpha() / "optional_mods"; }
  fs::path game() const { return alpha() / "minecraft"; }

  // Fills the store with all five jars, also those that no walk for this system should link. A jar
  // absent from the game directory then tells of the walk's choice and not of a missing source.
  void install_alpha(const InstanceMetadata& m = extras_metadata()) {
    add_alpha();
    write_text(alpha() / "meta.json", *ser_instance_metadata(m));
    for (std::string name : {"a", "b", "c", "d", "e"}) {
      write_text(store() / (name + ".jar"), name + " jar");
    }
  }
  // The whole map is returned so that callers also notice a choice that should not be there. Text
  // that does not parse fails the test and reads as no choices.
  std::map<std::string, bool> saved_choices() const {
    auto s = parse_instance_user_settings(read_text(alpha() / "settings.json"));
    EXPECT_TRUE(s) << (s ? "" : s.error().display());
    return s ? s->optional_mod_sets : std::map<std::string, bool>{};
  }
  std::vector<BackendEvent> set(std::string set_id, bool enabled,
                                std::string key = std::string(kHandle)) {
    return run(bc::SetOptionalModSet{std::move(key), std::move(set_id), enabled});
  }
};

TEST_F(OptionalModsTest, LinksAndRemovesTheSetsJarsForTheHostSystem) {
  install_alpha();
  start();
  auto on = set("extras", true);
  EXPECT_TRUE(notice_texts(on).empty());
  // The same count comes when the walk fails after the choice was saved, so it is the file checks
  // below that prove the linking.
  EXPECT_EQ(publications(on), 2u);
  EXPECT_TRUE(same_file(game() / "mods/a.jar", store() / "a.jar"));
  // The entry for b names linux only, so this line expects a Linux host.
  EXPECT_TRUE(same_file(game() / "mods/b.jar", store() / "b.jar"));
  EXPECT_FALSE(fs::exists(game() / "mods/c.jar"));  // windows only
  EXPECT_FALSE(fs::exists(game() / "mods/e.jar"));  // in no set
  EXPECT_EQ(saved_choices(), (std::map<std::string, bool>{{"extras", true}}));

  // Switching on again links anew; switching off removes only the set's
  // jars for this system.
  fs::remove(game() / "mods/a.jar");
  // The link had to be removed first: it is the same file as the store's jar, and writing through
  // it would have changed the store.
  write_text(game() / "mods/a.jar", "edited");
  EXPECT_EQ(publications(set("extras", true)), 2u);
  EXPECT_TRUE(same_file(game() / "mods/a.jar", store() / "a.jar"));
  // The edited copy was replaced by a link, not written back into the store.
  EXPECT_EQ(read_text(store() / "a.jar"), "a jar");
  // The set names c, but for windows, and e has an entry but no set. With a file in both places, a
  // removal that ignored the system or the set would show.
  write_text(game() / "mods/c.jar", "placed by hand");
  write_text(game() / "mods/e.jar", "e jar");
  auto off = set("extras", false);
  EXPECT_TRUE(notice_texts(off).empty());
  EXPECT_EQ(publications(off), 2u);
  EXPECT_FALSE(fs::exists(game() / "mods/a.jar"));
  EXPECT_FALSE(fs::exists(game() / "mods/b.jar"));
  EXPECT_TRUE(fs::exists(game() / "mods/c.jar"));
  EXPECT_TRUE(fs::exists(game() / "mods/e.jar"));
  // Only the name in the game directory goes; the store keeps its jar, so the set can be switched
  // on again.
  EXPECT_TRUE(fs::exists(store() / "a.jar"));
  EXPECT_EQ(saved_choices(), (std::map<std::string, bool>{{"extras", false}}));
}

TEST_F(OptionalModsTest, EmptySetSavesTheChoiceIntoAMissingSettingsFile) {
  install_alpha();
  start();
  ASSERT_FALSE(fs::exists(alpha() / "settings.json"));
  auto events = set("empty", false);
  EXPECT_TRUE(notice_texts(events).empty());
  EXPECT_EQ(publications(events), 2u);
  EXPECT_EQ(saved_choices(), (std::map<std::string, bool>{{"empty", false}}));
  // With no mod to link, nothing creates the game directory, yet the choice is saved and published
  // as for any other set.
  EXPECT_FALSE(fs::exists(game()));
}

TEST_F(OptionalModsTest, OtherSettingsAreKeptAsRead) {
  install_alpha();
  // The set "old" is not declared in the metadata, so its choice survives only if the saved map is
  // added to and not rebuilt from the declared sets.
  write_text(alpha() / "settings.json", R"({"xmx_mb":2048,"optional_mod_sets":{"old":true}})");
  start();
  set("extras", true);
  auto s = parse_instance_user_settings(read_text(alpha() / "settings.json"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->xmx_mb, 2048u);
  EXPECT_EQ(s->optional_mod_sets, (std::map<std::string, bool>{{"old", true}, {"extras", true}}));
}

TEST_F(OptionalModsTest, BusyInstancesAreRefusedWithTheirNotice) {
  struct Case {
    std::string name;
    std::optional<RunningOpKind> op;
    bool local_install;
    std::string notice;
    NotificationSeverity severity;
  };
  // The first row has both a running install and a local one, and expects the notice of the
  // running install: that check wins when both apply.
  const Case cases[] = {
      {"install", RunningOpKind::Install, true, "Install is already running",
       NotificationSeverity::Info},
      {"local install", std::nullopt, true,
       "Optional mods cannot be changed while a local install is in progress",
       NotificationSeverity::Warning},
      {"launch", RunningOpKind::Launch, false,
       "Optional mods cannot be changed while the instance is launching or running",
       NotificationSeverity::Warning},
      {"game running", RunningOpKind::GameRunning, false,
       "Optional mods cannot be changed while the instance is launching or running",
       NotificationSeverity::Warning},
  };
  install_alpha();
  // The hook captures this pointer by reference, so one hook serves all rows; it must point at the
  // row before the Install command is sent.
  const Case* current = nullptr;
  // Built by hand because the hook has to be in place before the loop starts.
  harness_ = std::make_unique<testing::BackendHarness>(data());
  harness_->handlers->install_hook = [&current](LoopContext& ctx, const bc::Install& cmd) {
    // Both fields are cleared first so that no row inherits from the one before. Without this, the
    // local install of the second row would still be set in the launch row.
    ctx.state.ops.clear(cmd.instance, &InstanceOps::running);
    ctx.state.ops.clear(cmd.instance, &InstanceOps::local_create);
    if (current->op) ctx.state.ops[cmd.instance].running.emplace().kind = *current->op;
    if (current->local_install) ctx.state.ops[cmd.instance].local_create = "alpha";
  };
  harness_->start();
  harness_->settle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    current = &c;
    // The command is only a way into the loop: the hook takes it and writes the row's state there.
    // The switch is a run of its own, so its events are not mixed with these.
    run(bc::Install{std::string(kHandle), InstallMode::InstallThenLaunch, false});
    auto events = set("extras", true);
    // One event in all, so a refusal publishes nothing besides its notice.
    ASSERT_EQ(events.size(), 1u);
    auto* notice = std::get_if<backend_event::Notice>(&events[0]);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(*notice->message, c.notice);
    EXPECT_EQ(notice->severity, c.severity);
    // The refusal comes before the save as well as before the walk.
    EXPECT_FALSE(fs::exists(alpha() / "settings.json"));
    EXPECT_FALSE(fs::exists(game()));
  }
}

TEST_F(OptionalModsTest, EndsSilentlyWithoutAnInstalledInstanceMetadataOrSet) {
  struct Case {
    std::string name;
    std::string meta;  // the text of meta.json; empty: none
    std::string state;
    std::string key;
    std::string set_id;
  };
  const std::string good = *ser_instance_metadata(extras_metadata());
  const std::string handle(kHandle);
  // Each row spoils one condition and keeps the others good. The last asks for "Extras", which is
  // the set's display name and differs from its id "extras" only in case, so ids have to match
  // exactly.
  const Case cases[] = {
      {"unknown key", good, "installed", "local:other", "extras"},
      {"pending remote", good, "pending_remote", handle, "extras"},
      {"no meta.json", "", "installed", handle, "extras"},
      {"meta.json with text after it", good + " x", "installed", handle, "extras"},
      {"undeclared set", good, "installed", handle, "Extras"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_ = std::make_unique<testing::TempDir>();
    // GoogleTest calls SetUp once for a test, so each further directory needs it called by hand.
    SetUp();
    write_text(alpha() / "local_instance.json",
               R"({"handle":")" + handle + R"(","state":")" + c.state + R"("})");
    if (!c.meta.empty()) write_text(alpha() / "meta.json", c.meta);
    // The source jar is there, so a walk that started by mistake would leave a link to be seen.
    write_text(store() / "a.jar", "a jar");
    start();
    // Captured only after the start, so that the messages looked at are those of the switch.
    testing::LogCapture logs;
    EXPECT_TRUE(set(c.set_id, true, c.key).empty());
    EXPECT_TRUE(logs.messages("launcher_backend").empty());
    EXPECT_FALSE(fs::exists(alpha() / "settings.json"));
    EXPECT_FALSE(fs::exists(game()));
    // The harness works on the current directory, so it has to go before the next round replaces
    // dir_.
    harness_.reset();
  }
}

TEST_F(OptionalModsTest, UnsavableChoiceTouchesNoFileAndPublishesNothing) {
  install_alpha();
  // A directory where the settings file belongs cannot be read.
  fs::create_directories(alpha() / "settings.json");
  start();
  testing::LogCapture logs;
  auto events = set("extras", true);
  // Saving comes first: when it fails, neither the publications nor the walk follow.
  EXPECT_EQ(publications(events), 0u);
  auto notices = notice_texts(events);
  ASSERT_EQ(notices.size(), 1u);
  // Only the opening is compared, as the rest is the text of the underlying error.
  EXPECT_TRUE(notices[0].starts_with("Failed to save optional mod setting: ")) << notices[0];
  EXPECT_TRUE(logs.contains(
      fmt::format("Failed to save optional mod set setting for instance {}: ", kHandle)));
  EXPECT_FALSE(fs::exists(game()));
  EXPECT_TRUE(fs::is_directory(alpha() / "settings.json"));
}

TEST_F(OptionalModsTest, FailedWalkKeepsTheChoiceAndWhatWasDoneBeforeIt) {
  struct Case {
    std::string name;
    std::string bad_path;
    std::string notice;
  };
  // The rows fail at different steps. "mods/.." has ".." as its last part, so no jar name is found
  // and safe_join is never reached. "mods/." passes that step, because "." is skipped and "mods"
  // remains, and safe_join refuses it. "saves/w1" passes both, and the link step finds a directory
  // in its place. "blocked/bad.jar" is a fine path, but "blocked" is a plain file.
  const Case cases[] = {
      {"target leaving the game directory", "../escape.jar",
       R"(Failed to sync optional mods: unsafe path "../escape.jar": parent directory component)"},
      {"no jar file name", "mods/..",
       "Failed to sync optional mods: optional mod entry has no "
       "jar filename: bad"},
      {"a file where the mods directory belongs", "blocked/bad.jar", ""},
      // Each of these once named a directory that the switch removed.
      {"a path naming the mods directory", "mods/.",
       R"(Failed to sync optional mods: unsafe path "mods/.": current directory component)"},
      {"a leading \".\"", "./mods/bad.jar",
       R"(Failed to sync optional mods: unsafe path "./mods/bad.jar": current directory component)"},
      {"a doubled \"/\"", "saves//w1",
       R"(Failed to sync optional mods: unsafe path "saves//w1": empty path component)"},
      {"a world where the jar belongs", "saves/w1",
       "Failed to sync optional mods: a directory is in the place of the optional mod jar: "
       "{game}/saves/w1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_ = std::make_unique<testing::TempDir>();
    SetUp();
    auto m = extras_metadata();
    // The bad entry goes in second, giving a, bad, b, c, e, while its id is added last to the set.
    // That b stays unlinked shows that the walk follows the entries and not the set's ids.
    m.mod_entries.insert(m.mod_entries.begin() + 1, mod("bad", c.bad_path));
    m.mod_sync.optional_sets[0].mod_ids.push_back("bad");
    install_alpha(m);
    write_text(store() / "bad.jar", "bad jar");
    write_text(store() / "escape.jar", "escape jar");
    write_text(game() / "blocked", "a file");
    // Jars named as the last part of each bad path, so that the walk gets
    // as far as the target; the player's own files beside them.
    write_text(store() / "mods", "mods jar");
    write_text(store() / "w1", "w1 jar");
    write_text(game() / "saves/w1/level.dat", "world");
    write_text(game() / "mods/own.jar", "own");
    start();
    testing::LogCapture logs;
    auto events = set("extras", true);
    // The choice was saved before the walk began, so its failure takes back neither the choice nor
    // the publications.
    EXPECT_EQ(publications(events), 2u);
    auto notices = notice_texts(events);
    ASSERT_EQ(notices.size(), 1u);
    // An empty notice stands for a failure whose detail is not pinned down; only the prefix is
    // checked then.
    if (c.notice.empty()) {
      EXPECT_TRUE(notices[0].starts_with("Failed to sync optional mods: ")) << notices[0];
    } else {
      std::string notice = c.notice;
      // The temporary directory is known only at run time, so the row holds "{game}", six
      // characters, which is replaced by the real path.
      if (auto at = notice.find("{game}"); at != notice.npos) {
        notice.replace(at, 6, game().string());
      }
      EXPECT_EQ(notices[0], notice);
    }
    EXPECT_TRUE(logs.contains(
        fmt::format("Failed to apply optional mod set extras for instance {}: ", kHandle)));
    EXPECT_EQ(saved_choices(), (std::map<std::string, bool>{{"extras", true}}));
    // The entry before the bad one was linked, the ones after it not.
    EXPECT_TRUE(fs::exists(game() / "mods/a.jar"));
    EXPECT_FALSE(fs::exists(game() / "mods/b.jar"));
    // The game directory is alpha's "minecraft", so "../escape.jar" would have landed here.
    EXPECT_FALSE(fs::exists(alpha() / "escape.jar"));
    EXPECT_EQ(read_text(game() / "saves/w1/level.dat"), "world");
    EXPECT_EQ(read_text(game() / "mods/own.jar"), "own");
    // Switching off stops at the same entry and removes nothing of the
    // player's either.
    EXPECT_EQ(notice_texts(set("extras", false)).size(), c.notice.empty() ? 0u : 1u);
    // The entry for a comes before the bad one, so its removal stands although the walk failed.
    // The blocked row gives no notice when switched off: nothing can exist below a plain file, so
    // there is no jar to remove and the walk runs to its end.
    EXPECT_FALSE(fs::exists(game() / "mods/a.jar"));
    EXPECT_EQ(read_text(game() / "saves/w1/level.dat"), "world");
    EXPECT_EQ(read_text(game() / "mods/own.jar"), "own");
    // Stops the harness before its directory is replaced in the next round.
    harness_.reset();
  }
}

TEST(OptionalModSetWalk, ThePlatformIsAValue) {
  testing::TempDir dir;
  const fs::path inst = dir / "instances/alpha";
  for (std::string name : {"a", "b", "c"}) {
    write_text(inst / "optional_mods" / (name + ".jar"), name);
  }
  auto m = extras_metadata();
  // A reference into m; the entry added further down goes into another vector and leaves it valid.
  const auto& extras = m.mod_sync.optional_sets[0];
  // Called without the command loop and with the system named outright, so the result does not
  // depend on the host: for "windows", a and c are linked and b is passed over.
  auto done = block_on(sync_optional_mod_set(inst, m, extras, true, "windows"));
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_TRUE(fs::exists(inst / "minecraft/mods/a.jar"));
  EXPECT_FALSE(fs::exists(inst / "minecraft/mods/b.jar"));
  EXPECT_TRUE(fs::exists(inst / "minecraft/mods/c.jar"));
  // A jar missing from the store links nothing and still succeeds.
  m.mod_entries.push_back(mod("d", "mods/d.jar"));
  // The set already named d; its new entry now brings the walk to it, while the store holds only
  // a, b and c.
  done = block_on(sync_optional_mod_set(inst, m, extras, true, "windows"));
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_FALSE(fs::exists(inst / "minecraft/mods/d.jar"));
  // Switching off for "linux" covers a and b. No link for b was ever made, so removing an absent
  // jar succeeds too, and c stays because its entry is for windows.
  done = block_on(sync_optional_mod_set(inst, m, extras, false, "linux"));
  ASSERT_TRUE(done);
  EXPECT_FALSE(fs::exists(inst / "minecraft/mods/a.jar"));
  EXPECT_TRUE(fs::exists(inst / "minecraft/mods/c.jar"));
}

}  // namespace
}  // namespace korvel
