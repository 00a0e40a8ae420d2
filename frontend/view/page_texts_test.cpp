/*
 * Checks the shared texts and colours from tables. Each table row is tried in Russian and then in
 * English, which also leaves the global language at English without a fixture to reset it.
 */
#include "frontend/view/page_texts.hpp"

#include <gtest/gtest.h>

#include "utils/ui_language.hpp"

namespace korvel {
namespace {

// Only the offline name is translated. Telegram adds its base URL, while nothing of the values
// given to ely_by reaches the text.
TEST(PageTextsTest, ProviderNamesInBothLanguages) {
  struct Case {
    AuthProviderConfig provider;
    const char* ru;
    const char* en;
  };
  const Case cases[] = {
      {AuthProviderConfig::microsoft(), "Microsoft", "Microsoft"},
      {AuthProviderConfig::telegram("https://tg.example/auth"),
       "Telegram (https://tg.example/auth)", "Telegram (https://tg.example/auth)"},
      {AuthProviderConfig::ely_by("id", "secret", "Korvel"), "Ely.by", "Ely.by"},
      {AuthProviderConfig::offline(), "Офлайн", "Offline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.en);
    set_ui_language(UiLanguage::Russian);
    EXPECT_EQ(provider_display_name(c.provider), c.ru);
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(provider_display_name(c.provider), c.en);
  }
}

// The count goes into one fixed form per language, so 1 gives "1 instances" and 0 gives "0
// instances". The braces in the failure message must come out unchanged, which shows that it is
// not used as a format string.
TEST(PageTextsTest, CatalogStatesAndTheirColours) {
  struct Case {
    CatalogStatus status;
    uint64_t count;
    const char* message;
    const char* ru;
    const char* en;
    ThemeColor color;
  };
  const Case cases[] = {
      {CatalogStatus::None, 0, nullptr, "не загружено", "not fetched", ThemeColor::MutedForeground},
      {CatalogStatus::Loading, 0, nullptr, "Обновление...", "Refreshing...", ThemeColor::Yellow},
      {CatalogStatus::Loaded, 1, nullptr, "1 инстансов", "1 instances", ThemeColor::Foreground},
      {CatalogStatus::Loaded, 0, nullptr, "0 инстансов", "0 instances", ThemeColor::Foreground},
      {CatalogStatus::Offline, 0, nullptr, "офлайн", "offline", ThemeColor::Red},
      // A failure shows its own message, in whatever language it came.
      {CatalogStatus::Failed, 0, "HTTP 503 {}", "HTTP 503 {}", "HTTP 503 {}", ThemeColor::Red},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.en);
    BackendRow row;
    row.status = c.status;
    row.instance_count = c.count;
    // The row's message stays unset for states that have none, so the table's null pointer is not
    // passed on.
    if (c.message) row.message = share_text(c.message);
    set_ui_language(UiLanguage::Russian);
    EXPECT_EQ(catalog_state_text(row), c.ru);
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(catalog_state_text(row), c.en);
    EXPECT_EQ(catalog_state_color(c.status), c.color);
  }
}

// Blanks at both ends, a tab among them, must survive; trimming is left to callers that want it,
// such as the memory input.
TEST(PageTextsTest, InputTextIsReadAsTyped) {
  TextInput input{.text = "  Игрок \t", .placeholder = "Offline nickname"};
  EXPECT_EQ(input_text_to_string(input), "  Игрок \t");
}

}  // namespace
}  // namespace korvel
