// The reader error adapters against the real TOML, YAML and XML libraries
// (linked here, not in utils).
#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>
#include <pugixml.hpp>

#include "utils/toml.hpp"
#include "utils/toml_error.hpp"
#include "utils/xml_error.hpp"
#include "utils/yaml_error.hpp"

namespace korvel {
namespace {

// The key on the second line has no value, so toml++ or any other parser behind toml::parse must
// report a position there; the optional stays empty if nothing is thrown.
TEST(ReaderErrorsTest, TomlParseErrorKeepsMessageAndPosition) {
  std::optional<TomlError> error;
  try {
    (void)toml::parse("[mods]\nmodId = \n");
  } catch (const toml::parse_error& e) {
    error = TomlError::from_parse_error(e);
  }
  ASSERT_TRUE(error);
  ASSERT_TRUE(error->line());
  EXPECT_EQ(*error->line(), 2u);
  EXPECT_FALSE(error->message().empty());
  EXPECT_EQ(error->display(),
            fmt::format("{} at line 2 column {}", error->message(), *error->column()));
}

TEST(ReaderErrorsTest, YamlExceptionPositionCountsFromOne) {
  std::optional<YamlError> error;
  try {
    (void)YAML::Load("a: 1\nb: [1, 2\n");
  } catch (const YAML::Exception& e) {
    error = YamlError::from_exception(e);
  }
  ASSERT_TRUE(error);
  ASSERT_TRUE(error->line());
  EXPECT_GE(*error->line(), 2u);  // yaml-cpp's mark is 0-based
  EXPECT_GE(*error->column(), 1u);
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  EXPECT_EQ(error->display().rfind(error->message() + " at line ", 0), 0u);
}

TEST(ReaderErrorsTest, XmlOffsetBecomesLineAndColumn) {
  // The tag opened as versioning is closed as version on the third line, which is the line
  // expected below.
  const std::string text = "<metadata>\n  <versioning>\n  </version>\n</metadata>";
  pugi::xml_document doc;
  auto result = doc.load_string(text.c_str());
  ASSERT_FALSE(result);
  const auto error = XmlError::from_parse_result(result, text);
  EXPECT_EQ(error.message(), result.description());
  ASSERT_TRUE(error.line());
  EXPECT_EQ(*error.line(), 3u);

  // Offsets at the start, after a newline, and out of range.
  EXPECT_EQ(XmlError::at_offset("m", 0, "ab").display(), "m at line 1 column 1");
  // Offset 3 is the "c", the first character after the newline, so the column starts again at 1.
  EXPECT_EQ(XmlError::at_offset("m", 3, "ab\ncd").display(), "m at line 2 column 1");
  // Offset 9 lies past the two-character text, so no position is shown and only the message
  // remains.
  EXPECT_EQ(XmlError::at_offset("m", 9, "ab").display(), "m");
}

// An error without a position leaves line and column out of its debug form. Passing true spreads
// the fields over indented lines.
TEST(ReaderErrorsTest, DebugForms) {
  EXPECT_EQ(TomlError("bad \"key\"", 1, 2).debug(false),
            "TomlError { message: \"bad \\\"key\\\"\", line: 1, column: 2 }");
  EXPECT_EQ(YamlError("oops").debug(false), "YamlError { message: \"oops\" }");
  EXPECT_EQ(YamlWriteError("bad").debug(true), "YamlWriteError(\n    \"bad\",\n)");
  EXPECT_EQ(XmlError("x", 4, 1).debug(true),
            "XmlError {\n    message: \"x\",\n    line: 4,\n    column: 1,\n}");
}

}  // namespace
}  // namespace korvel
