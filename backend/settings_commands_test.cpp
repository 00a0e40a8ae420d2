/*
 * Runs settings commands against a started backend and checks what they leave behind: the
 * settings.json of the launcher or of the instance, the notices, the log records and the number of
 * publications. Tests that need an instance add it before start(), and each run() returns the
 * events of that one command.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "backend/inline_commands.hpp"
#include "backend/launcher_settings.hpp"
#include "instance/instance_user_settings.hpp"
#include "instance/manifest.hpp"
#include "testing/backend/command_test.hpp"
#include "testing/log_capture.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using namespace testing::command_test;

class SettingsCommandsTest : public testing::BackendTest {};

TEST_F(SettingsCommandsTest, SaveSettingsStoresResolvedLanguageAndFlags) {
  start();
  struct Case {
    std::string_view text;
    std::string_view code;
  };
  // The language match is exact in case and length: "RU" and "rus" fall back to English, though
  // "ru" with a region is accepted.
  for (auto c : {Case{"ru-RU", "ru"}, Case{"ru_RU", "ru"}, Case{"RU", "en"}, Case{"rus", "en"},
                 Case{"", "en"}}) {
    auto events = run(bc::SaveSettings{std::string(c.text), true, false});
    auto saved = parse_launcher_settings(read_text(data() / "settings.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->language, std::string(c.code)) << c.text;
    EXPECT_TRUE(saved->hide_window_after_launch);
    EXPECT_EQ(publications(events), 1u);
  }
  // Holds because the last case resolves to "en". A Russian case added at the end would change
  // this expectation.
  EXPECT_EQ(ui_language(), UiLanguage::English);
}

TEST_F(SettingsCommandsTest, PerInstanceSettingsAreWrittenBesideTheDescriptor) {
  add_alpha();
  start();
  run(bc::SetMemory{std::string(kHandle), 4096});
  // The three commands rewrite the same file in turn, so the checks below also prove that a later
  // one keeps what the earlier ones stored.
  run(bc::SetJvmOptions{std::string("  -Xss2m  "), std::string(kHandle)});
  run(bc::SetGcPreset{std::string(kHandle), JvmGcPreset::Zgc});
  auto s = parse_instance_user_settings(read_text(alpha() / "settings.json"));
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(s->xmx_mb, 4096u);
  EXPECT_EQ(s->jvm_opts, "-Xss2m");
  EXPECT_EQ(s->jvm_gc_opts, JvmGcPreset::Zgc);
  // Blank options and a missing memory value both clear their field, so neither reads back as an
  // empty string or a zero.
  run(bc::SetJvmOptions{std::string("   "), std::string(kHandle)});
  run(bc::SetMemory{std::string(kHandle), std::nullopt});
  s = parse_instance_user_settings(read_text(alpha() / "settings.json"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->jvm_opts, std::nullopt);
  EXPECT_EQ(s->xmx_mb, std::nullopt);
}

// Files of the same size written one right after another: each shows on
// the card that the command publishes.
TEST_F(SettingsCommandsTest, EverySavedMemoryShowsOnTheNextCard) {
  add_alpha();
  start();
  // 4096 and 8192 return in turn, so a card built from settings remembered from an earlier write
  // would show the wrong number.
  for (uint64_t mb : {4096u, 8192u, 4096u, 8192u, 2048u}) {
    auto events = run(bc::SetMemory{std::string(kHandle), mb});
    auto card = testing::last_card(events, kHandle);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->memory_mb, mb);
  }
}

TEST_F(SettingsCommandsTest, UnknownInstanceGivesLookupErrorAndStillPublishes) {
  start();
  testing::LogCapture logs;
  auto events = run(bc::SetMemory{"remote:nowhere#x", 1024});
  EXPECT_EQ(notice_texts(events),
            std::vector<std::string>{"Failed to save memory override: instance remote:nowhere#x "
                                     "was not found in local storage or fetched catalogs"});
  EXPECT_EQ(publications(events), 1u);
  // The record is matched only up to the colon, since the log holds the error in another form than
  // the notice.
  EXPECT_TRUE(logs.contains("Failed to save memory override for instance remote:nowhere#x: "));
  // The native GLFW flag publishes only after a success.
  events = run(bc::SetNativeGlfw{"remote:nowhere#x", true});
  EXPECT_EQ(publications(events), 0u);
}

TEST_F(SettingsCommandsTest, JavaPathIsNeverCleared) {
  add_alpha();
  start();
  testing::LogCapture logs;
  for (auto path : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    auto events = run(bc::SetJavaPath{std::string(kHandle), path});
    EXPECT_TRUE(events.empty());
  }
  // Compares the full list for this target: one record for the missing path, one for the empty
  // path and nothing else.
  EXPECT_EQ(logs.messages("launcher_backend"),
            std::vector<std::string>(
                2, fmt::format("Ignoring request to clear Java path for instance {}", kHandle)));
  // The file did not exist before, so its absence shows that neither request reached the write.
  EXPECT_FALSE(fs::exists(alpha() / "settings.json"));
}

}  // namespace
}  // namespace korvel
