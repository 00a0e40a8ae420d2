/*
 * Pins down the texts that JavaDownloadError produces: display, debug, and the chained form once
 * it is wrapped as a general error. The first test covers variants that carry no lower error, the
 * second those that wrap one, and the third a chain with two lower levels. Expected strings for
 * wrapped errors are built from the lower error's own output, so a change in that wording does not
 * break these tests.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "utils/java_errors.hpp"

namespace korvel {
namespace {

TEST(JavaDownloadErrorTest, UnitVariantsShowTheirTextAloneWithoutSource) {
  const std::pair<JavaDownloadError, std::string_view> cases[] = {
      {JavaDownloadError::NoJavaVersionsAvailable{}, "no Java versions available"},
      {JavaDownloadError::InvalidDownloadedJava{},
       "downloaded Java installation did not pass validation"},
      {JavaDownloadError::NoVersionsArray{},
       "Java metadata response does not contain a versions array"},
      {JavaDownloadError::NoPackageName{}, "Java metadata response is missing package name"},
      {JavaDownloadError::NoDownloadURL{}, "Java metadata response is missing download URL"},
      {JavaDownloadError::NoFileNameInURL{}, "download URL does not contain a file name"},
      {JavaDownloadError::NoFileExtensionInName{},
       "archive name does not have the expected file extension"},
  };
  // Matched to `cases` by index, so both arrays must keep the same order and length.
  const std::string_view names[] = {
      "NoJavaVersionsAvailable", "InvalidDownloadedJava", "NoVersionsArray",      "NoPackageName",
      "NoDownloadURL",           "NoFileNameInURL",       "NoFileExtensionInName"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [e, text] = cases[i];
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(fmt::format("{}", e), text);
    // The alternate form of a general error joins its sources with ": ", so getting the bare text
    // back shows that nothing was chained.
    EXPECT_EQ(fmt::format("{:#}", general_error_from(e)), text);
    EXPECT_EQ(fmt::format("{:?}", e), names[i]);
    EXPECT_EQ(fmt::format("{:#?}", e), names[i]);
    EXPECT_EQ(e.source(), nullptr);
  }
}

TEST(JavaDownloadErrorTest, WrappingVariantsEmbedAndReportTheirLowerError) {
  // Named locals, because the table below holds references to the lower errors and to the variants
  // made from them.
  const HttpError http(HttpError::Kind::Status, "Not Found", "https://api.test/metadata", 404);
  const JsonError json("expected value", 1, 1);
  const UrlParseError url = UrlParseError::RelativeUrlWithoutBase{};
  const IoError io = IoError::from_errno(ENOSPC);
  const ZipExtractError zip = IoError::from_errno(EIO);

  // Each lower type converts into its own variant.
  const JavaDownloadError from_http = http, from_json = json, from_url = url, from_io = io,
                          from_zip = zip;
  const struct {
    const JavaDownloadError& error;
    std::string name;
    std::string prefix;
    const Error& lower;
  } cases[] = {
      {from_http, "Http", "network request failed while downloading Java: ", http},
      {from_json, "Json", "failed to parse Java metadata JSON: ", json},
      {from_url, "Url", "failed to parse Java download URL: ", url},
      {from_io, "Io", "file I/O failed while downloading/installing Java: ", io},
      {from_zip, "Extract", "failed to extract Java archive: ", zip},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fmt::format("{}", c.error), c.prefix + c.lower.display());
    // The alternate flag does not change a component error's own text.
    EXPECT_EQ(fmt::format("{:#}", c.error), c.prefix + c.lower.display());
    // The compact form is the variant name around the lower debug text, as in "Json(...)"; the
    // pretty form below puts that text on its own indented line with a trailing comma.
    EXPECT_EQ(fmt::format("{:?}", c.error), c.name + "(" + c.lower.debug(false) + ")");
    EXPECT_EQ(fmt::format("{:#?}", c.error),
              c.name + "(\n    " + debug_indent(c.lower.debug(true)) + ",\n)");
    // ASSERT rather than EXPECT, since the next line dereferences the pointer.
    ASSERT_NE(c.error.source(), nullptr);
    EXPECT_EQ(c.error.source()->display(), c.lower.display());
  }
}

// The zip text appears twice because the outer error embeds it in its own message and also reports
// the zip error as its source. The chain is therefore three long: outer error, zip error, I/O
// error. In the debug form the outer text stands first and only the two causes are numbered, from
// 0.
TEST(JavaDownloadErrorTest, ExtractChainRepeatsTheZipTextThenItsSource) {
  const IoError io = IoError::from_errno(EIO);
  const ZipExtractError zip = io;
  const auto e = general_error_from(JavaDownloadError(zip));
  EXPECT_EQ(fmt::format("{:#}", e), "failed to extract Java archive: " + zip.display() + ": " +
                                        zip.display() + ": " + io.display());
  EXPECT_EQ(error_chain(e).size(), 3u);
  EXPECT_EQ(fmt::format("{:?}", e), "failed to extract Java archive: " + zip.display() +
                                        "\n\nCaused by:\n    0: " + zip.display() +
                                        "\n    1: " + io.display());
}

}  // namespace
}  // namespace korvel
