#include "backend/backend_task.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <algorithm>

#include "backend/launcher_settings.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/eventually.hpp"
#include "testing/log_capture.hpp"
#include "utils/platform/dir_lock.hpp"
#include "utils/platform/platform.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using testing::BackendHarness;
using testing::is;
using testing::notice_texts;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

class BackendTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "en_US.UTF-8", 1);
    set_ui_language(UiLanguage::English);
  }
  fs::path data() const { return dir_.path() / "data"; }
  TempDir dir_;
};

bool is_quit(const BackendEvent& e) { return is<backend_event::Quit>(e); }

TEST(DataFormatTest, ParsesTrimmedUnsignedDecimal) {
  struct Case {
    std::string_view text;
    std::optional<uint32_t> value;
  };
  const Case cases[] = {{"0", 0},
                        {" 0 ", 0},
                        {"+0", 0},
                        {"1", 1},
                        {"1\r\n", 1},
                        {"+1", 1},
                        {"2", 2},
                        {"4294967295", 4294967295u},
                        {"4294967296", {}},
                        {"-1", {}},
                        {"1.0", {}},
                        {"abc", {}},
                        {"", {}},
                        {"   ", {}},
                        {"+", {}},
                        {"\xC2\xA0"
                         "1",
                         1}};
  for (const auto& c : cases) EXPECT_EQ(parse_data_format(c.text), c.value) << c.text;
}

TEST_F(BackendTaskTest, MissingOrZeroMarkerIsWrittenAndStartGoesOn) {
  for (std::string_view initial : {"", "0", " 0 ", "+0"}) {
    TempDir dir;
    auto d = dir.path() / "data";
    if (!initial.empty()) write_text(d / "data_format", initial);
    BackendHarness h(d);
    h.start();
    auto events = h.until(is<backend_event::InstanceCards>);
    ASSERT_FALSE(events.empty()) << initial;
    EXPECT_EQ(read_text(d / "data_format"), "1\n") << initial;
    h.send(backend_command::Shutdown{});
    h.until(is_quit);
    ASSERT_TRUE(h.wait_done(std::chrono::seconds(5)));
    EXPECT_EQ(h.result(), "ok");
  }
}

TEST_F(BackendTaskTest, CurrentMarkerIsLeftAsItIs) {
  for (std::string_view initial : {"1", "1\r\n", "+1"}) {
    TempDir dir;
    auto d = dir.path() / "data";
    write_text(d / "data_format", initial);
    BackendHarness h(d);
    h.start();
    ASSERT_FALSE(h.until(is<backend_event::InstanceCards>).empty());
    EXPECT_EQ(read_text(d / "data_format"), initial);
  }
}

TEST_F(BackendTaskTest, NewerMarkerDropsEveryCommandUntilTheChannelCloses) {
  for (std::string_view initial : {"2", "-1", "1.0", "abc", "", "  "}) {
    TempDir dir;
    auto d = dir.path() / "data";
    write_text(d / "data_format", initial);
    BackendHarness h(d);
    h.start();
    auto first = h.next();
    ASSERT_TRUE(first.has_value()) << initial;
    auto* notice = std::get_if<backend_event::Notice>(&*first);
    ASSERT_NE(notice, nullptr) << initial;
    EXPECT_EQ(*notice->message, "Launcher data is from a newer version, update the launcher");
    EXPECT_EQ(notice->severity, NotificationSeverity::Error);
    EXPECT_TRUE(h.handlers->self_update_started);
    h.send(backend_command::Shutdown{});
    h.send(backend_command::Refresh{});
    EXPECT_TRUE(h.drain().empty()) << initial;
    EXPECT_FALSE(h.wait_done(std::chrono::milliseconds(50)));
    h.close_commands();
    ASSERT_TRUE(h.wait_done(std::chrono::seconds(5)));
    EXPECT_EQ(h.result(), "ok");
    EXPECT_TRUE(h.drain(std::chrono::milliseconds(50)).empty());  // no quit request
    EXPECT_FALSE(fs::exists(d / "settings.json"));
  }
}

TEST_F(BackendTaskTest, UnreadableMarkerEndsTheTaskWithTheError) {
  fs::create_directories(data() / "data_format");  // a directory cannot be read as text
  BackendHarness h(data());
  h.start();
  ASSERT_TRUE(h.wait_done(std::chrono::seconds(5)));
  EXPECT_NE(h.result(), "ok");
}

TEST_F(BackendTaskTest, FirstStartWritesDefaultsAndPublishesInOrder) {
  BackendHarness h(data());
  h.start();
  auto events = h.settle();
  ASSERT_GE(events.size(), 8u);
  // The first publication, then the reload's publication.
  for (size_t i : {0u, 4u}) {
    EXPECT_TRUE(is<backend_event::Backends>(events[i + 0]));
    EXPECT_TRUE(is<backend_event::LauncherSettings>(events[i + 1]));
    EXPECT_TRUE(is<backend_event::Accounts>(events[i + 2]));
    EXPECT_TRUE(is<backend_event::InstanceCards>(events[i + 3]));
  }
  EXPECT_TRUE(notice_texts(events).empty());
  auto settings = parse_launcher_settings(read_text(data() / "settings.json"));
  ASSERT_TRUE(settings) << settings.error().display();
  EXPECT_EQ(settings->backend_urls, default_settings().backend_urls);
  EXPECT_EQ(settings->language, "en");
  auto& rows = *std::get<backend_event::Backends>(events[0]).backends;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].configured);
  EXPECT_EQ(rows[0].status, CatalogStatus::None);
  // The reload refreshes every backend.
  EXPECT_EQ(h.handlers->refreshed_urls(),
            std::vector<std::string>{default_settings().backend_urls[0].as_str()});
}

// A start after a crash: what earlier processes left goes, among them one
// that had this process's id (a fresh process namespace gives the same id
// again); another running process's download stays, and so does the
// temporary directory.
TEST_F(BackendTaskTest, LeftoversOfEarlierProcessesGoAtStart) {
  const uint32_t self = platform::current_process_id();
  const std::string ns = "1717171717123456700";
  write_text(data() / "data_format", "1\n");
  write_text(data() / "settings.json", R"({"backend_urls":[],"language":"en"})");
  const std::vector<fs::path> gone = {
      data() / fmt::format("settings.json.tmp.{}.{}", self, ns),
      data() / fmt::format("auth_data.json.tmp.{}.{}", self, ns),
      data() / ".tmp" / fmt::format("dl-{}-0", self),
      data() / ".tmp" / fmt::format("java_download.{}.0.tar.gz", self),
  };
  for (const auto& p : gone) write_text(p, "cut short");
  const fs::path running = data() / ".tmp" / fmt::format("dl-{}-1", platform::parent_process_id());
  write_text(running, "another launcher's");

  BackendHarness h(data());
  h.start();
  h.settle();
  EXPECT_TRUE(testing::eventually([&] {
    return std::none_of(gone.begin(), gone.end(), [](const fs::path& p) { return fs::exists(p); });
  }));
  EXPECT_EQ(read_text(running), "another launcher's");
  EXPECT_EQ(read_text(data() / "settings.json"), R"({"backend_urls":[],"language":"en"})");
}

TEST_F(BackendTaskTest, DamagedFilesAreSetAsideWithNoticesInOrder) {
  write_text(data() / "data_format", "1\n");
  write_text(data() / "settings.json", "not json");
  write_text(data() / "auth_data.json", "[]");
  write_text(data() / "instances" / "alpha" / "local_instance.json", "{}");
  BackendHarness h(data());
  h.start();
  auto events = h.settle();
  EXPECT_EQ(notice_texts(events),
            (std::vector<std::string>{
                "Launcher settings were corrupted and have been reset to defaults",
                "Recovered 1 instance(s) with corrupted data; their files were kept",
                "Saved accounts were corrupted and could not be loaded; please sign in again"}));
  int settings_aside = 0, accounts_aside = 0, descriptor_aside = 0;
  for (const auto& e : fs::directory_iterator(data())) {
    auto name = e.path().filename().string();
    settings_aside += name.starts_with("settings.json.corrupt-");
    accounts_aside += name.starts_with("auth_data.json.corrupt-");
  }
  for (const auto& e : fs::directory_iterator(data() / "instances" / "alpha")) {
    descriptor_aside += e.path().filename().string().starts_with("local_instance.json.corrupt-");
  }
  EXPECT_EQ(settings_aside, 1);
  EXPECT_EQ(accounts_aside, 1);
  EXPECT_EQ(descriptor_aside, 1);
  EXPECT_NE(read_text(data() / "instances" / "alpha" / "local_instance.json").find("recovered:"),
            std::string::npos);
}

TEST_F(BackendTaskTest, CatalogsAreRefreshedEveryPeriodNotAtStart) {
  BackendHarness h(data());
  h.start(std::chrono::milliseconds(300));
  // The start-up reload publishes a second time after refreshing.
  int cards = 0;
  h.until(
      [&](const BackendEvent& e) { return is<backend_event::InstanceCards>(e) && ++cards == 2; });
  EXPECT_EQ(h.handlers->refreshed_urls().size(), 1u);  // the start-up reload only
  // Two ticks follow, each refreshing the one backend and publishing.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (h.handlers->refreshed_urls().size() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(h.handlers->refreshed_urls().size(), 3u);
}

TEST_F(BackendTaskTest, ShutdownAndClosingBothEndWithAQuitRequest) {
  for (bool by_command : {true, false}) {
    TempDir dir;
    BackendHarness h(dir.path() / "data");
    h.start();
    h.settle();
    if (by_command) {
      h.send(backend_command::Shutdown{});
    } else {
      h.close_commands();
    }
    auto events = h.until(is_quit);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(is_quit(events.back()));
    ASSERT_TRUE(h.wait_done(std::chrono::seconds(5)));
    EXPECT_EQ(h.result(), "ok");
  }
}

TEST_F(BackendTaskTest, HandedOffCommandsReachTheHandlersAndPublish) {
  BackendHarness h(data());
  h.start();
  h.settle();
  h.send(backend_command::Install{"remote:x#y", InstallMode::Resync, true});
  auto events = h.until(is<backend_event::InstanceCards>);
  ASSERT_FALSE(events.empty());
  std::lock_guard lock(h.handlers->mutex);
  EXPECT_EQ(h.handlers->installs, std::vector<std::string>{"remote:x#y"});
}

TEST_F(BackendTaskTest, ProceedAfterUpdateSendsSkipped) {
  BackendHarness h(data());
  h.start();
  h.settle();
  h.send(backend_command::ProceedAfterUpdate{});
  auto ev = h.next();
  ASSERT_TRUE(ev && is<backend_event::UpdateState>(*ev));
  EXPECT_EQ(std::get<backend_event::UpdateState>(*ev).status.kind, UpdateStatus::Kind::Skipped);
}

TEST_F(BackendTaskTest, BackendUrlPasswordIsMaskedInLogsAndKeptInSettings) {
  const std::string settings =
      R"({"backend_urls": ["https://user:s3cret@backend.example/m.json"], )"
      R"("hide_window_after_launch": false, "language": "en"})";
  write_text(data() / "data_format", "1\n");
  write_text(data() / "settings.json", settings);
  testing::LogCapture logs;
  BackendHarness h(data());
  h.start();
  h.settle();
  EXPECT_TRUE(logs.contains(
      "Failed to load cached backend manifest for https://user:***@backend.example/m.json"));

  // Jobs and commands of an instance of that backend name it by its key,
  // which holds the URL: an install that fails, a Java path that cannot be
  // saved, settings for an instance that is not there.
  const std::string key = "remote:https://user:s3cret@backend.example/m.json#pack";
  h.send_job(job_event::JobFinished{key, share_text("downloading the client failed")});
  h.send_job(job_event::JavaResolved{key, std::string("/opt/jdk/bin/java")});
  h.send(backend_command::SetJavaPath{key, std::nullopt});
  h.send(backend_command::SelectAccount{std::nullopt, key});
  h.send(backend_command::SetAccountOverride{std::nullopt, key});
  auto events = h.settle();
  const std::string masked = "remote:https://user:***@backend.example/m.json#pack";
  for (const auto& line :
       {fmt::format("Install task for instance {} failed: downloading the client failed", masked),
        fmt::format("Failed to save Java path for instance {}: ", masked),
        fmt::format("Ignoring request to clear Java path for instance {}", masked),
        fmt::format("Failed to save selected account for instance {}: ", masked),
        fmt::format("Failed to save account override for instance {}: ", masked)}) {
    EXPECT_TRUE(logs.contains(line)) << line;
  }
  auto notices = notice_texts(events);
  // Job reports and commands come on two channels: their notices may interleave.
  EXPECT_NE(
      std::find(notices.begin(), notices.end(), "Install failed: downloading the client failed"),
      notices.end());
  for (const auto& notice : notices) EXPECT_EQ(notice.find("s3cret"), std::string::npos) << notice;
  for (const auto& line : logs.messages())
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  EXPECT_NE(read_text(data() / "settings.json").find("https://user:s3cret@backend.example"),
            std::string::npos);
}

}  // namespace
}  // namespace korvel
