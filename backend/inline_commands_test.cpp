#include "backend/inline_commands.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "backend/backend_test_support.hpp"
#include "backend/launcher_settings.hpp"
#include "instance/instance_user_settings.hpp"
#include "testing/log_capture.hpp"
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
namespace bc = backend_command;

constexpr std::string_view kHandle = "local:11111111-2222-4333-8444-555555555555";

class InlineCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "en_US.UTF-8", 1);
    set_ui_language(UiLanguage::English);
    write_text(data() / "data_format", "1\n");
  }
  fs::path data() const { return dir_.path() / "data"; }
  fs::path alpha() const { return data() / "instances" / "alpha"; }
  void add_alpha() {
    write_text(alpha() / "local_instance.json",
               fmt::format(R"({{"handle":"{}","state":"installed"}})", kHandle));
  }
  // Starts the backend and waits for the start-up publications to pass.
  BackendHarness& start() {
    harness_ = std::make_unique<BackendHarness>(data());
    harness_->start();
    harness_->settle();
    return *harness_;
  }
  // The events that one command causes.
  std::vector<BackendEvent> run(BackendCommand c) {
    harness_->send(std::move(c));
    return harness_->settle();
  }
  static size_t publications(const std::vector<BackendEvent>& events) {
    size_t n = 0;
    for (const auto& e : events) n += is<backend_event::InstanceCards>(e);
    return n;
  }

  TempDir dir_;
  std::unique_ptr<BackendHarness> harness_;
};

TEST_F(InlineCommandsTest, SaveSettingsStoresResolvedLanguageAndFlags) {
  start();
  struct Case {
    std::string_view text;
    std::string_view code;
  };
  for (auto c : {Case{"ru-RU", "ru"}, Case{"ru_RU", "ru"}, Case{"RU", "en"}, Case{"rus", "en"},
                 Case{"", "en"}}) {
    auto events = run(bc::SaveSettings{std::string(c.text), true, false});
    auto saved = parse_launcher_settings(read_text(data() / "settings.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->language, std::string(c.code)) << c.text;
    EXPECT_TRUE(saved->hide_window_after_launch);
    EXPECT_EQ(publications(events), 1u);
  }
  EXPECT_EQ(ui_language(), UiLanguage::English);
}

TEST_F(InlineCommandsTest, PerInstanceSettingsAreWrittenBesideTheDescriptor) {
  add_alpha();
  start();
  run(bc::SetMemory{std::string(kHandle), 4096});
  run(bc::SetJvmOptions{std::string("  -Xss2m  "), std::string(kHandle)});
  run(bc::SetGcPreset{std::string(kHandle), JvmGcPreset::Zgc});
  auto s = parse_instance_user_settings(read_text(alpha() / "settings.json"));
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(s->xmx_mb, 4096u);
  EXPECT_EQ(s->jvm_opts, "-Xss2m");
  EXPECT_EQ(s->jvm_gc_opts, JvmGcPreset::Zgc);
  run(bc::SetJvmOptions{std::string("   "), std::string(kHandle)});
  run(bc::SetMemory{std::string(kHandle), std::nullopt});
  s = parse_instance_user_settings(read_text(alpha() / "settings.json"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->jvm_opts, std::nullopt);
  EXPECT_EQ(s->xmx_mb, std::nullopt);
}

TEST_F(InlineCommandsTest, UnknownInstanceGivesLookupErrorAndStillPublishes) {
  start();
  testing::LogCapture logs;
  auto events = run(bc::SetMemory{"remote:nowhere#x", 1024});
  EXPECT_EQ(notice_texts(events),
            std::vector<std::string>{"Failed to save memory override: instance remote:nowhere#x "
                                     "was not found in local storage or fetched catalogs"});
  EXPECT_EQ(publications(events), 1u);
  EXPECT_TRUE(logs.contains("Failed to save memory override for instance remote:nowhere#x: "));
  // The native GLFW flag publishes only after a success.
  events = run(bc::SetNativeGlfw{"remote:nowhere#x", true});
  EXPECT_EQ(publications(events), 0u);
}

TEST_F(InlineCommandsTest, JavaPathIsNeverCleared) {
  add_alpha();
  start();
  testing::LogCapture logs;
  for (auto path : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    auto events = run(bc::SetJavaPath{std::string(kHandle), path});
    EXPECT_TRUE(events.empty());
  }
  EXPECT_EQ(logs.messages("launcher_backend"),
            std::vector<std::string>(
                2, fmt::format("Ignoring request to clear Java path for instance {}", kHandle)));
  EXPECT_FALSE(fs::exists(alpha() / "settings.json"));
}

TEST_F(InlineCommandsTest, OfflineAccountIsTrimmedAndEmptyIsRefused) {
  start();
  auto events = run(bc::AddOfflineAccount{"   "});
  EXPECT_EQ(notice_texts(events), std::vector<std::string>{"Offline nickname cannot be empty"});
  EXPECT_EQ(publications(events), 0u);
  EXPECT_FALSE(fs::exists(data() / "auth_data.json"));

  events = run(bc::AddOfflineAccount{"  Steve "});
  ASSERT_EQ(publications(events), 1u);
  const backend_event::Accounts* accounts = nullptr;
  for (const auto& e : events) {
    if (auto* a = std::get_if<backend_event::Accounts>(&e)) accounts = a;
  }
  ASSERT_NE(accounts, nullptr);
  ASSERT_EQ(accounts->accounts->size(), 1u);
  EXPECT_EQ((*accounts->accounts)[0].name, "Steve");
  EXPECT_TRUE(fs::exists(data() / "auth_data.json"));
}

TEST_F(InlineCommandsTest, RemovingAnAccountClearsInstanceReferences) {
  add_alpha();
  start();
  auto events = run(bc::AddOfflineAccount{"Steve"});
  const backend_event::Accounts* accounts = nullptr;
  for (const auto& e : events) {
    if (auto* a = std::get_if<backend_event::Accounts>(&e)) accounts = a;
  }
  ASSERT_TRUE(accounts && accounts->accounts->size() == 1);
  AccountRef ref{(*accounts->accounts)[0].provider_id, "Steve"};
  run(bc::SelectAccount{ref, std::string(kHandle)});
  auto s = parse_instance_user_settings(read_text(alpha() / "settings.json"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->selected_account, ref);

  events = run(bc::RemoveAccount{ref});
  EXPECT_EQ(publications(events), 1u);
  s = parse_instance_user_settings(read_text(alpha() / "settings.json"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->selected_account, std::nullopt);
  EXPECT_EQ(read_text(data() / "auth_data.json").find("Steve"), std::string::npos);
}

TEST_F(InlineCommandsTest, DeleteInstanceRemovesItsDirectory) {
  add_alpha();
  start();
  auto events = run(bc::DeleteInstance{"local:unknown"});
  EXPECT_EQ(notice_texts(events), std::vector<std::string>{"Instance is not installed locally"});
  testing::LogCapture logs;
  events = run(bc::DeleteInstance{std::string(kHandle)});
  EXPECT_TRUE(notice_texts(events).empty());
  EXPECT_FALSE(fs::exists(alpha()));
  EXPECT_TRUE(logs.contains(fmt::format("Instance deleted: {}", kHandle)));
}

TEST_F(InlineCommandsTest, BackendsAreAddedOnceAndRemovedWithTheirCache) {
  start();
  auto url = *Url::parse("https://example.org/m.json");
  auto events = run(bc::AddBackend{url});
  EXPECT_EQ(publications(events), 2u);
  EXPECT_EQ(harness_->handlers->refreshed_urls().back(), url.as_str());
  auto before = harness_->handlers->refreshed_urls().size();
  events = run(bc::AddBackend{*Url::parse("https://EXAMPLE.org/m.json")});
  EXPECT_EQ(publications(events), 1u);
  EXPECT_EQ(harness_->handlers->refreshed_urls().size(), before);
  auto saved = parse_launcher_settings(read_text(data() / "settings.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->backend_urls.size(), 2u);

  auto cache = catalog_cache_path(data(), url);
  write_text(cache, "[]");
  run(bc::RemoveBackend{url});
  EXPECT_FALSE(fs::exists(cache));
  saved = parse_launcher_settings(read_text(data() / "settings.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->backend_urls.size(), 1u);
}

TEST_F(InlineCommandsTest, DeleteAllDataKeepsLogsAndRestarts) {
  add_alpha();
  start();
  write_text(data() / "Logs" / "x", "y");
  write_text(data() / "logs" / "launcher.log", "kept");
  // Entries the launcher did not create stop it before anything is deleted.
  write_text(data() / "Logs" / "x", "y");
  auto events = run(bc::DeleteAllData{});
  ASSERT_EQ(notice_texts(events).size(), 1u);
  EXPECT_TRUE(notice_texts(events)[0].starts_with("Failed to delete launcher data: refusing"));
  EXPECT_TRUE(fs::exists(alpha()));
  EXPECT_FALSE(harness_->handlers->restarted);

  fs::remove_all(data() / "Logs");
  events = run(bc::DeleteAllData{});
  EXPECT_TRUE(notice_texts(events).empty());
  EXPECT_TRUE(harness_->handlers->restarted);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(data())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"logs"});
  EXPECT_EQ(read_text(data() / "logs" / "launcher.log"), "kept");
}

}  // namespace
}  // namespace korvel
