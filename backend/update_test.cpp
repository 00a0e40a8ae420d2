#include "backend/update.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <asio/io_context.hpp>
#include <filesystem>
#include <functional>
#include <map>

#include "testing/backend/backend_test_support.hpp"
#include "testing/ed25519_key.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/platform/file.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::ClosedPort;
using testing::HttpTestServer;
using testing::read_text;
using testing::ServerFault;
using testing::TempDir;
using testing::write_text;
using Kind = UpdateStatus::Kind;

// These follow from the fixture's base "/launcher" and the defaults of SelfUpdateConfig, "linux"
// and "launcher". A change of those defaults has to be made here too.
constexpr std::string_view kVersionPath = "/launcher/linux/version.txt";
constexpr std::string_view kExePath = "/launcher/linux/launcher";
constexpr std::string_view kSigPath = "/launcher/linux/launcher.sig";

// The lookup owns its map, so it may outlive the caller's variables. A name that is missing gives
// nullopt while an empty value gives an empty string; the development and Flatpak cases depend on
// that difference.
platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Bytes this system would run: the test's own ELF header, then filler.
std::string host_executable(size_t size) {
  auto own = platform::open_file("/proc/self/exe");
  EXPECT_TRUE(own);
  // 64 bytes are the whole header of a 64-bit ELF file. The result is never shorter than that,
  // even when a smaller size is asked for.
  std::string bytes(64, '\0');
  // A failed read counts as 0 bytes, so it fails this check just as a short read does.
  EXPECT_EQ(platform::read_full(*own, bytes.data(), bytes.size()).value_or(0), bytes.size());
  while (bytes.size() < size) bytes += static_cast<char>('a' + bytes.size() % 26);
  return bytes;
}

// The states and the notices each keep their own order, but the order between a state and a notice
// is lost once they are sorted into the two lists.
struct Events {
  std::vector<UpdateStatus> statuses;
  std::vector<backend_event::Notice> notices;

  std::vector<Kind> kinds() const {
    std::vector<Kind> out;
    for (const auto& s : statuses) out.push_back(s.kind);
    return out;
  }
};

// Stops at the first poll that yields no value, whether the channel is empty or closed. It must
// therefore run after the job has ended, or later events are missed. Events of other types are
// dropped.
Events drain(EventReceiver& rx) {
  Events out;
  for (;;) {
    auto polled = rx.try_receive();
    if (polled.status != EventReceiver::Status::Value) break;
    if (auto* u = std::get_if<backend_event::UpdateState>(&*polled.value)) {
      out.statuses.push_back(u->status);
    } else if (auto* n = std::get_if<backend_event::Notice>(&*polled.value)) {
      out.notices.push_back(*n);
    }
  }
  return out;
}

// Each run gets copies of config and services, so a test may change either between two runs. The
// version stays at its default 0.1.0, which makes the published 0.2.0 newer.
class SelfUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config.base_url = server.url_of("/launcher");
    config.public_key = key.public_key();
    fs::create_directories(dir / "app");
    // This text marks the untouched executable: tests read it back to show that a failed update
    // replaced nothing.
    write_text(exe(), "old launcher");
    // The new file has to take over this mode, which the test of a complete update compares.
    fs::permissions(exe(), fs::perms(0755));
    // With an empty environment and no existing path, the run counts neither as a development run
    // nor as a Flatpak install, whatever the test process itself was started with.
    services.env = env_of({});
    services.path_exists = [](const fs::path&) { return false; };
    services.executable_path = [this]() -> Result<fs::path, IoError> { return exe(); };
    // Unlike the real service this one returns even on success, so the job goes on to its end and
    // its events can be read.
    services.restart = [this]() -> Result<void, IoError> {
      ++restarts;
      return restart_result;
    };
  }

  fs::path exe() const { return dir / "app" / "launcher"; }
  // What the executable's directory holds besides the executable.
  size_t beside_exe() const {
    // The count includes the executable, hence the 1 taken off. If the directory were empty, 0 - 1
    // would wrap to the largest size_t, and a comparison with 0 would still fail.
    return static_cast<size_t>(
               std::distance(fs::directory_iterator(dir / "app"), fs::directory_iterator())) -
           1;
  }

  // Publishes `bytes` as version 0.2.0, signed with the test's key.
  void publish(const std::string& bytes) {
    server.serve_file(std::string(kVersionPath), "0.2.0\n");
    server.serve_file(std::string(kExePath), bytes);
    // The signature covers the exact bytes served, so a test that wants a bad one has to overwrite
    // it after this call.
    server.serve_file(std::string(kSigPath), key.sign(bytes));
  }

  // Enters the job directly, past the decisions of start_self_update. The states therefore contain
  // neither Skipped nor the Checking that a full start reports first.
  Events run_job(std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>()) {
    auto [tx, rx] = make_channel<BackendEvent>();
    block_on(run_self_update_job(std::move(client), std::move(tx), config, services));
    return drain(rx);
  }

  Events start(std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>()) {
    auto [tx, rx] = make_channel<BackendEvent>();
    asio::io_context io;
    // This call only decides and spawns. The spawned job makes progress in io.run(), which returns
    // when no work is left, so the channel then holds every event.
    start_self_update(io.get_executor(), std::move(client), std::move(tx), config, services);
    io.run();
    return drain(rx);
  }

  HttpTestServer server;
  testing::Ed25519TestKey key;
  TempDir dir{"korvel-update"};
  SelfUpdateConfig config;
  SelfUpdateServices services;
  int restarts = 0;
  // What the replaced restart returns: success unless a test stores an error here first.
  Result<void, IoError> restart_result{};
};

// ---- The check ----

TEST_F(SelfUpdateTest, VersionDocumentDecidesWhetherANewerVersionIsPublished) {
  // The built-in version is 0.1.0. "0.1.0+2" wins only by its build metadata. The rows from
  // "V0.2.0" on are newer because they do not parse: a capital V is not trimmed, "vv0.1.0" loses
  // just one v, "0.2" has no patch number, and "01.2.3" has a leading zero.
  const std::pair<std::string, bool> cases[] = {
      {"0.1.0", false},     {"v0.1.0", false},     {" 0.1.0\n", false},
      {"0.0.9", false},     {"0.1.0-rc.1", false}, {"\u00a0v0.1.0\u2028", false},
      {"0.1.1", true},      {"v0.2.0", true},      {"1.0.0", true},
      {"0.2.0-beta", true}, {"0.1.0+2", true},     {"V0.2.0", true},
      {"vv0.1.0", true},    {"0.2", true},         {"latest", true},
      {"", true},           {" \t\r\n", true},     {"01.2.3", true},
  };
  for (const auto& [body, newer] : cases) {
    server.serve_file(std::string(kVersionPath), body);
    auto got = block_on(check_for_update(HttpClient(), config));
    ASSERT_TRUE(got) << body;
    // The quotes make a body of nothing but white space visible in a failure message.
    EXPECT_EQ(got->newer(), newer) << '"' << body << '"';
    if (newer) {
      EXPECT_EQ(got->executable_url, server.url_of(kExePath));
    }
  }
  // One request for each row shows that no answer was reused and none was fetched twice.
  EXPECT_EQ(server.request_count(kVersionPath), std::size(cases));
}

TEST(SelfUpdateConfigTest, AddressesLieBelowThePlatformDirectory) {
  struct Case {
    const char* base;
    const char* platform_dir;
    const char* asset;
    const char* dir;  // version.txt, the asset and its ".sig" lie below it
  };
  const Case cases[] = {
      {"https://l.example/launcher", "linux", "launcher", "https://l.example/launcher/linux/"},
      // A trailing "/" of the base gives no empty segment.
      {"https://l.example/launcher/", "windows", "launcher.exe",
       "https://l.example/launcher/windows/"},
      {"http://127.0.0.1:8080/a/launcher", "linux", "launcher",
       "http://127.0.0.1:8080/a/launcher/linux/"},
  };
  for (const auto& c : cases) {
    SelfUpdateConfig config;
    config.base_url = *Url::parse(c.base);
    config.platform_dir = c.platform_dir;
    config.asset = c.asset;
    const std::string dir = c.dir;
    EXPECT_EQ(config.version_url().as_str(), dir + "version.txt") << c.base;
    EXPECT_EQ(config.executable_url().as_str(), dir + c.asset) << c.base;
    EXPECT_EQ(config.signature_url().as_str(), dir + c.asset + ".sig") << c.base;
  }
  // An asset name is one segment, whatever it holds.
  SelfUpdateConfig odd;
  odd.base_url = *Url::parse("https://l.example/launcher");
  // Unescaped, the "?" would begin a query and ".sig" would end up in it instead of in the path,
  // so the signature request would ask for a different file.
  odd.asset = "new launcher?.exe";
  EXPECT_EQ(odd.signature_url().as_str(),
            "https://l.example/launcher/linux/new%20launcher%3F.exe.sig");
  // Without a base nothing is requested: the client refuses the placeholder.
  SelfUpdateConfig none;
  // A key alone is not enough, since configured() needs the server as well.
  none.public_key = "k";
  EXPECT_FALSE(none.configured());
  auto answer = block_on(check_for_update(HttpClient(), none));
  ASSERT_FALSE(answer);
  // The Builder kind tells that the request could not be formed, as opposed to one that was sent
  // and failed.
  EXPECT_EQ(answer.error().kind(), HttpError::Kind::Builder);
}

TEST(SemanticVersionTest, PrecedenceWithBuildMetadataLast) {
  // Each row holds the published version, the running one and whether the first is newer.
  // "1.0.0+10" against "1.0.0+9" shows that numeric build metadata is compared by value, as text
  // would put "10" before "9". A word such as "beta" ranks above a number in the same place.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"1.0.0-alpha.1", "1.0.0-alpha", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},
      {"1.0.0-beta.11", "1.0.0-beta.2", true},
      {"1.0.0-rc.1", "1.0.0-beta.11", true},
      {"1.0.0", "1.0.0-rc.1", true},
      {"1.0.0-rc.1", "1.0.0", false},
      {"1.0.0+b", "1.0.0+a", true},
      {"1.0.0+10", "1.0.0+9", true},
      {"1.0.0+a", "1.0.0", true},
      {"1.0.0", "1.0.0+a", false},
      {"1.0.0-01", "0.9.0", true},  // leading zero: does not parse, differs from "v0.9.0"
      {"v0.9.0", "0.9.0", false},
      {"18446744073709551616.0.0", "1.0.0", true},
  };
  for (const auto& [published, own, newer] : cases) {
    EXPECT_EQ(is_newer_version(published, own), newer) << published << " vs " << own;
  }
}

// Numbers are ordered by value however many digits they have: a part
// beyond 64 bits still parses and takes its place in the order.
TEST(SemanticVersionTest, NumbersBeyondSixtyFourBitsCompareByValue) {
  // If a long number failed to parse, the first row would count as newer and a pre-release of the
  // running version would be offered as an update. The pair ending in 615 and 616 catches a number
  // capped at 64 bits, which would make the two equal. 99999999999999999999 has 20 digits and
  // 100000000000000000000 has 21, so comparing them as text would give the wrong order.
  const std::tuple<const char*, const char*, bool> cases[] = {
      // A pre-release of the running version is older, however long its number.
      {"0.1.0-18446744073709551616", "0.1.0", false},
      {"0.1.0-rc.99999999999999999999999999", "0.1.0", false},
      {"0.1.0-rc.18446744073709551616", "0.1.0-rc.18446744073709551615", true},
      {"0.1.0-rc.18446744073709551615", "0.1.0-rc.18446744073709551616", false},
      {"0.1.0-rc.99999999999999999999", "0.1.0-rc.100000000000000000000", false},
      {"0.1.0-rc.100000000000000000000", "0.1.0-rc.99999999999999999999", true},
      {"0.1.0-rc.123456789012345678901", "0.1.0-rc.123456789012345678901", false},
      // Still numeric: below any alphanumeric identifier.
      {"0.1.0-18446744073709551616", "0.1.0-alpha", false},
      // Major, minor and patch alike.
      {"0.0.18446744073709551616", "0.1.0", false},
      {"0.18446744073709551616.0", "0.1.0", true},
      {"18446744073709551616.0.0", "18446744073709551617.0.0", false},
      // A leading zero still does not parse, and so counts as newer.
      {"0.1.0-018446744073709551616", "0.1.0", true},
      {"0.01.0", "0.1.0", true},
  };
  for (const auto& [published, own, newer] : cases) {
    EXPECT_EQ(is_newer_version(published, own), newer) << published << " vs " << own;
  }
}

TEST_F(SelfUpdateTest, VersionDocumentIsReadUpToFourKiB) {
  std::string padded = "0.2.0";
  // Exactly 4096 bytes still fit, and the trimming removes the 4091 spaces, which leaves "0.2.0".
  padded.resize(4096, ' ');
  server.serve_file(std::string(kVersionPath), padded);
  auto fits = block_on(check_for_update(HttpClient(), config));
  ASSERT_TRUE(fits) << fits.error().display();
  EXPECT_TRUE(fits->newer());

  server.serve_file(std::string(kVersionPath), "0.2.0\n");
  // The 16u << 20 = 16777216 bytes lie far above the limit of 4096, so the read has to stop at the
  // limit instead of waiting for the end.
  server.set_fault(std::string(kVersionPath), ServerFault{.endless_bytes = 16u << 20});
  auto endless = block_on(check_for_update(HttpClient(), config));
  ASSERT_FALSE(endless);
  // A Body error is not a network failure to is_network_failure, so an oversized document would be
  // reported as a fault of the server.
  EXPECT_EQ(endless.error().kind(), HttpError::Kind::Body);
  EXPECT_EQ(endless.error().message(), "response body is larger than 4096 bytes");
}

TEST_F(SelfUpdateTest, ErrorStatusOfTheVersionDocumentIsAFailure) {
  for (int status : {404, 500}) {
    // The document itself names a newer version, so a check that overlooked the status would
    // succeed and be noticed.
    server.serve_file(std::string(kVersionPath), "0.2.0");
    server.set_fault(std::string(kVersionPath), ServerFault{.status = status});
    auto got = block_on(check_for_update(HttpClient(), config));
    ASSERT_FALSE(got) << status;
    EXPECT_TRUE(got.error().is_status());
    EXPECT_EQ(got.error().status(), status);
  }
}

// ---- Install kind and the start ----

TEST_F(SelfUpdateTest, InstallKindFromEnvironmentFileAndExecutablePath) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool flatpak_info;
    std::optional<fs::path> exe;
    std::optional<PackagedInstall> kind;
  };
  // The second and third rows satisfy both rules and show that Flatpak is decided before Nix.
  // "/nix/storefront" shares only its text with "/nix/store", not a whole path component, and the
  // relative path has no root.
  const Case cases[] = {
      {"empty FLATPAK_ID", {{"FLATPAK_ID", ""}}, false, "/usr/bin/x", PackagedInstall::Flatpak},
      {"FLATPAK_ID", {{"FLATPAK_ID", "org.x"}}, false, "/nix/store/a/x", PackagedInstall::Flatpak},
      {"flatpak-info", {}, true, "/nix/store/a/x", PackagedInstall::Flatpak},
      {"nix store", {}, false, "/nix/store/abc-launcher/bin/launcher", PackagedInstall::Nix},
      {"store prefix only", {}, false, "/nix/storefront/bin/launcher", std::nullopt},
      {"nix elsewhere", {}, false, "/nix/var/store/launcher", std::nullopt},
      {"relative", {}, false, "nix/store/a/launcher", std::nullopt},
      {"plain", {}, false, "/opt/korvel/launcher", std::nullopt},
      {"no path", {}, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    services.env = env_of(c.env);
    services.path_exists = [&c](const fs::path& p) {
      return c.flatpak_info && p == "/.flatpak-info";
    };
    services.executable_path = [&c]() -> Result<fs::path, IoError> {
      // An unknown executable path is no error for the detection; the install simply counts as not
      // packaged.
      if (!c.exe) return Err(IoError::from_errno(ENOENT));
      return *c.exe;
    };
    EXPECT_EQ(detect_packaged_install(services), c.kind) << c.name;
  }
}

TEST_F(SelfUpdateTest, DevelopmentRunAndUnconfiguredBuildSkipWithoutARequest) {
  // A complete newer version is on offer, so a start that failed to skip would show up in the
  // request count at the end.
  publish(host_executable(1000));
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool key;
    const char* line;
  };
  const Case cases[] = {
      {"dev run, empty value", {{kDevRunEnv, ""}}, true, "Development run"},
      {"no signing key", {}, false, "no update server or signing key"},
  };
  for (const auto& c : cases) {
    testing::LogCapture logs;
    services.env = env_of(c.env);
    config.public_key = c.key ? key.public_key() : "";
    auto events = start();
    EXPECT_EQ(events.kinds(), std::vector<Kind>{Kind::Skipped}) << c.name;
    EXPECT_TRUE(logs.contains(c.line)) << c.name;
    // Exactly one line under the update target: the reason for the skip and nothing of a check.
    EXPECT_EQ(logs.messages(kUpdateLogTarget).size(), 1u) << c.name;
  }
  // The key is back and the environment is still the empty one of the last row, so the missing
  // server is the only reason left to skip.
  config.public_key = key.public_key();
  config.base_url.reset();
  EXPECT_EQ(start().kinds(), std::vector<Kind>{Kind::Skipped});
  // Covers all three starts above.
  EXPECT_EQ(server.total_requests(), 0u);
}

TEST_F(SelfUpdateTest, DevelopmentValueThatIsNotUnicodeCountsAsAbsent) {
  // The published version equals the running one, so the job ends after the check and needs no
  // executable on the server.
  server.serve_file(std::string(kVersionPath), "0.1.0");
  services.env = env_of({{kDevRunEnv, "\xff\xfe"}});
  EXPECT_EQ(start().kinds(), (std::vector<Kind>{Kind::Checking, Kind::UpToDate}));
  EXPECT_EQ(server.request_count(kVersionPath), 1u);
}

TEST_F(SelfUpdateTest, PackagedInstallGetsOneNoticeInTheCurrentLanguage) {
  struct Case {
    PackagedInstall kind;
    UiLanguage language;
    const char* body;
    std::vector<std::string> notices;
  };
  // The last row publishes the running version and expects no notice at all, while the Skipped
  // state is sent all the same.
  const Case cases[] = {
      {PackagedInstall::Flatpak,
       UiLanguage::English,
       "0.2.0",
       {"A new launcher version is available. Update it with \"flatpak update\"."}},
      {PackagedInstall::Flatpak,
       UiLanguage::Russian,
       "0.2.0",
       {"Доступна новая версия лаунчера. Обновите её командой \"flatpak update\"."}},
      {PackagedInstall::Nix,
       UiLanguage::English,
       "v0.3.0",
       {"A new launcher version is available. Update it through Nix."}},
      {PackagedInstall::Nix,
       UiLanguage::Russian,
       "0.2.0",
       {"Доступна новая версия лаунчера. Обновите её через Nix."}},
      {PackagedInstall::Nix, UiLanguage::English, "0.1.0", {}},
  };
  for (const auto& c : cases) {
    // Set before the start, because the notice is worded in the language that is current when the
    // job runs.
    set_ui_language(c.language);
    server.serve_file(std::string(kVersionPath), c.body);
    if (c.kind == PackagedInstall::Flatpak) {
      services.env = env_of({{"FLATPAK_ID", "com.example"}});
    } else {
      services.env = env_of({});
      // Nix is recognised by the path alone, so the environment has to be empty here: a FLATPAK_ID
      // left from an earlier row would win.
      services.executable_path = []() -> Result<fs::path, IoError> {
        return fs::path("/nix/store/abc/bin/launcher");
      };
    }
    testing::LogCapture logs;
    auto events = start();
    // Skipped comes first: the update page goes before the check runs.
    EXPECT_EQ(events.kinds(), std::vector<Kind>{Kind::Skipped}) << c.body;
    std::vector<std::string> texts;
    for (const auto& n : events.notices) {
      texts.push_back(*n.message);
      EXPECT_EQ(n.severity, NotificationSeverity::Warning);
    }
    EXPECT_EQ(texts, c.notices) << c.body;
    EXPECT_TRUE(
        logs.contains(fmt::format("Installed via {}, only checking for update notifications",
                                  packaged_install_name(c.kind))));
  }
  // The language is not part of the fixture and would otherwise stay as the last row left it for
  // the tests that follow.
  set_ui_language(UiLanguage::English);
}

TEST_F(SelfUpdateTest, PackagedInstallWhoseCheckFailsOnlyWarns) {
  services.env = env_of({{"FLATPAK_ID", "com.example"}});
  server.set_fault(std::string(kVersionPath), ServerFault{.status = 500});
  testing::LogCapture logs;
  auto events = start();
  EXPECT_EQ(events.kinds(), std::vector<Kind>{Kind::Skipped});
  EXPECT_TRUE(events.notices.empty());
  auto records = logs.records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().level, LogLevel::Warn);
  // Only the start of the line is fixed; what comes after the status is left open.
  EXPECT_TRUE(records.back().message.starts_with("Failed to check for updates: HTTP status 500"));
}

// ---- The job ----

TEST_F(SelfUpdateTest, UpToDateEndsTheJob) {
  server.serve_file(std::string(kVersionPath), "v0.1.0\n");
  EXPECT_EQ(run_job().kinds(), std::vector<Kind>{Kind::UpToDate});
  // The job must stop at the check without asking for the executable.
  EXPECT_EQ(server.request_count(kExePath), 0u);
}

TEST_F(SelfUpdateTest, FailuresOfCheckAndDownloadTellNetworkFromServer) {
  struct Case {
    const char* name;
    std::string path;  // where the fault is
    std::optional<int> status;
    bool network;
    const char* line;
  };
  // Only 523 counts as a network failure among these statuses, at the check and at the download
  // alike. A signature that cannot be fetched is logged as a failed download, not as a failed
  // verification.
  const Case cases[] = {
      {"check 523", std::string(kVersionPath), 523, true, "Failed to check for updates: "},
      {"check 404", std::string(kVersionPath), 404, false, "Failed to check for updates: "},
      {"check 500", std::string(kVersionPath), 500, false, "Failed to check for updates: "},
      {"download 523", std::string(kExePath), 523, true, "Failed to download update: "},
      {"download 404", std::string(kExePath), 404, false, "Failed to download update: "},
      {"signature 500", std::string(kSigPath), 500, false, "Failed to download update: "},
  };
  for (const auto& c : cases) {
    publish(host_executable(5000));
    // The fault of the previous row has to go before the new one is set, or a check that still
    // fails would hide the download under test.
    server.clear_faults();
    server.set_fault(c.path, ServerFault{.status = c.status});
    testing::LogCapture logs;
    auto events = run_job();
    ASSERT_FALSE(events.statuses.empty()) << c.name;
    const auto& last = events.statuses.back();
    ASSERT_EQ(last.kind, Kind::Failed) << c.name;
    EXPECT_EQ(last.network, c.network) << c.name;
    // The error's own text, without its causes.
    EXPECT_EQ(*last.message, status_error(*c.status, server.url(c.path))->display()) << c.name;
    EXPECT_TRUE(logs.contains(c.line)) << c.name;
    EXPECT_EQ(read_text(exe()), "old launcher") << c.name;
  }
  // Counted over all rows, so a restart after any of the failures would show.
  EXPECT_EQ(restarts, 0);
}

TEST_F(SelfUpdateTest, RefusedConnectionIsANetworkFailure) {
  ClosedPort closed;
  auto refused_base = fmt::format("http://127.0.0.1:{}", closed.port());
  // The check itself, and a download redirected to the closed port.
  config.base_url = *Url::parse(refused_base + "/launcher");
  auto events = run_job();
  // Failed is the only state, as no chunk ever arrived to report a Downloading.
  ASSERT_EQ(events.kinds(), std::vector<Kind>{Kind::Failed});
  EXPECT_TRUE(events.statuses[0].network);

  config.base_url = server.url_of("/launcher");
  publish(host_executable(5000));
  // The version document still comes from the working server, so the check succeeds and only the
  // download meets the closed port.
  server.set_redirect(std::string(kExePath), refused_base + "/launcher");
  events = run_job();
  ASSERT_EQ(events.kinds(), std::vector<Kind>{Kind::Failed});
  EXPECT_TRUE(events.statuses[0].network);
  EXPECT_EQ(read_text(exe()), "old launcher");
}

TEST_F(SelfUpdateTest, SilentHostEndsInFailed) {
  server.serve_file(std::string(kVersionPath), "0.2.0");
  server.set_fault(std::string(kVersionPath),
                   ServerFault{.stall_before_head = std::chrono::milliseconds(3000)});
  HttpClientOptions options;
  // The server stays silent for 3000 ms and the client gives up after 300 ms, so the timeout, not
  // a late answer, ends the job.
  options.stall_timeout = std::chrono::milliseconds(300);
  auto events = run_job(std::make_shared<HttpClient>(options));
  ASSERT_EQ(events.kinds(), std::vector<Kind>{Kind::Failed});
  EXPECT_TRUE(events.statuses[0].network);
}

TEST_F(SelfUpdateTest, AnnouncedLengthIsTheTotalAndApplyingFollowsTheLastChunk) {
  auto bytes = host_executable(3 << 20);
  publish(bytes);
  auto events = run_job();
  auto kinds = events.kinds();
  // At least one Downloading and the Applying. How many chunks the 3 << 20 = 3145728 bytes arrive
  // in is not fixed.
  ASSERT_GE(kinds.size(), 2u);
  ASSERT_EQ(kinds.back(), Kind::Applying);
  uint64_t last = 0;
  for (size_t i = 0; i + 1 < events.statuses.size(); ++i) {
    const auto& s = events.statuses[i];
    ASSERT_EQ(s.kind, Kind::Downloading);
    EXPECT_EQ(s.total, bytes.size());
    // Strictly growing from 0, so neither a first state with nothing received nor a repeated count
    // is allowed.
    EXPECT_GT(s.downloaded, last);
    last = s.downloaded;
  }
  EXPECT_EQ(last, bytes.size());
  // Replaced in place with the old mode, nothing left beside it, restarted.
  EXPECT_EQ(read_text(exe()), bytes);
  EXPECT_EQ(fs::status(exe()).permissions(), fs::perms(0755));
  EXPECT_EQ(beside_exe(), 0u);
  EXPECT_EQ(restarts, 1);
}

std::string gzip(std::string_view bytes) {
  z_stream z{};
  // Window bits of 31 are 15 for the largest window plus 16, which makes zlib write a gzip header
  // and trailer instead of its own.
  EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The buffer has room for the worst case, because the single deflate call below has to finish in
  // one go.
  std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
  // zlib declares its input pointer without const but does not write through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Z_STREAM_END means that the whole output fitted; anything else would leave a cut body.
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A body whose length is not known before its end: sent in chunks, or
// compressed (the length on the wire is not the decoded one).
TEST_F(SelfUpdateTest, BodyWithoutLengthCountsUpWithTotalZero) {
  auto bytes = host_executable(1 << 20);
  testing::CannedResponse compressed;
  compressed.body = gzip(bytes);
  compressed.headers = {{"Content-Encoding", "gzip"}};
  // The filler repeats every 26 letters and shrinks well. With the two lengths different, a job
  // that took the length on the wire as the total would be caught.
  ASSERT_LT(compressed.body.size(), bytes.size());
  struct Case {
    const char* name;
    std::function<void()> serve;
  };
  const Case cases[] = {
      {"chunked", [&] { server.set_fault(std::string(kExePath), ServerFault{.chunked = true}); }},
      {"compressed", [&] { server.set_response(std::string(kExePath), compressed); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous row replaced the executable, so without this the new row could pass on the old
    // result.
    write_text(exe(), "old launcher");
    publish(bytes);
    // Comes after publish, since the compressed response has to take the place of the plain file
    // on the same path.
    c.serve();
    auto events = run_job();
    ASSERT_EQ(events.kinds().back(), Kind::Applying);
    ASSERT_GE(events.statuses.size(), 2u);
    for (size_t i = 0; i + 1 < events.statuses.size(); ++i) {
      EXPECT_EQ(events.statuses[i].total, 0u);
    }
    // The last state is Applying, so the one before it is the final Downloading. It counts decoded
    // bytes, for the compressed body as well.
    EXPECT_EQ(events.statuses[events.statuses.size() - 2].downloaded, bytes.size());
    EXPECT_EQ(read_text(exe()), bytes);
    // Otherwise the chunked fault would still apply to the compressed row.
    server.clear_faults();
  }
}

TEST_F(SelfUpdateTest, RefusedBodiesLeaveTheExecutable) {
  auto good = host_executable(20000);
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> signature;  // the body's own when none
    bool chunked;
    const char* message;
  };
  // Where no signature is given, publish signs the body properly, so the body itself is the only
  // reason to refuse it. An announced length can be refused up front, while the chunked body has
  // to be counted as it arrives; both give the same message. An Ed25519 signature has 64 bytes, so
  // 63 are malformed, whereas the last two rows have the right length and fail the verification.
  const Case cases[] = {
      {"empty", "", std::nullopt, false, "downloaded update is empty"},
      {"script", "#!/bin/sh\necho hi\n", std::nullopt, false,
       "downloaded update is not an executable for this system"},
      {"other machine",
       [&] {
         auto b = good;
         // Bytes 18 and 19 of an ELF header name the machine, low byte first. The rest of the
         // header stays that of this system, so nothing but the machine is wrong.
         b[18] = 0x28;  // EM_ARM
         b[19] = 0;
         return b;
       }(),
       std::nullopt, false, "downloaded update is not an executable for this system"},
      {"announced too large", host_executable(40000), std::nullopt, false,
       "downloaded update is larger than 30000 bytes"},
      {"chunked too large", host_executable(40000), std::nullopt, true,
       "downloaded update is larger than 30000 bytes"},
      {"short signature", good, std::string(63, 's'), false, "update signature is malformed"},
      {"other bytes signed", good, key.sign(good + "x"), false, "update signature does not verify"},
      {"other key", good, testing::Ed25519TestKey().sign(good), false,
       "update signature does not verify"},
  };
  // Lies between the 20000 bytes of the good body and the 40000 of the oversized ones.
  config.max_size = 30000;
  for (const auto& c : cases) {
    publish(c.body);
    // Overwrites the valid signature that publish has just served, so the order of the two
    // matters.
    if (c.signature) server.serve_file(std::string(kSigPath), *c.signature);
    server.clear_faults();
    if (c.chunked) server.set_fault(std::string(kExePath), ServerFault{.chunked = true});
    testing::LogCapture logs;
    auto events = run_job();
    ASSERT_FALSE(events.statuses.empty()) << c.name;
    const auto& last = events.statuses.back();
    EXPECT_EQ(last.kind, Kind::Failed) << c.name;
    EXPECT_FALSE(last.network) << c.name;
    EXPECT_EQ(*last.message, c.message) << c.name;
    EXPECT_TRUE(logs.contains(fmt::format("Failed to verify update: {}", c.message))) << c.name;
    // Applying would mean that the replacement had begun, which must not happen before the body
    // and its signature are accepted.
    for (const auto& s : events.statuses) EXPECT_NE(s.kind, Kind::Applying) << c.name;
    EXPECT_EQ(read_text(exe()), "old launcher") << c.name;
    // Nothing of the refused download may stay in the directory either.
    EXPECT_EQ(beside_exe(), 0u) << c.name;
  }
  EXPECT_EQ(restarts, 0);
}

TEST_F(SelfUpdateTest, UnwritablePlacesGiveReadOnlyFilesystem) {
  auto bytes = host_executable(5000);
  publish(bytes);
  // Not even root may create a file in sysfs.
  services.executable_path = []() -> Result<fs::path, IoError> {
    return fs::path("/sys/kernel/uevent_seqnum");
  };
  testing::LogCapture logs;
  auto events = run_job();
  // The download and its signature are good, so the job gets as far as the replacement. A cause
  // that is_read_only_failure accepts gives this state instead of Failed.
  EXPECT_EQ(events.kinds().back(), Kind::ReadOnlyFilesystem);
  EXPECT_TRUE(logs.contains("Failed to apply update: failed to replace /sys/kernel/uevent_seqnum"));
  EXPECT_EQ(restarts, 0);
}

TEST_F(SelfUpdateTest, FailedRestartLeavesTheNewExecutable) {
  auto bytes = host_executable(5000);
  publish(bytes);
  // The replacement comes before the restart, so this error arrives when the new file is already
  // in place.
  restart_result = Err(IoError::from_errno(ENOEXEC));
  auto events = run_job();
  ASSERT_EQ(events.kinds().back(), Kind::Failed);
  EXPECT_FALSE(events.statuses.back().network);
  EXPECT_TRUE(events.statuses.back().message->starts_with("failed to restart the launcher: "));
  // The old executable is not brought back: the update is complete on disk and the next start by
  // hand runs it.
  EXPECT_EQ(read_text(exe()), bytes);
  EXPECT_EQ(restarts, 1);
}

// ---- Classification ----

TEST(SelfUpdateRulesTest, NetworkFailures) {
  using K = HttpError::Kind;
  // The class is looked for along the whole chain, so an added context does not hide a refused
  // connection. A bare ECONNREFUSED is no HttpError and does not count, and a body cut short is
  // not a connection that could not be made.
  const std::pair<GeneralError, bool> cases[] = {
      {general_error_from(HttpError(K::Connect, "refused")), true},
      {general_error_from(HttpError(K::Timeout, "timed out")), true},
      {general_error_from(HttpError(K::Status, "", "u", 523)), true},
      {with_context(HttpError(K::Connect, "refused"), "while checking"), true},
      {general_error_from(HttpError(K::Status, "", "u", 500)), false},
      {general_error_from(HttpError(K::Body, "cut")), false},
      {general_error_from(IoError::from_errno(ECONNREFUSED)), false},
  };
  for (const auto& [error, network] : cases) {
    EXPECT_EQ(is_network_failure(error), network) << error.debug(false);
  }
}

TEST(SelfUpdateRulesTest, ReadOnlyFailures) {
  const std::pair<int, bool> cases[] = {{EACCES, true}, {EPERM, true},   {EROFS, true},
                                        {18, true},     {ENOENT, false}, {ENOSPC, false}};
  for (const auto& [code, read_only] : cases) {
    auto io = IoError::from_errno(code);
    // The same code is checked at three depths: alone, inside the replacement error, and under one
    // more context. Only a search through all causes finds it in the last two.
    EXPECT_EQ(is_read_only_failure(io), read_only) << code;
    UpdateApplyError wrapped(UpdateApplyError::Replace{"/x", io});
    EXPECT_EQ(is_read_only_failure(wrapped), read_only) << code;
    EXPECT_EQ(is_read_only_failure(with_context(wrapped, "outer")), read_only) << code;
  }
}

}  // namespace
}  // namespace korvel
