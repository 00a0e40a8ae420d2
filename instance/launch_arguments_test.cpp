/*
 * Pins down the default legacy JVM list, the white-space splitter, the choice between modern and
 * legacy arguments, and the Java version fallback. Inputs are built in memory, and most expected
 * argument lists come from plain, so whole lists can be compared at once.
 */
#include "instance/launch_arguments.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Wraps each text as a std::string argument without rules, the same form the unconditional
// defaults have.
std::vector<VariableArgument> plain(std::initializer_list<const char*> texts) {
  std::vector<VariableArgument> out;
  for (const char* t : texts) out.emplace_back(std::string(t));
  return out;
}

// The second entry holds two texts under one rule, hence 1 + 2 + 5 = 8 texts in 7 entries.
TEST(DefaultLegacyJvmArguments, SevenEntriesEightTexts) {
  const auto& args = default_legacy_jvm_arguments();
  ASSERT_EQ(args.size(), 7u);
  const auto& heap = std::get<ComplexArgument>(args[0]);
  EXPECT_EQ(
      std::get<std::string>(heap.value),
      "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump");
  EXPECT_EQ(heap.rules, (std::vector<Rule>{{.action = "allow", .os = Os{.name = "windows"}}}));
  EXPECT_EQ(std::get<std::vector<std::string>>(std::get<ComplexArgument>(args[1]).value),
            (std::vector<std::string>{"-Dos.name=Windows 10", "-Dos.version=10.0"}));
  // The first two entries carry rules, so the unconditional ones start at index 2.
  std::vector<VariableArgument> rest(args.begin() + 2, args.end());
  EXPECT_EQ(rest,
            plain({"-Djava.library.path=${natives_directory}",
                   "-Dminecraft.launcher.brand=${launcher_name}",
                   "-Dminecraft.launcher.version=${launcher_version}", "-cp", "${classpath}"}));
  // The Windows-only entries drop out on Linux.
  EXPECT_FALSE(rules_allow_platform(heap.rules, GamePlatform::linux_x86_64()));
  EXPECT_TRUE(rules_allow_platform(heap.rules, GamePlatform::windows_x86_64()));
}

TEST(SplitLegacyArguments, UnicodeWhiteSpaceSeparates) {
  // U+3000, U+00A0 and U+2028 separate pieces just as a space does. Quotes have no special
  // meaning: "quoted text" becomes two pieces that keep their quote marks.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {" --a  b --c  d", {"--a", "b", "--c", "d"}},
      {"a\tb\nc\r\nd", {"a", "b", "c", "d"}},
      {" \t\n ", {}},
      {"", {}},
      {"a\u3000b\u00A0c\u2028d", {"a", "b", "c", "d"}},
      {"\"quoted text\"", {"\"quoted", "text\""}},
      {"caf\u00e9 ok", {"caf\u00e9", "ok"}},
  };
  for (const auto& [text, pieces] : cases) EXPECT_EQ(split_legacy_arguments(text), pieces) << text;
}

TEST(VersionArguments, ModernLegacyOrMissing) {
  // Both fields are set to show that the legacy string has no effect here.
  VersionMetadata modern{.arguments = Arguments{plain({"--g"}), plain({"-X"})},
                         .minecraft_arguments = "--ignored"};
  EXPECT_EQ(*version_arguments(modern), *modern.arguments);

  VersionMetadata legacy{.minecraft_arguments = "--username ${auth_player_name}"};
  auto args = version_arguments(legacy);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->game, plain({"--username", "${auth_player_name}"}));
  EXPECT_EQ(args->jvm, default_legacy_jvm_arguments());

  auto missing = version_arguments(VersionMetadata{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "missing minecraft arguments for legacy version metadata");
  EXPECT_EQ(missing.error().source(), nullptr);
}

TEST(JavaMajorVersionText, FirstVersionOnly) {
  EXPECT_EQ(java_major_version_text({}), "8");
  EXPECT_EQ(java_major_version_text({VersionMetadata{.java_version = JavaVersion{17}}}), "17");
  // The second version asks for 21, yet the result is 8 because the first one names no Java
  // version.
  EXPECT_EQ(java_major_version_text(
                {VersionMetadata{}, VersionMetadata{.java_version = JavaVersion{21}}}),
            "8");
}

}  // namespace
}  // namespace korvel
