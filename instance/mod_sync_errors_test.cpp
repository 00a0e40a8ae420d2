/*
 * Pins the text forms of the mod stage's error: its plain and debug output, the source it exposes,
 * and the chain of causes printed by a general error built from it.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "instance/mod_sync_errors.hpp"

namespace korvel {
namespace {

TEST(ModSyncErrorTest, DisplayDebugAndSource) {
  const ListFilesError list = IoError::from_errno(ENOENT);
  const ModSyncError enumerate = list;
  EXPECT_EQ(fmt::format("{}", enumerate), "failed to enumerate mod files: " + list.display());
  EXPECT_EQ(fmt::format("{:?}", enumerate), "EnumerateMods(" + list.debug(false) + ")");
  ASSERT_NE(enumerate.source(), nullptr);
  EXPECT_EQ(enumerate.source()->display(), list.display());
  // Two causes are expected because the listing error carries the errno error as its own source.
  EXPECT_EQ(fmt::format("{:?}", general_error_from(enumerate)),
            enumerate.display() + "\n\nCaused by:\n    0: " + list.display() +
                "\n    1: " + list.source()->display());

  // The quotes in the id show that only the debug form escapes it.
  const ModSyncError missing = ModSyncError::OptionalModMissingFilename{"shaders \"x\""};
  EXPECT_EQ(fmt::format("{:#}", missing), "optional mod entry has no jar filename: shaders \"x\"");
  EXPECT_EQ(fmt::format("{:?}", missing), "OptionalModMissingFilename(\"shaders \\\"x\\\"\")");
  EXPECT_EQ(missing.source(), nullptr);
}

}  // namespace
}  // namespace korvel
