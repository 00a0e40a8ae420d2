/*
 * Pins the messages of ContentConfigError for each kind of cause, and which kinds report a source.
 */
#include "instance/content_config_errors.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(ContentConfigErrorText, TextsSourcesAndDebug) {
  ContentConfigError read(ContentConfigError::ReadConfig{IoError::other("denied")});
  EXPECT_EQ(read.display(), "failed to read config file: denied");
  // Read and write failures carry the I/O text in their own message and report no source, so the
  // formatted general error shows "denied" once.
  EXPECT_EQ(read.source(), nullptr);
  EXPECT_EQ(fmt::format("{:#}", general_error_from(read)), "failed to read config file: denied");
  EXPECT_EQ(ContentConfigError(ContentConfigError::WriteConfig{IoError::other("full")}).source(),
            nullptr);

  ContentConfigError json(JsonError("expected value", 1, 1));
  ContentConfigError yaml(YamlError("bad indentation"));
  EXPECT_EQ(json.display(),
            "failed to parse/serialize config file: expected value at line 1 column 1");
  EXPECT_EQ(yaml.display(), "failed to parse/serialize config file: bad indentation");
  // JSON and YAML errors share the same message prefix; the debug form still has to tell them
  // apart.
  EXPECT_NE(fmt::format("{:?}", json), fmt::format("{:?}", yaml));
  // Unlike the I/O kinds, a YAML error also exposes its cause as the source.
  EXPECT_NE(yaml.source(), nullptr);
  EXPECT_EQ(ContentConfigError(YamlWriteError("bad")).display(),
            "failed to serialize config file: bad");
  EXPECT_EQ(ContentConfigError(TomlError("bad key")).display(),
            "failed to parse config file: bad key");
  EXPECT_EQ(ContentConfigError(ContentConfigError::ConfigStructure{"not a table"}).display(),
            "invalid config file structure: not a table");
}

}  // namespace
}  // namespace korvel
