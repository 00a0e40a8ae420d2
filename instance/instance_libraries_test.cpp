#include "instance/instance_libraries.hpp"

#include <gtest/gtest.h>

#include "instance/authlib.hpp"

namespace korvel {
namespace {

std::vector<VariableArgument> plain(std::initializer_list<const char*> texts) {
  std::vector<VariableArgument> out;
  for (const char* t : texts) out.emplace_back(std::string(t));
  return out;
}

VersionMetadata modern(std::initializer_list<const char*> game,
                       std::initializer_list<const char*> jvm) {
  return VersionMetadata{.arguments = Arguments{plain(game), plain(jvm)}};
}

TEST(MergeVersionArguments, ChainRules) {
  auto empty = merge_version_arguments({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), "Missing version metadata");

  auto base = modern({"--a", "${x}"}, {"-cp", "${classpath}"});
  EXPECT_EQ(*merge_version_arguments({base}), *base.arguments);
  auto loader = modern({"--a"}, {"-Dl=1"});
  auto both = merge_version_arguments({base, VersionMetadata{}, loader});
  ASSERT_TRUE(both);
  EXPECT_EQ(both->game, plain({"--a", "${x}", "--a"}));
  EXPECT_EQ(both->jvm, plain({"-cp", "${classpath}", "-Dl=1"}));

  VersionMetadata legacy{.minecraft_arguments = " --u  n\t--v v"};
  auto replaced = merge_version_arguments({base, legacy});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->game, plain({"--u", "n", "--v", "v"}));
  EXPECT_EQ(replaced->jvm, default_legacy_jvm_arguments());

  auto missing = merge_version_arguments({VersionMetadata{}, base});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "failed while processing version metadata: missing minecraft arguments for legacy "
            "version metadata");
}

TEST(ApplicableLibrariesOfInstance, UsesVersionsAndFlag) {
  InstanceMetadata metadata;
  metadata.versions = {VersionMetadata{
      .id = "1.12.2", .libraries = {Library{.name = "org.lwjgl.lwjgl:lwjgl:2.9.2"}}}};
  metadata.overrides_applied = false;
  EXPECT_EQ(applicable_libraries(metadata, GamePlatform::windows_x86_64()).size(), 6u);
  metadata.overrides_applied = true;
  EXPECT_EQ(applicable_libraries(metadata, GamePlatform::linux_x86_64()).size(), 1u);
}

TEST(LibraryClasspathEntry, OnlyWithAnAuthlibServer) {
  auto authlib = default_authlib_injector();
  EXPECT_EQ(*library_classpath_entry(authlib, "/d", std::nullopt), std::nullopt);
  EXPECT_EQ(*library_classpath_entry(Library{.name = "bad"}, "/d", std::nullopt), std::nullopt);
  EXPECT_EQ(*library_classpath_entry(authlib, "/d", "https://auth.example.com/"),
            std::filesystem::path(
                "/d/libraries/moe/yushi/authlibinjector/1.2.8/authlibinjector-1.2.8.jar"));
  EXPECT_EQ(*library_classpath_entry(Library{.name = "g:a:1", .downloads = LibraryDownloads{}},
                                     "/d", "https://auth.example.com/"),
            std::nullopt);
  auto bad = library_classpath_entry(Library{.name = "bad"}, "/d", "https://auth.example.com/");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().display().starts_with(
      "failed while processing version library metadata: library 'bad': invalid library name"));
}

}  // namespace
}  // namespace korvel
