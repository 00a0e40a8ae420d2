/*
 * Checks that callers get separate copies of the built-in record, and that it yields exactly one
 * download.
 */
#include "instance/authlib.hpp"

#include <gtest/gtest.h>

#include "instance/library_paths.hpp"

namespace korvel {
namespace {

TEST(DefaultAuthlibInjector, CopiesAreIndependent) {
  auto a = default_authlib_injector();
  auto b = default_authlib_injector();
  EXPECT_EQ(a, b);
  a.name = "changed";
  a.downloads->artifact->sha1.clear();
  // The edits to a must not reach the shared record behind later calls.
  EXPECT_EQ(default_authlib_injector(), b);
  EXPECT_FALSE(b.rules);
  EXPECT_FALSE(b.natives);
  EXPECT_FALSE(b.url);
  EXPECT_FALSE(b.downloads->classifiers);
  EXPECT_EQ(b.downloads->artifact->size, 349681u);
}

TEST(DefaultAuthlibInjector, OnlyTheArtifactIsFetched) {
  auto tasks = library_download_tasks(default_authlib_injector(), "/d", std::nullopt);
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->size(), 1u);
  const auto& task = (*tasks)[0];
  // The path comes from the library name, not the URL: dots in the group become directories, and
  // the file is "authlibinjector", without the hyphen of the URL.
  EXPECT_EQ(task.path,
            std::filesystem::path(
                "/d/libraries/moe/yushi/authlibinjector/1.2.8/authlibinjector-1.2.8.jar"));
  EXPECT_EQ(task.url.as_str(),
            "https://github.com/yushijinhun/authlib-injector/releases/download/v1.2.8/"
            "authlib-injector-1.2.8.jar");
  EXPECT_EQ(task.sha1, "0e0e66d8a4f91a26f33b9c09f5cdffce4a11f0b8");
  EXPECT_EQ(task.size, 349681u);
}

}  // namespace
}  // namespace korvel
