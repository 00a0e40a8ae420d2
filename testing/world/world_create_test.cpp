// Creating a local instance from the world's version lists and signing
// accounts in, through the real command loop: commands in, events and the
// data directory judged.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "auth/storage.hpp"
#include "auth/token_protection.hpp"
#include "instance/instance_metadata.hpp"
#include "instance/library_paths.hpp"
#include "testing/auth/elyby_server.hpp"
#include "testing/auth/telegram_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/world/world_fixture.hpp"
#include "utils/platform/secret_store.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;
using testing::card_has;
using testing::kInstallLimit;
using testing::labels_of;
using testing::read_text;
using testing::ServerRequest;
using testing::status_is;

// A secret store in memory, so saved tokens are written protected.
class MemorySecretStore : public platform::SecretStore {
 public:
  Result<std::optional<std::string>, platform::SecretStoreFailure> load(
      std::string_view name) override {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(std::string(name));
    if (it == secrets_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  bool save(std::string_view name, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    secrets_[std::string(name)] = std::string(secret);
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
};

// Holds a fake's answer until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    if (!opened_) {
      opened_ = true;
      promise_.set_value();
    }
  }
  // False when the time ran out first.
  bool wait(std::chrono::seconds limit = std::chrono::seconds(30)) const {
    return future_.wait_for(limit) == std::future_status::ready;
  }

 private:
  std::mutex mutex_;
  bool opened_ = false;
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
};

// Whether something listens on the loopback port.
bool accepts_connections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return connected;
}

template <class T>
const T* last_of(const std::vector<BackendEvent>& events) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (auto* e = std::get_if<T>(&*it)) return e;
  }
  return nullptr;
}

std::optional<InstanceCard> local_card(const BackendEvent& e) {
  auto* cards = std::get_if<backend_event::InstanceCards>(&e);
  if (!cards) return std::nullopt;
  for (const auto& c : *cards->cards) {
    if (c.key.starts_with("local:")) return c;
  }
  return std::nullopt;
}

class WorldCreateTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    testing::WorldTest::SetUp();
    // The game decodes its arguments by the locale it inherits; this one
    // is there on every machine (en_US.UTF-8 may not be).
    setenv("LC_ALL", "C.UTF-8", 1);
    protector = std::make_shared<TokenProtector>(std::make_shared<MemorySecretStore>());
  }

  void TearDown() override {
    for (auto& g : gates) g->open();
  }

  // A gate that opens at the latest when the test ends.
  std::shared_ptr<Gate> gate() { return gates.emplace_back(std::make_shared<Gate>()); }

  std::vector<AccountSummary> await_accounts(size_t n) {
    auto events = await([n](const BackendEvent& e) {
      auto* a = std::get_if<backend_event::Accounts>(&e);
      return a && a->accounts->size() >= n;
    });
    return last_accounts(events);
  }

  std::vector<std::shared_ptr<Gate>> gates;
};

TEST_F(WorldCreateTest, AFabricInstanceFromTheWorldsListsIsCreatedInstalledAndPlayed) {
  start();
  const std::string nickname = "Игрок";
  harness->send(backend_command::AddOfflineAccount{nickname});
  await_accounts(1);

  // The versions the create dialog offers: the vendor's, then Fabric's for
  // the latest release.
  harness->send(backend_command::LoadGameVersions{});
  auto listed = await([](const BackendEvent& e) { return is<backend_event::GameVersions>(e); });
  const auto& games = std::get<backend_event::GameVersions>(listed.back());
  ASSERT_FALSE(games.error) << *games.error;
  std::vector<std::string> ids;
  for (const auto& v : *games.versions) ids.push_back(v.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"1.7.10", "1.12.2", "1.16.5", "1.20.1", "1.21.4"}));
  const std::string game_version = games.latest_release;
  ASSERT_EQ(game_version, "1.21.4");

  harness->send(backend_command::LoadLoaderVersions{game_version, LoaderKind::Fabric});
  auto loaders = await([](const BackendEvent& e) { return is<backend_event::LoaderVersions>(e); });
  const auto& fabric = std::get<backend_event::LoaderVersions>(loaders.back());
  ASSERT_FALSE(fabric.error) << *fabric.error;
  EXPECT_EQ(fabric.game_version, game_version);
  EXPECT_EQ(fabric.loader, LoaderKind::Fabric);
  ASSERT_EQ(*fabric.versions, std::vector<std::string>{std::string(testing::kWorldFabricLoader)});
  const std::string loader_version = fabric.versions->front();

  // The loader's profile waits until the launch afterwards is switched off,
  // so the creation cannot end before.
  const std::string profile_path =
      "/v2/versions/loader/" + game_version + "/" + loader_version + "/profile/json";
  const std::string profile = world->file(profile_path);
  auto gate = this->gate();
  world->server().set_handler(profile_path, [gate, profile](const ServerRequest&) {
    CannedResponse res;
    if (!gate->wait()) res.status = 503;
    res.set_content(profile, "application/json");
    return res;
  });

  harness->send(backend_command::CreateLocalInstance{"  My Fabric  ", game_version,
                                                     LoaderKind::Fabric, loader_version});
  auto created = await([](const BackendEvent& e) { return local_card(e).has_value(); });
  const InstanceCard first = *local_card(created.back());
  const std::string key = first.key;
  ASSERT_TRUE(first.instance_id);
  const std::string id = *first.instance_id;
  EXPECT_EQ(id, "my-fabric");
  EXPECT_EQ(first.status.kind, InstanceStatusKind::Installing);
  harness->send(backend_command::SetLaunchAfterInstall{key, false});
  await([&](const BackendEvent& e) {
    return card_has(e, key, [](const InstanceCard& c) { return c.launch_after_install == false; });
  });
  gate->open();

  auto events = await_install_end(key);
  auto card = last_card(events, key);
  ASSERT_TRUE(card);
  ASSERT_EQ(card->status.kind, InstanceStatusKind::Installed)
      << (card->status.text ? *card->status.text : std::string());
  EXPECT_TRUE(card->installed);
  ASSERT_TRUE(card->game_version);
  EXPECT_EQ(*card->game_version, game_version);
  EXPECT_TRUE(notice_texts(seen).empty()) << notice_texts(seen).front();

  // The creation went through its stages in the task list.
  auto labels = labels_of(seen, key);
  for (const char* stage : {"Generating instance metadata", "Checking install files",
                            "Downloading install files", "Checking Java"}) {
    EXPECT_NE(std::find(labels.begin(), labels.end(), stage), labels.end()) << stage;
  }

  // On disk: the descriptor, the generated metadata with the loader over
  // the game, the client, every library as served and the vendor's runtime
  // the machine lacked.
  const fs::path inst = instance(id);
  EXPECT_NE(read_text(inst / "local_instance.json").find(key), std::string::npos);
  EXPECT_NE(read_text(inst / "local_instance.json").find("\"installed\""), std::string::npos);
  auto meta = parse_instance_metadata_json(read_text(inst / "meta.json"));
  ASSERT_TRUE(meta) << meta.error().display();
  EXPECT_EQ(meta->id, id);
  ASSERT_EQ(meta->versions.size(), 2u);
  EXPECT_EQ(meta->versions.front().id, game_version);
  const std::string loader_id = meta->versions.back().id;
  EXPECT_EQ(loader_id, "fabric-loader-" + loader_version + "-" + game_version);
  EXPECT_EQ(read_text(data() / "versions" / loader_id / (loader_id + ".jar")),
            world->file("/versions/" + game_version + "/client.jar"));
  for (const char* name : {"net.fabricmc:fabric-loader:0.15.11", "net.fabricmc:intermediary:1.21.4",
                           "korvel.fake:game:1.0", "korvel.fake:lib:1.0"}) {
    auto rel = library_relative_path(name);
    ASSERT_TRUE(rel) << name;
    EXPECT_EQ(read_text(data() / "libraries" / *rel), world->file("/fabric-maven/" + *rel)) << name;
  }
  EXPECT_TRUE(fs::exists(data() / "java" / "21" / "bin" / "java"));
  EXPECT_EQ(world->server().request_count(profile_path), 1u);

  // Played like any other instance, with the offline account.
  harness->send(backend_command::Launch{std::nullopt, key});
  auto ran = await(
      [&](const BackendEvent& e) {
        auto* exited = std::get_if<backend_event::InstanceExited>(&e);
        return exited && exited->instance_id == key;
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(std::any_of(ran.begin(), ran.end(), [&](const BackendEvent& e) {
    return card_has(
        e, key, [](const InstanceCard& c) { return status_is(c, InstanceStatusKind::Running); });
  }));
  auto* exited = last_of<backend_event::InstanceExited>(ran);
  ASSERT_TRUE(exited);
  EXPECT_EQ(exited->outcome.kind, InstanceExitOutcome::Kind::Success)
      << (exited->outcome.message ? *exited->outcome.message : std::string());
  const std::string output = read_text(data() / "logs" / "latest_minecraft_launch.log");
#ifdef KORVEL_FAKE_JAR_DIR
  EXPECT_NE(output.find("arg: --username\narg: " + nickname + "\n"), std::string::npos) << output;
  EXPECT_NE(output.find("lib: "), std::string::npos) << output;
  EXPECT_NE(output.find("user.dir: " + game(id).string()), std::string::npos) << output;
#endif
  settle_and_keep();
  auto after = last_card(seen, key);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status.kind, InstanceStatusKind::Installed);
}

// What an account added through the loop must leave: the row in the
// published list and the record in the account store, its token protected.
void expect_saved(const fs::path& data, TokenProtector* protector,
                  const std::vector<AccountSummary>& accounts, const std::string& username,
                  const std::string& token, AuthProviderConfig::Kind kind) {
  auto it = std::find_if(accounts.begin(), accounts.end(),
                         [&](const AccountSummary& a) { return a.username == username; });
  ASSERT_NE(it, accounts.end()) << username;
  EXPECT_EQ(it->provider.kind(), kind);
  const std::string stored = read_text(data / "auth_data.json");
  EXPECT_NE(stored.find("\"" + username + "\""), std::string::npos) << stored;
  EXPECT_EQ(stored.find(token), std::string::npos) << stored;
  auto opened = parse_auth_storage_data(stored, protector);
  ASSERT_TRUE(opened) << opened.error().display();
  auto saved =
      std::find_if(opened->accounts.begin(), opened->accounts.end(),
                   [&](const StorageAccountEntry& a) { return a.user_info.username == username; });
  ASSERT_NE(saved, opened->accounts.end()) << stored;
  EXPECT_EQ(saved->access_token, token);
}

TEST_F(WorldCreateTest, ElyByAndTelegramAccountsAreSignedInThroughTheLoopAndSaved) {
  // The bot confirms only once the test has seen its link.
  auto confirmed = gate();
  world->telegram().on_poll = [confirmed](int, CannedResponse& res) {
    if (!confirmed->wait()) {
      res.status = 503;
      return;
    }
    res.set_content(R"({"user":{"access_token":"tg-token"}})", "application/json");
  };
  testing::LogCapture log;
  start();

  harness->send(backend_command::AddAccount{AuthProviderConfig::ely_by("world", "world-secret")});
  auto accounts = await_accounts(1);
  ASSERT_EQ(accounts.size(), 1u);
  expect_saved(data(), protector.get(), accounts, "Alex", "ely-token",
               AuthProviderConfig::Kind::ElyBy);
  // The stand-in browser's code was exchanged at the world's Ely.by.
  auto exchanges = world->elyby().exchanged();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_NE(exchanges[0].find("code=world"), std::string::npos) << exchanges[0];

  harness->send(backend_command::AddAccount{world->telegram_provider()});
  auto prompted =
      await([](const BackendEvent& e) { return is<backend_event::AuthPromptReceived>(e); });
  const auto& prompt = std::get<backend_event::AuthPromptReceived>(prompted.back());
  EXPECT_TRUE(std::holds_alternative<AuthTargetAddAccount>(prompt.target));
  auto* link = std::get_if<AuthPromptLink>(&prompt.prompt);
  ASSERT_TRUE(link);
  EXPECT_NE(link->url.find("/korvel_bot?start=code1"), std::string::npos) << link->url;
  confirmed->open();

  accounts = await_accounts(2);
  ASSERT_EQ(accounts.size(), 2u);
  expect_saved(data(), protector.get(), accounts, "Steve", "tg-token",
               AuthProviderConfig::Kind::Telegram);
  expect_saved(data(), protector.get(), accounts, "Alex", "ely-token",
               AuthProviderConfig::Kind::ElyBy);
  settle_and_keep();
  // The prompt went away once the sign-in had ended; nothing went wrong.
  auto cleared = std::find_if(seen.begin(), seen.end(), [](const BackendEvent& e) {
    return is<backend_event::AuthPromptCleared>(e);
  });
  auto shown = std::find_if(seen.begin(), seen.end(), [](const BackendEvent& e) {
    return is<backend_event::AuthPromptReceived>(e);
  });
  EXPECT_TRUE(cleared != seen.end() && shown < cleared);
  EXPECT_TRUE(notice_texts(seen).empty());
  EXPECT_TRUE(log.contains("Added account"));
  for (const char* secret : {"ely-token", "tg-token", "world-secret"}) {
    EXPECT_FALSE(log.contains(secret)) << secret;
  }

  // A fresh backend on the same data directory loads both.
  harness.reset();
  start();
  accounts = await_accounts(2);
  EXPECT_EQ(accounts.size(), 2u);
  expect_saved(data(), protector.get(), accounts, "Steve", "tg-token",
               AuthProviderConfig::Kind::Telegram);
}

TEST_F(WorldCreateTest, ACancelledSignInAddsNoAccountAndLetsTheNextOneRun) {
  // The first login is never confirmed; a later one is at once.
  auto never = gate();
  testing::TelegramServer& bot = world->telegram();
  bot.on_poll = [never, &bot](int, CannedResponse& res) {
    if (bot.logins.load() == 1) {
      never->wait();
      res.status = 503;
      return;
    }
    res.set_content(R"({"user":{"access_token":"tg-token"}})", "application/json");
  };
  start();
  harness->settle();

  harness->send(backend_command::AddAccount{world->telegram_provider()});
  await([](const BackendEvent& e) { return is<backend_event::AuthPromptReceived>(e); });
  // Cancelled while its poll waits at the bot.
  for (int i = 0; i < 2000 && bot.polls.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(bot.polls.load(), 1);
  harness->send(backend_command::CancelAuth{});
  await([](const BackendEvent& e) { return is<backend_event::AuthPromptCleared>(e); });
  auto settled = harness->settle();
  EXPECT_TRUE(notice_texts(settled).empty()) << notice_texts(settled).front();
  EXPECT_TRUE(last_accounts(settled).empty());
  EXPECT_FALSE(fs::exists(data() / "auth_data.json") &&
               read_text(data() / "auth_data.json").find("Steve") != std::string::npos);
  // A second cancel finds nothing to cancel.
  harness->send(backend_command::CancelAuth{});
  auto again = harness->settle();
  EXPECT_TRUE(notice_texts(again).empty());
  EXPECT_TRUE(std::none_of(again.begin(), again.end(), [](const BackendEvent& e) {
    return is<backend_event::AuthPromptCleared>(e);
  }));

  // The cancelled sign-in no longer holds the way: the next one is taken.
  harness->send(backend_command::AddAccount{world->telegram_provider()});
  auto accounts = await_accounts(1);
  ASSERT_EQ(accounts.size(), 1u) << ::testing::PrintToString(bot.paths())
                                 << ::testing::PrintToString(notice_texts(seen));
  expect_saved(data(), protector.get(), accounts, "Steve", "tg-token",
               AuthProviderConfig::Kind::Telegram);
  EXPECT_EQ(bot.logins.load(), 2);
}

TEST_F(WorldCreateTest, ACreationLeftToLaunchAfterwardsStartsTheGameOnceInstalled) {
  start();
  harness->send(backend_command::AddOfflineAccount{"Steve"});
  await_accounts(1);
  // No loader version: the newest of Fabric's list. (A version the
  // built-in LWJGL tables rewrite would fetch their upstream jars.)
  harness->send(
      backend_command::CreateLocalInstance{"Quick", "1.21.4", LoaderKind::Fabric, std::nullopt});
  std::string key;
  std::optional<std::string> java;
  auto events = await(
      [&](const BackendEvent& e) {
        if (auto card = local_card(e); card && key.empty()) key = card->key;
        if (auto* j = std::get_if<backend_event::JavaResolved>(&e); j && j->instance_id == key) {
          java = j->java_path ? *j->java_path : std::string();
        }
        auto* exited = std::get_if<backend_event::InstanceExited>(&e);
        return exited && exited->instance_id == key;
      },
      kInstallLimit);
  ASSERT_FALSE(key.empty());
  auto* exited = last_of<backend_event::InstanceExited>(events);
  ASSERT_TRUE(exited);
  EXPECT_EQ(exited->outcome.kind, InstanceExitOutcome::Kind::Success)
      << (exited->outcome.message ? *exited->outcome.message : std::string());
  // Installed, then played, without a launch command.
  bool installed = false;
  bool running_after = false;
  for (const auto& e : events) {
    installed = installed || card_has(e, key, [](const InstanceCard& c) { return c.installed; });
    running_after = running_after || (installed && card_has(e, key, [](const InstanceCard& c) {
                                        return status_is(c, InstanceStatusKind::Running);
                                      }));
  }
  EXPECT_TRUE(running_after);
  // The runtime the creation settled on is the one the game ran on.
  ASSERT_TRUE(java);
  EXPECT_EQ(fs::path(*java), data() / "java" / "21" / "bin" / "java");
  const std::string output = read_text(data() / "logs" / "latest_minecraft_launch.log");
#ifdef KORVEL_FAKE_JAR_DIR
  EXPECT_NE(output.find("arg: --username\narg: Steve\n"), std::string::npos) << output;
  EXPECT_NE(output.find("arg: fabric-loader-0.15.11-1.21.4\n"), std::string::npos) << output;
#endif
}

// Cancelling a Forge creation while its installer runs ends the installer
// and takes the creation's directory away.
TEST_F(WorldCreateTest, ACancelledForgeCreationEndsItsInstaller) {
  testing::TestWorldOptions options;
  options.forge_installer_sleep_ms = 600000;
  world = std::make_unique<testing::TestWorld>(options);
  start();
  harness->send(backend_command::CreateLocalInstance{"Slow Forge", "1.20.1", LoaderKind::Forge,
                                                     std::string(testing::kWorldForge)});
  auto created = await([](const BackendEvent& e) { return local_card(e).has_value(); });
  const InstanceCard card = *local_card(created.back());
  ASSERT_TRUE(card.instance_id);
  const fs::path dir = instance(*card.instance_id);

  // The installer notes its process id once it runs, in its work directory
  // beside the instances.
  const fs::path pid_file =
      data() / ".forge" / ("1.20.1-" + std::string(testing::kWorldForge)) / "pid";
  std::string record;
  for (int i = 0; i < 3000 && record.empty(); ++i) {
    record = read_text(pid_file);
    if (record.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool running = !record.empty() && ::kill(std::stoi(record), 0) == 0;

  // Cancelled in any case: a job left running would hold the backend.
  harness->send(backend_command::CancelOperation{card.key});
  await([&](const BackendEvent& e) {
    auto* cards = std::get_if<backend_event::InstanceCards>(&e);
    return cards && std::none_of(cards->cards->begin(), cards->cards->end(),
                                 [&](const InstanceCard& c) { return c.key == card.key; });
  });
  ASSERT_TRUE(running) << "the installer never ran";
  const pid_t installer = std::stoi(record);
  auto gone = [](pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); };
  for (int i = 0; i < 500 && !(gone(installer) && !fs::exists(dir)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone(installer)) << "installer " << installer << " still runs";
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(WorldCreateTest, ACancelledElyBySignInClosesItsCallbackServer) {
  // No browser ever comes back to the launcher.
  open_url = [](const Url&) { return false; };
  start();
  harness->settle();
  harness->send(backend_command::AddAccount{AuthProviderConfig::ely_by("world", "world-secret")});
  auto prompted =
      await([](const BackendEvent& e) { return is<backend_event::AuthPromptReceived>(e); });
  auto* link = std::get_if<AuthPromptLink>(
      &std::get<backend_event::AuthPromptReceived>(prompted.back()).prompt);
  ASSERT_TRUE(link);
  const std::string marker = "redirect_uri=http://localhost:";
  auto at = link->url.find(marker);
  ASSERT_NE(at, std::string::npos) << link->url;
  const int port = std::stoi(link->url.substr(at + marker.size()));
  {
    // A page other than the callback is answered and leaves the sign-in
    // waiting (a bare connection closed unanswered would fail it).
    testing::ElyBrowser browser;
    browser.port = port;
    auto page = browser.get("/favicon.ico");
    ASSERT_NE(page.status, 0) << "no answer";
    EXPECT_EQ(page.status, 404);
  }

  harness->send(backend_command::CancelAuth{});
  await([](const BackendEvent& e) { return is<backend_event::AuthPromptCleared>(e); });
  auto settled = harness->settle();
  EXPECT_TRUE(notice_texts(settled).empty()) << notice_texts(settled).front();
  EXPECT_FALSE(accepts_connections(port));
  EXPECT_TRUE(world->elyby().exchanged().empty());
  EXPECT_TRUE(last_accounts(settled).empty());
}

}  // namespace
}  // namespace korvel
