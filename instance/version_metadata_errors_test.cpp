/*
 * Pins the exact wording of library and version metadata errors and the links between them. An
 * error is built from one of its variant structs or from a lower-level error; display() puts the
 * messages of the nested errors on one line, and source() gives the wrapped error, or null where
 * there is none.
 */
#include "instance/version_metadata_errors.hpp"

#include <gtest/gtest.h>

#include "instance/library_paths.hpp"

namespace korvel {
namespace {

TEST(LibraryMetadataErrorText, VariantsAndSources) {
  // The name is shown twice: as it stands in the prefix, and quoted with its backslash and quote
  // escaped after "got".
  LibraryMetadataError name(LibraryMetadataError::InvalidLibraryName{"a\\b\"c:d"});
  EXPECT_EQ(
      name.display(),
      "library 'a\\b\"c:d': invalid library name (expected group:artifact:version[:classifier], "
      "got \"a\\\\b\\\"c:d\")");
  EXPECT_EQ(name.source(), nullptr);
  LibraryMetadataError path(LibraryMetadataError::InvalidLibraryPath{"g:a:1", "x/../y"});
  EXPECT_EQ(path.display(), "library 'g:a:1': invalid library path 'x/../y'");
  EXPECT_EQ(LibraryMetadataError(LibraryMetadataError::InvalidNativeUrl{"g:a:1"}).display(),
            "library 'g:a:1': invalid native URL in classifier download");
  LibraryMetadataError paths(LibraryMetadataError::PathsLibrary{
      "g:a:1", LibraryPathError(LibraryPathError::InvalidLibraryPath{"p"})});
  EXPECT_EQ(paths.display(),
            "library 'g:a:1': failed to construct library path: Invalid library path: p");
  // The assertion stops the test before the next line would dereference a null source.
  ASSERT_NE(paths.source(), nullptr);
  EXPECT_EQ(paths.source()->display(), "Invalid library path: p");
  EXPECT_EQ(fmt::format("{:?}", path),
            R"(InvalidLibraryPath { library: "g:a:1", path: "x/../y" })");
}

TEST(VersionMetadataErrorText, ChainsOnOneLine) {
  VersionMetadataError in_version(VersionMetadataError::LibraryInVersion{
      "1.20.1",
      LibraryMetadataError(LibraryMetadataError::MissingLibraryUrl{"org.lwjgl:lwjgl:3.2.2"})});
  EXPECT_EQ(in_version.display(),
            "version '1.20.1': failed while processing library metadata: library "
            "'org.lwjgl:lwjgl:3.2.2': missing download URL (no `url` base URL and no "
            "`downloads.artifact`)");
  EXPECT_NE(in_version.source(), nullptr);

  VersionMetadataError missing(VersionMetadataError::MissingMinecraftArguments{});
  EXPECT_EQ(missing.display(), "missing minecraft arguments for legacy version metadata");
  EXPECT_EQ(missing.source(), nullptr);

  // Only the start of the text is compared, since the rest is the system's own message and differs
  // between platforms.
  VersionMetadataError read(
      JsonReadError(IoError(std::make_error_code(std::errc::no_such_file_or_directory))));
  EXPECT_TRUE(read.display().starts_with(
      "failed to read local version metadata JSON: failed to read JSON file from disk: "));
  // The cast shows that the source keeps its concrete type, and that the I/O error can still be
  // reached one step further down.
  const auto* inner = dynamic_cast<const JsonReadError*>(read.source());
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(inner->source(), nullptr);

  // The byte 0xFF is never valid in UTF-8. The message shows U+FFFD, the bytes EF BF BD, in its
  // place.
  VersionMetadataError hash(VersionMetadataError::HashFileIo{
      std::filesystem::path("/lib/a\xff.jar"), IoError::other("boom")});
  EXPECT_EQ(hash.display(), "failed to hash local library file /lib/a\xEF\xBF\xBD.jar: boom");

  // Three levels deep: the URL error sits in an assets error, which sits in the version error, and
  // each adds its own prefix.
  VersionMetadataError assets(
      AssetsMetadataError(UrlParseError(UrlParseError::RelativeUrlWithoutBase{})));
  EXPECT_EQ(
      assets.display(),
      "failed to gather assets metadata check tasks: failed to build asset object URL: relative "
      "URL without a base");
}

}  // namespace
}  // namespace korvel
