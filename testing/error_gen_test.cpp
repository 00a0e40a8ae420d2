/*
 * Checks the display, debug and source-chain texts of a demo error type, along with its conversion
 * from an I/O error.
 */
#include <gtest/gtest.h>

#include "testing/demo_errors.hpp"

namespace korvel {
namespace {

TEST(ErrorGenTest, GeneratedForms) {
  // The quote inside the name shows which placeholders escape: the first prints it raw, the last
  // as \".
  DemoGenError name(DemoGenError::InvalidLibraryName{"a\"b"});
  EXPECT_EQ(name.display(),
            "library 'a\"b': invalid library name (expected "
            "group:artifact:version[:classifier], got \"a\\\"b\")");
  EXPECT_EQ(fmt::format("{:?}", name), "InvalidLibraryName { library: \"a\\\"b\" }");
  EXPECT_EQ(name.source(), nullptr);

  DemoGenError io = IoError::from_errno(ENOENT);
  EXPECT_TRUE(io.is<DemoGenError::Io>());
  ASSERT_NE(io.source(), nullptr);

  DemoGenError nested(DemoGenError::Nested{"/x", DemoGenError(DemoGenError::Empty{})});
  EXPECT_EQ(nested.display(), "at /x: instance id is empty {literal}");
  EXPECT_EQ(fmt::format("{:?}", nested), "Nested { path: \"/x\", source: Empty }");
  // The alternate form appends each source's text, so the inner message appears twice: once within
  // Nested's own text and once as its source.
  EXPECT_EQ(fmt::format("{:#}", general_error_from(nested)),
            "at /x: instance id is empty {literal}: instance id is empty");
}

}  // namespace
}  // namespace korvel
