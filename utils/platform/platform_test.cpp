/*
 * Checks the environment-driven lookups and the per-system names. The lookups run against a
 * made-up environment through fake_env, in tables of variables and expected results, so the
 * machine's own settings do not affect them.
 */
#include "utils/platform/platform.hpp"

#include <gtest/gtest.h>

#include <map>

namespace korvel::platform {
namespace {

// The returned lookup owns its copy of the map, so it stays valid after the call. A name not in
// the map is absent, while one mapped to "" is set but empty, and the cases below rely on that
// difference.
EnvLookup fake_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(PlatformTest, UserDataDirFollowsXdgThenHome) {
  using Vars = std::map<std::string, std::string>;
  // An empty or relative XDG_DATA_HOME counts as unset and falls through to HOME. HOME is set in
  // every case, so the user database is not consulted.
  const std::pair<Vars, const char*> cases[] = {
      {{{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share"},
  };
  for (const auto& [vars, expected] : cases) {
    EXPECT_EQ(user_data_dir(fake_env(vars)), std::filesystem::path(expected)) << expected;
  }
}

TEST(PlatformTest, PreferredLanguageFromLocaleVariables) {
  using Vars = std::map<std::string, std::string>;
  // The tag ends at the first dot or at sign, so "ru_RU.KOI8-R@x" gives "ru_RU" and ".UTF-8" gives
  // nothing. An LC_ALL of "C" ends the search with an empty result even though LANG names a
  // language, whereas a LANGUAGE of "C" lets it continue.
  const std::pair<Vars, std::vector<std::string>> cases[] = {
      {{{"LC_ALL", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_US"}, {"LANG", "de"}}, {"ru_RU"}},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "uk_UA.UTF-8"}, {"LANG", "ru"}}, {"uk_UA"}},
      {{{"LANG", "ru_RU.KOI8-R@x"}}, {"ru_RU"}},
      {{{"LANG", ".UTF-8"}}, {}},
      {{}, {}},
      // The desktop's LANGUAGE list comes first; its first entry decides.
      {{{"LANGUAGE", "ru_RU:en_US:en"}, {"LC_ALL", "en_US.UTF-8"}}, {"ru_RU"}},
      {{{"LANGUAGE", "de"}, {"LANG", "ru_RU.UTF-8"}}, {"de"}},
      {{{"LANGUAGE", "uk:ru"}, {"LANG", "ru_RU.UTF-8"}}, {"uk"}},
      // An empty list, or one that starts empty or with C, defers to the locale.
      {{{"LANGUAGE", ""}, {"LANG", "ru_RU.UTF-8"}}, {"ru_RU"}},
      {{{"LANGUAGE", ":de"}, {"LANG", "ru_RU.UTF-8"}}, {"ru_RU"}},
      {{{"LANGUAGE", "C"}, {"LC_MESSAGES", "ru_RU"}}, {"ru_RU"}},
      // The C and POSIX locales name no language.
      {{{"LC_ALL", "C"}, {"LANG", "ru_RU.UTF-8"}}, {}},
      {{{"LC_MESSAGES", "POSIX"}}, {}},
      {{{"LANG", "C.UTF-8"}}, {}},
  };
  for (const auto& [vars, expected] : cases) {
    // Prints the variables on failure, since several cases share the same expected result.
    EXPECT_EQ(preferred_ui_languages(fake_env(vars)), expected) << testing::PrintToString(vars);
  }
}

TEST(PlatformTest, NamesPerOs) {
  EXPECT_EQ(os_name(Os::Windows), "windows");
  EXPECT_EQ(os_name(Os::Linux), "linux");
  EXPECT_EQ(os_name(Os::MacOs), "osx");
  EXPECT_EQ(path_separator(Os::Windows), '\\');
  EXPECT_EQ(executable_suffix(Os::Windows), ".exe");
  // These two depend on the build itself, so they hold for a Linux build on x86-64.
  EXPECT_EQ(host_os(), Os::Linux);
  EXPECT_EQ(host_arch(), Arch::X64);
}

}  // namespace
}  // namespace korvel::platform
