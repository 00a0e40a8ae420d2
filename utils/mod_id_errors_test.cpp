/*
 * Builds a ModIdError from each of the four lower reader errors and checks how it prints, prints
 * for debugging and chains. One table pairs each wrapped error with the lower error it came from,
 * so the expected texts are built from the lower error's own output, and one loop runs the same
 * checks on each row.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "utils/mod_id_errors.hpp"

namespace korvel {
namespace {

TEST(ModIdErrorTest, EachReaderFailureHasItsPrefixAndSource) {
  const IoError io = IoError::from_errno(EACCES);
  const ZipReaderError zip("end of central directory not found");
  const JsonError json("trailing comma", 3, 7);
  const TomlError toml("expected '=' after key", 2, 5);
  const ModIdError from_io = io, from_zip = zip, from_json = json, from_toml = toml;
  // The rows hold references, so the errors above must stay alive until the loop ends.
  const struct {
    const ModIdError& error;
    std::string name;
    std::string text;
    const Error& lower;
  } cases[] = {
      {from_io, "Io", "file I/O failed while reading mod jar: " + io.display(), io},
      {from_zip, "Zip", "failed to read mod jar as zip archive: " + zip.display(), zip},
      {from_json, "Json", "failed to parse mod metadata JSON: trailing comma at line 3 column 7",
       json},
      {from_toml, "Toml",
       "failed to parse mod metadata TOML: expected '=' after key at line 2 column 5", toml},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
    EXPECT_EQ(fmt::format("{:?}", c.error), c.name + "(" + c.lower.debug(false) + ")");
    // The pretty form puts the lower error on its own line, indented by four spaces and followed
    // by a comma.
    EXPECT_EQ(fmt::format("{:#?}", c.error),
              c.name + "(\n    " + debug_indent(c.lower.debug(true)) + ",\n)");
    ASSERT_NE(c.error.source(), nullptr);
    EXPECT_EQ(c.error.source()->display(), c.lower.display());
    // Logged with its chain, the reader's text follows once more.
    EXPECT_EQ(fmt::format("{:#}", general_error_from(c.error)), c.text + ": " + c.lower.display());
  }
  // Spelled out in full, because the loop compares against debug() itself.
  EXPECT_EQ(fmt::format("{:?}", from_toml),
            "Toml(TomlError { message: \"expected '=' after key\", line: 2, column: 5 })");
}

}  // namespace
}  // namespace korvel
