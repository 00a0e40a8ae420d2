/*
 * Checks how language codes are resolved, how they set the process-wide language, and how texts
 * follow it. Code and locale cases run from tables, with the environment replaced by a map, so the
 * machine's own locale has no influence. The language is global state, so the fixture puts it back
 * after each test.
 */
#include "utils/ui_language.hpp"

#include <gtest/gtest.h>

#include <map>

namespace korvel {
namespace {

class UiLanguageTest : public ::testing::Test {
 protected:
  // Tests here switch to Russian, and one that starts by expecting English would fail if that
  // carried over.
  void TearDown() override { set_ui_language(UiLanguage::English); }
};

// Builds a lookup that owns its map, so it stays valid after the argument is gone. A name missing
// from the map gives nullopt, while an empty value is returned as present.
platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST_F(UiLanguageTest, ResolvesCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"ru", "ru"},  {"ru-RU", "ru"}, {"ru_RU", "ru"},   {"ru-", "ru"},
      {"RU", "en"},  {"rus", "en"},   {"en-GB", "en"},   {"uk-UA", "en"},
      {"-ru", "en"}, {"", "en"},      {"russian", "en"}, {"de-DE", "en"},
  };
  for (const auto& [code, expected] : cases) {
    // Each code is tried as the explicit code and as the system tag, since both must be resolved
    // by the same rule.
    EXPECT_EQ(resolve_language_code(code, std::nullopt), expected) << code;
    EXPECT_EQ(resolve_language_code(std::nullopt, std::string_view(code)), expected) << code;
  }
  EXPECT_EQ(resolve_language_code(std::nullopt, std::nullopt), "en");
  // An explicit code decides even against the system.
  EXPECT_EQ(resolve_language_code("en", "ru-RU"), "en");
  EXPECT_EQ(resolve_language_code("ru", "en-US"), "ru");
}

TEST_F(UiLanguageTest, OnlyExactRuSelectsRussian) {
  const std::pair<const char*, UiLanguage> cases[] = {
      {"ru", UiLanguage::Russian}, {"en", UiLanguage::English},    {"", UiLanguage::English},
      {"RU", UiLanguage::English}, {"ru-RU", UiLanguage::English},
  };
  for (const auto& [code, expected] : cases) {
    // Starts from the opposite language, so a call that changed nothing would be noticed.
    set_ui_language(UiLanguage::Russian == expected ? UiLanguage::English : UiLanguage::Russian);
    set_ui_language(std::string_view(code));
    EXPECT_EQ(ui_language(), expected) << code;
  }
}

TEST_F(UiLanguageTest, SystemLanguageFromLocaleVariables) {
  using Vars = std::map<std::string, std::string>;
  // The rows fix the precedence: LC_ALL before LC_MESSAGES before LANG, with empty values passed
  // over. A LANGUAGE list comes before LANG, and its first entry decides.
  const std::pair<Vars, const char*> cases[] = {
      {{{"LANG", "ru_RU.UTF-8"}}, "ru"},
      {{{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}, "en"},
      {{{"LC_MESSAGES", "ru_UA"}, {"LANG", "en_US"}}, "ru"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "ru"}}, "ru"},
      {{{"LANG", "uk_UA.UTF-8"}}, "en"},
      {{{"LANG", "C"}}, "en"},
      {{}, "en"},
      {{{"LANGUAGE", "ru:en"}, {"LANG", "en_US.UTF-8"}}, "ru"},
      {{{"LANGUAGE", "en_GB:ru"}, {"LANG", "ru_RU.UTF-8"}}, "en"},
  };
  for (const auto& [vars, expected] : cases) {
    EXPECT_EQ(system_ui_language(env_of(vars)), expected);
  }
}

TEST_F(UiLanguageTest, SettingsLanguageOnLoadAndSave) {
  struct Case {
    std::optional<std::string> stored;
    const char* system;
    std::optional<std::string> stored_after;
    UiLanguage ui;
  };
  // The "RU" and "russian" rows show that loading leaves the stored text alone, although the UI
  // falls back to English.
  const Case cases[] = {
      {std::nullopt, "ru", "ru", UiLanguage::Russian},
      {std::nullopt, "en", "en", UiLanguage::English},
      {"ru", "en", "ru", UiLanguage::Russian},
      {"RU", "ru", "RU", UiLanguage::English},
      {"russian", "ru", "russian", UiLanguage::English},
  };
  for (const auto& c : cases) {
    auto language = c.stored;
    bool asked = false;
    apply_loaded_settings_language(language, [&] {
      asked = true;
      return std::string(c.system);
    });
    EXPECT_EQ(language, c.stored_after);
    EXPECT_EQ(ui_language(), c.ui);
    // The system language may be asked for only when nothing is stored.
    EXPECT_EQ(asked, !c.stored.has_value());
  }

  // Unlike loading, saving returns the reduced code: "RU" becomes "en" and "ru-RU" becomes "ru".
  EXPECT_EQ(apply_saved_settings_language("RU"), "en");
  EXPECT_EQ(ui_language(), UiLanguage::English);
  EXPECT_EQ(apply_saved_settings_language("ru-RU"), "ru");
  EXPECT_EQ(ui_language(), UiLanguage::Russian);
  EXPECT_EQ(apply_saved_settings_language(std::nullopt), "en");
}

TEST_F(UiLanguageTest, BilingualTextFollowsLanguage) {
  EXPECT_EQ(signing_in_to_launch_text("Pack"), "Signing in to launch Pack");
  set_ui_language("ru");
  EXPECT_EQ(signing_in_to_launch_text("Pack"), "Вход для запуска Pack");
  EXPECT_EQ(tr("да", "yes"), "да");
}

}  // namespace
}  // namespace korvel
