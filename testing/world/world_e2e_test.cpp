// The whole backend against the loopback test world: the real command loop,
// handlers and jobs, driven only by commands and judged by the events it
// publishes and by what it leaves on disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "auth/providers/offline.hpp"
#include "backend/catalog.hpp"
#include "backend/launcher_settings.hpp"
#include "instance/instance_metadata.hpp"
#include "instance/library_paths.hpp"
#include "testing/log_capture.hpp"
#include "testing/world/world_checks.hpp"
#include "testing/world/world_fixture.hpp"
#include "utils/file_check.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::card_has;
using testing::kInstallLimit;
using testing::kWorldFabric;
using testing::kWorldMicrosoft;
using testing::kWorldVanilla;
using testing::labels_of;
using testing::read_text;
using testing::status_is;
using testing::write_text;

// Adds nothing to WorldTest and only gives these tests a suite name of their own; harness, world
// and seen come from the base fixture.
class WorldEndToEndTest : public testing::WorldTest {};

TEST_F(WorldEndToEndTest, FirstStartAddsTheWorldAndPublishesItsCards) {
  // Nothing may create the data directory before start(), or the files checked below would not
  // prove that the first start writes them.
  ASSERT_FALSE(fs::exists(data()));
  start();
  auto events = add_world_backend();

  EXPECT_EQ(read_text(data() / "data_format"), "1\n");
  struct Expected {
    std::string_view id;
    std::string name;
    std::string game_version;
    // Compared only with whether the card has a required provider at all, not with which provider
    // it names.
    bool requires_microsoft;
  };
  const Expected expected[] = {{kWorldVanilla, "Vanilla", "1.20.1", false},
                               {kWorldFabric, "Fabric pack", "1.16.5", false},
                               {kWorldMicrosoft, "Secured", "1.20.1", true}};
  for (const auto& e : expected) {
    SCOPED_TRACE(std::string(e.id));
    auto card = last_card(events, world->key(e.id));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->status.kind, InstanceStatusKind::Available);
    EXPECT_FALSE(card->installed);
    ASSERT_TRUE(card->display_name);
    EXPECT_EQ(*card->display_name, e.name);
    ASSERT_TRUE(card->instance_id);
    EXPECT_EQ(*card->instance_id, e.id);
    EXPECT_EQ(card->required_provider.has_value(), e.requires_microsoft);
  }

  // The world's row is loaded; the launcher's own server, where nothing
  // listens, is not, and the world's manifest is cached and saved.
  std::optional<backend_event::Backends> rows;
  // Later events overwrite earlier ones, so the checks below rest on the newest list of backends
  // rather than on a passing state such as a row still loading.
  for (const auto& e : seen) {
    if (auto* b = std::get_if<backend_event::Backends>(&e)) rows = *b;
  }
  ASSERT_TRUE(rows);
  // Starts as false so that a list without any row for the world fails too, instead of passing
  // because the loop met nothing to check.
  bool world_loaded = false;
  for (const auto& row : *rows->backends) {
    if (row.url == world->manifest()) {
      world_loaded = row.status == CatalogStatus::Loaded && row.instance_count == 3;
    } else {
      EXPECT_NE(row.status, CatalogStatus::Loaded) << row.url.as_str();
    }
  }
  EXPECT_TRUE(world_loaded);
  // The cache is written by a job of its own, in the background.
  const fs::path cache = catalog_cache_path(data(), world->manifest());
  // Up to 1000 rounds of 10 ms, so about ten seconds at the longest. A text that does not parse
  // yet only costs another round; running out of rounds is reported by the ASSERT on the parsed
  // manifest, which prints what was read.
  for (int i = 0; i < 1000 && !parse_instance_manifest_json(read_text(cache)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto cached = read_text(cache);
  auto parsed = parse_instance_manifest_json(cached);
  ASSERT_TRUE(parsed) << cached;
  // Parsed manifests are compared, not their text, so the cache may format its JSON differently
  // from the world.
  EXPECT_EQ(*parsed, world->instance_manifest());
  auto settings = parse_launcher_settings(read_text(data() / "settings.json"));
  ASSERT_TRUE(settings);
  EXPECT_NE(
      std::find(settings->backend_urls.begin(), settings->backend_urls.end(), world->manifest()),
      settings->backend_urls.end());
}

TEST_F(WorldEndToEndTest, AnOfflineAccountCannotInstallTheMicrosoftOnlyInstance) {
  start();
  add_world_backend();
  // Deliberately not ASCII: the name has to come through the command, the event, the UUID and the
  // saved file unchanged.
  const std::string nickname = "Игрок";
  harness->send(backend_command::AddOfflineAccount{nickname});
  // An Accounts event with an empty list does not end the wait; only one that already holds the
  // new account does.
  auto events = await([&](const BackendEvent& e) {
    auto* a = std::get_if<backend_event::Accounts>(&e);
    return a && !a->accounts->empty();
  });
  auto accounts = last_accounts(events);
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].username, nickname);
  EXPECT_TRUE(accounts[0].provider.is<OfflineAuthProvider>());
  // The name-based (MD5) UUID of the nickname in the DNS namespace.
  EXPECT_EQ(accounts[0].user_uuid, *Uuid::parse("bdcebb3b-ff75-3129-9fd7-62f360b441fc"));
  EXPECT_NE(read_text(data() / "auth_data.json").find(nickname), std::string::npos);

  // Cards that reflect the new account may follow the Accounts event. Settling lets them arrive
  // and keeps them in seen, where last_card then finds the newest one.
  settle_and_keep();
  const std::string key = world->key(kWorldMicrosoft);
  auto card = last_card(seen, key);
  ASSERT_TRUE(card);
  ASSERT_TRUE(card->account_note);
  EXPECT_EQ(*card->account_note,
            "Select a compatible account or choose an instance account override before launching.");
  EXPECT_FALSE(card->has_compatible_account);
  // The offline account does for the others.
  auto vanilla = last_card(seen, world->key(kWorldVanilla));
  ASSERT_TRUE(vanilla);
  EXPECT_FALSE(vanilla->account_note);

  // Sent by hand, not through install(): that helper waits for a card that is Installed or Failed
  // and expects Installed, while a refused install leaves the card as it was.
  harness->send(backend_command::Install{key});
  auto refused = harness->settle();
  auto notices = notice_texts(refused);
  // Compares the whole list, so a repeated or additional notice fails as well as a wrong text.
  EXPECT_EQ(notices, std::vector<std::string>{*card->account_note});
  EXPECT_TRUE(labels_of(refused, key).empty());
  EXPECT_FALSE(fs::exists(instance(kWorldMicrosoft)));
  // A refusal need not publish the card again; if it does, the status must still be Available.
  auto after = last_card(refused, key);
  EXPECT_TRUE(!after || after->status.kind == InstanceStatusKind::Available);
}

TEST_F(WorldEndToEndTest, AMicrosoftAccountSignedInAtTheWorldInstallsTheMicrosoftOnlyInstance) {
  start();
  add_world_backend();
  // The command carries no user name, so the one checked below can only come out of the sign-in.
  harness->send(backend_command::AddAccount{AuthProviderConfig::microsoft()});
  auto events = await([](const BackendEvent& e) {
    auto* a = std::get_if<backend_event::Accounts>(&e);
    return a && !a->accounts->empty();
  });
  auto accounts = last_accounts(events);
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].username, "Notch");
  EXPECT_TRUE(accounts[0].provider.is<MicrosoftAuthProvider>());

  settle_and_keep();
  const std::string key = world->key(kWorldMicrosoft);
  // The same two card fields as in the offline test, now with the opposite answers: a compatible
  // account and no note.
  auto card = last_card(seen, key);
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->has_compatible_account);
  EXPECT_FALSE(card->account_note);
  // install() itself expects the card to end as Installed, which leaves only the file on disk to
  // check here.
  install(kWorldMicrosoft);
  EXPECT_TRUE(fs::exists(instance(kWorldMicrosoft) / "meta.json"));
}

TEST_F(WorldEndToEndTest, InstallingTheFabricInstanceLaysOutItsPlanAndASecondSyncFetchesNothing) {
  const auto& layout = world->fabric();
  // Left over from some earlier play: the directory rule cleans them away.
  write_text(game(kWorldFabric) / layout.directory_rule / "stray.zip", "stray");
  write_text(game(kWorldFabric) / layout.directory_rule / "old" / "inner.txt", "old");
  start();
  add_world_backend();
  const std::string key = world->key(kWorldFabric);
  auto events = install(kWorldFabric);
  // The expectations inside install() do not stop the test, so it stops here rather than judge the
  // files of an install that did not finish.
  ASSERT_FALSE(HasFailure());

  // The card went through the install with its task list.
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const BackendEvent& e) {
    return card_has(e, key, [](const InstanceCard& c) {
      return status_is(c, InstanceStatusKind::Installing) && c.status.tasks &&
             !c.status.tasks->empty();
    });
  }));
  // The launch afterwards, asked for by the button, was switched off.
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const BackendEvent& e) {
    // The false comes from the SetLaunchAfterInstall that install() sends right behind Install. It
    // has to show on a card that is still Installing, before a launch would be due.
    return card_has(e, key, [](const InstanceCard& c) {
      return status_is(c, InstanceStatusKind::Installing) && c.launch_after_install == false;
    });
  }));
  auto labels = labels_of(events, key);
  // Only the presence of each stage is checked, not the order; labels_of() has already dropped
  // repeats.
  for (const char* stage :
       {"Downloading metadata", "Checking install files", "Downloading install files",
        "Checking Java", "Unpacking Java", "Extracting native libraries"}) {
    EXPECT_NE(std::find(labels.begin(), labels.end(), stage), labels.end()) << stage;
  }
  auto card = last_card(events, key);
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->installed);

  // The one optional set starts switched off, and expect_fabric_installed() counts on that when it
  // looks for the set's jars in the optional store instead of the game directory.
  ASSERT_TRUE(card->optional_sets);
  ASSERT_EQ(card->optional_sets->size(), 1u);
  EXPECT_FALSE((*card->optional_sets)[0].enabled);
  testing::expect_fabric_installed(data(), *world);
  // file_tree() gives an empty set for a missing directory too, so .tmp may be either empty or
  // gone.
  EXPECT_TRUE(testing::file_tree(data() / ".tmp").empty());

  // A second sync finds everything in place and asks the world for nothing.
  const size_t before = world->server().total_requests();
  install(kWorldFabric);
  std::vector<std::string> asked;
  auto requests = world->server().requests();
  for (size_t i = before; i < requests.size(); ++i) asked.push_back(requests[i].path);
  // Compared with an empty list instead of testing empty(), so that a failure prints the paths
  // that were fetched.
  EXPECT_EQ(asked, std::vector<std::string>{});
}

TEST_F(WorldEndToEndTest, LaterNoticesComeInTheSavedLanguageAndDeletingAllDataLeavesOnlyLogs) {
  start();
  add_world_backend();
  harness->send(backend_command::AddOfflineAccount{"Steve"});
  install(kWorldVanilla);
  ASSERT_FALSE(HasFailure());
  // Makes sure there is something to delete; otherwise the check at the end could pass without
  // DeleteAllData removing anything.
  EXPECT_TRUE(fs::exists(data() / "auth_data.json"));
  EXPECT_TRUE(fs::exists(data() / "libraries"));

  harness->send(backend_command::SaveSettings{"ru", false, false});
  // Waits until the new language is published before provoking a notice, so the notice cannot
  // still be due to the old setting.
  await([](const BackendEvent& e) {
    auto* s = std::get_if<backend_event::LauncherSettings>(&e);
    return s && s->language == "ru";
  });
  EXPECT_EQ(parse_launcher_settings(read_text(data() / "settings.json"))->language, "ru");
  // The only account is an offline one, so this install is refused and yields a notice at once,
  // with no download needed.
  harness->send(backend_command::Install{world->key(kWorldMicrosoft)});
  EXPECT_EQ(notice_texts(harness->settle()),
            std::vector<std::string>{
                "Выберите подходящий аккаунт или переопределение аккаунта перед запуском."});

  harness->send(backend_command::DeleteAllData{});
  auto events = harness->settle();
  EXPECT_EQ(harness->restarts(), 1);
  EXPECT_TRUE(notice_texts(events).empty());
  std::set<std::string> left;
  // The data directory itself has to survive, since directory_iterator throws on a path that does
  // not exist.
  for (const auto& entry : fs::directory_iterator(data())) {
    left.insert(entry.path().filename().string());
  }
  EXPECT_TRUE(left.empty() || left == std::set<std::string>{"logs"});
}

// A backend whose URL holds a password: a whole install under it, traced,
// and one that fails show that password in no log line and no notice.
TEST_F(WorldEndToEndTest, ABackendUrlPasswordReachesNoLogLineOfAnInstall) {
  constexpr std::string_view kPassword = "hunter2pass";
  // Created before start() so that the lines of the startup are captured too, at the most detailed
  // level.
  testing::LogCapture logs(LogLevel::Trace);
  start();
  std::string text = world->manifest_url();
  // Puts the user name and password right behind the "://", ahead of the host, where a URL carries
  // them.
  text.insert(text.find("://") + 3, fmt::format("user:{}@", kPassword));
  const Url url = *Url::parse(text);
  harness->send(backend_command::AddBackend{url});
  // add_world_backend() does not fit here: it adds and counts cards by the plain manifest URL,
  // while these cards carry the URL with the password.
  await([&](const BackendEvent& e) {
    auto* cards = std::get_if<backend_event::InstanceCards>(&e);
    return cards &&
           std::count_if(cards->cards->begin(), cards->cards->end(), [&](const InstanceCard& c) {
             return c.manifest_url && *c.manifest_url == url;
           }) == 3;
  });
  // Counterpart of install() for this backend: the key is built from the URL with the password,
  // and the expected end is a parameter because one of the two installs has to fail. Returns the
  // key for the log checks.
  auto install_under_password = [&](std::string_view id, InstanceStatusKind end) {
    const std::string key = remote_instance_handle(url.as_str(), id);
    harness->send(backend_command::Install{key, InstallMode::InstallThenLaunch, false});
    harness->send(backend_command::SetLaunchAfterInstall{key, false});
    auto card = last_card(await_install_end(key), key);
    EXPECT_TRUE(card && status_is(*card, end)) << id;
    return key;
  };
  install_under_password(kWorldFabric, InstanceStatusKind::Installed);
  testing::expect_fabric_installed(data(), *world);

  const auto& client = *world->metadata(kWorldVanilla).versions.front().downloads->client;
  // Set only after the Fabric install has ended, so it affects the vanilla one alone. The missing
  // client jar drives the backend through its failure messages, which might quote the key or the
  // URL.
  world->server().set_fault(client.url.path(), testing::ServerFault{.status = 404});
  const std::string failed = install_under_password(kWorldVanilla, InstanceStatusKind::Failed);
  settle_and_keep();

  // These two checks also prove that the capture works and that the keys were logged in redacted
  // form; without them, the search for the password would pass on an empty log.
  EXPECT_TRUE(logs.contains(
      fmt::format("Install task for instance {} failed: ", redact_url_passwords(failed))));
  EXPECT_TRUE(logs.contains(
      fmt::format("Instance install completed for {}",
                  redact_url_passwords(remote_instance_handle(url.as_str(), kWorldFabric)))));
  // Every level was taken, the detailed lines of the file check included.
  size_t detailed = 0;
  for (const auto& record : logs.records()) {
    // Adds 1 for a Debug or Trace record and 0 for another level.
    detailed += record.level == LogLevel::Debug || record.level == LogLevel::Trace;
    EXPECT_EQ(record.message.find(kPassword), std::string::npos) << record.message;
  }
  EXPECT_GT(detailed, 0u);
  // Covers both installs, because every wait in this test goes through await() or
  // settle_and_keep(), which append to seen.
  for (const auto& notice : notice_texts(seen)) {
    EXPECT_EQ(notice.find(kPassword), std::string::npos) << notice;
  }
}

TEST_F(WorldEndToEndTest, TheSelfUpdateCheckFindsTheRunningVersionUpToDate) {
  start();
  // Checking is only a step on the way and Skipped means no answer, so the wait goes on until the
  // check has a real result.
  auto events = await([](const BackendEvent& e) {
    auto* u = std::get_if<backend_event::UpdateState>(&e);
    return u && u->status.kind != UpdateStatus::Kind::Checking &&
           u->status.kind != UpdateStatus::Kind::Skipped;
  });
  // The event that satisfied await() is the last one it returns.
  auto& last = std::get<backend_event::UpdateState>(events.back());
  EXPECT_EQ(last.status.kind, UpdateStatus::Kind::UpToDate)
      << (last.status.message ? *last.status.message : "");
  // The version text is fetched exactly once and the launcher binary not at all, since an equal
  // version leaves nothing to download.
  EXPECT_EQ(world->server().request_count("/launcher/linux/version.txt"), 1u);
  EXPECT_EQ(world->server().request_count("/launcher/linux/launcher"), 0u);
  EXPECT_EQ(harness->update_restarts(), 0);
}

}  // namespace
}  // namespace korvel
