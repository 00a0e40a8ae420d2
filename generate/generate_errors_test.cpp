/*
 * Pins the texts and the nesting of the generator's errors: the one-line display, the chain of
 * sources, and the debug forms. Each wrapper type converts from the lower error it holds, so a
 * test builds a deep error by nesting constructors and then compares the texts from the innermost
 * layer outwards. A wrapper's display already ends in the lower text, and the chain prints that
 * lower text again as a link of its own. A changed prefix in one layer therefore shows up in the
 * expected texts of the layers above it.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "generate/instance_errors.hpp"

namespace korvel {
namespace {

// The "{:#}" form joins the display of the error and of each source below it with ": ", outermost
// first.
std::string alt(const Error& e) { return fmt::format("{:#}", GeneralError(e.share())); }

TEST(GenerateErrorsTest, NestedForgeFailureIsOneLineEndingInTheInstallerOutput) {
  // Four layers: the command error sits in an install error, that in a Forge error, and the
  // declaration itself converts the last one to GenerateError.
  const GenerateError e = ForgeError(ForgeInstallError(ForgeCommandError::CommandFailed{"boom"}));
  // Each expected text is its own prefix plus the text one layer down, in the order in which the
  // error was nested.
  const std::string installer = "Forge installer command failed: boom";
  const std::string run = "failed while running Forge installer command: " + installer;
  const std::string install = "failed to install Forge/Neoforge: " + run;
  const std::string top = "failed while generating Forge metadata: " + install;
  EXPECT_EQ(fmt::format("{}", e), top);
  // The chain repeats each lower text once and ends at the source-less output.
  EXPECT_EQ(alt(e), top + ": " + install + ": " + run + ": " + installer);
  // The debug form names the variant that holds each layer, not its type: a ForgeCommandError
  // inside a ForgeInstallError prints as RunForgeCommand.
  EXPECT_EQ(fmt::format("{:?}", e),
            "Forge(InstallForge(RunForgeCommand(CommandFailed(\"boom\"))))");
  // The pretty form indents four spaces per layer and puts a comma after each nested value, but
  // none after the outermost.
  EXPECT_EQ(fmt::format("{:#?}", e),
            "Forge(\n    InstallForge(\n        RunForgeCommand(\n            CommandFailed(\n"
            "                \"boom\",\n            ),\n        ),\n    ),\n)");
}

TEST(GenerateErrorsTest, DisplayTexts) {
  // The system's wording for ENOENT differs between platforms, so the expected texts are put
  // together from the error's own display.
  const IoError io = IoError::from_errno(ENOENT);
  const std::string os = io.display();
  // The wrapper decides the leading words: one and the same PrefixNotFound reads differently under
  // ForgeError and IncludeRulesError, as NoForgeProfiles does under LoaderMetadataError and
  // ForgeInstallError. The byte 0xFF in the "/tmp" path is not valid UTF-8 and must show as the
  // replacement character, bytes EF BF BD.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {ForgeError(StripPrefixError::PrefixNotFound{}).display(),
       "generated library path is outside installer libraries directory: prefix not found"},
      {IncludeRulesError(StripPrefixError::PrefixNotFound{}).display(),
       "content rule path is outside source_root: prefix not found"},
      {IncludeRulesError(RelativePathError::NonRelative{}).display(),
       "failed to convert include path to relative path: path contains non-relative component"},
      {ForgeVersionLookupError(ForgeVersionLookupError::ForgeVersionNotFound{"47.1.0", "1.20.1"})
           .display(),
       "Forge version 47.1.0 not found for minecraft 1.20.1"},
      {LoaderMetadataError(ForgeVersionLookupError::NoForgeProfiles{}).display(),
       "failed to resolve loader version: no forge profiles found"},
      {ForgeInstallError(ForgeVersionLookupError::NoForgeProfiles{}).display(),
       "failed to resolve Forge profile metadata: no forge profiles found"},
      {GenerateError(GenerateError::ModIdExtract{"mods/a.jar", "missing file name"}).display(),
       "failed to extract mod id from mods/a.jar: missing file name"},
      {GenerateError(GenerateError::UnknownOs{"amiga"}).display(),
       "unknown OS 'amiga', expected one of windows, osx, linux"},
      {GenerateError(GenerateError::UnknownOs{""}).display(),
       "unknown OS '', expected one of windows, osx, linux"},
      {GenerateError(GenerateError::InvalidModGlob{"mods/[a", "unclosed character class"})
           .display(),
       "invalid mod glob 'mods/[a': unclosed character class"},
      {ForgeCommandError(ForgeCommandPathError(io)).display(),
       "failed to resolve absolute path for Forge command: failed to canonicalize path for Forge "
       "command: " +
           os},
      {ForgeInstallError(ForgeWorkDirError(io)).display(),
       "failed to prepare Forge work directory layout: file I/O failed while preparing Forge work "
       "dir: " +
           os},
      {ForgeInstallError(ForgeInstallerDownloadError(io)).display(),
       "failed to download Forge installer: file I/O failed while writing installer: " + os},
      {ExtraForgeLibsError(MavenLibraryPathError::OutsideLibrariesDir{"/tmp/x\xff.jar"}).display(),
       "failed to parse extra forge library paths: extra forge library path is outside libraries "
       "dir: /tmp/x\xEF\xBF\xBD.jar"},
      {LoaderMetadataError(NeoforgeMetadataError(XmlError("unexpected end", 3, 1))).display(),
       "failed to fetch Neoforge maven metadata: failed to parse Neoforge maven metadata XML: "
       "unexpected end at line 3 column 1"},
  };
  // EXPECT goes on after a mismatch, so one run reports each wrong text.
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(GenerateErrorsTest, VariantsThatEndTheChain) {
  // Each element converts to GenerateError. Some are its own variants, others lie one or more
  // wrappers deep, so the loop sees chains of different lengths.
  const GenerateError ends[] = {
      GenerateError::VanillaVersionNotFound{},
      GenerateError::IncludeObjectsSet{},
      GenerateError::ModIdExtract{"a.jar", "failed to parse mod metadata TOML: x"},
      GenerateError::DuplicateModId{"sodium"},
      IncludeRulesError(IncludeRulesError::IncludeFileNotFound{"config/a.txt"}),
      IncludeRulesError(IncludeRulesError::IncludeFileIsDirectory{"config"}),
      IncludeRulesError(IncludeRulesError::IncludeDirectoryIsFile{"options.txt"}),
      FabricError(FabricError::NoVersionsFound{"1.0"}),
      ForgeError(LoaderMetadataError(ForgeVersionLookupError::NoForgeProfiles{})),
  };
  for (const auto& e : ends) {
    // Names the element in failure messages, as the checks below do not print it.
    SCOPED_TRACE(e.debug(false));
    const auto chain = error_chain(e);
    // The chain starts with the error itself. This has to be an ASSERT, because back() on an empty
    // vector is undefined.
    ASSERT_GE(chain.size(), 1u);
    EXPECT_EQ(chain.back()->source(), nullptr);
    // The last link shows no lower error of its own: its text is the end of
    // the outermost one.
    const std::string outer = e.display();
    const std::string last = chain.back()->display();
    EXPECT_EQ(outer.substr(outer.size() - last.size()), last);
  }
  // Without a lower error the chain is the error alone, whether the type is the outermost one or,
  // as with IncludeRulesError below, used without a wrapper.
  EXPECT_EQ(error_chain(GenerateError(GenerateError::VanillaVersionNotFound{})).size(), 1u);
  EXPECT_EQ(GenerateError(GenerateError::IncludeObjectsSet{}).display(),
            "objects must be unset in include rules");
  EXPECT_EQ(error_chain(IncludeRulesError(IncludeRulesError::IncludeFileNotFound{"a"})).size(), 1u);
}

TEST(GenerateErrorsTest, FabricChainShowsTheLowerTextTwice) {
  // Two links: the outer display ends in `inner`, and the FabricError below it prints `inner` once
  // more.
  const GenerateError e = FabricError(FabricError::NoVersionsFound{"1.0"});
  const std::string inner = "no Fabric versions found for game version 1.0";
  EXPECT_EQ(alt(e), "failed while generating Fabric metadata: " + inner + ": " + inner);
}

TEST(GenerateErrorsTest, WrappedLowerErrorsConvertAndAreSources) {
  // Each line converts the one before it without naming a variant, so the type of the lower error
  // alone picks the variant. The result is the chain forge, loader, promotions, http.
  const HttpError http(HttpError::Kind::Connect, "connection refused", "https://meta.test/v2");
  const ForgePromotionsFetchError promotions = http;
  const LoaderMetadataError loader = promotions;
  const ForgeError forge = loader;
  // An ASSERT, since the next line dereferences the source.
  ASSERT_NE(forge.source(), nullptr);
  EXPECT_EQ(forge.source()->display(), loader.display());
  EXPECT_EQ(alt(forge), forge.display() + ": " + loader.display() + ": " + promotions.display() +
                            ": " + http.display());
  EXPECT_EQ(promotions.display(),
            "network request failed while fetching Forge promotions metadata: " + http.display());
  // The HTTP error's own debug text is nested unchanged, so the test does not depend on how that
  // type prints its fields.
  EXPECT_EQ(fmt::format("{:?}", forge),
            "GetForgeVersion(ForgePromotions(Http(" + http.debug(false) + ")))");

  // Declared with its full type, so that ForgeInstallError receives a JavaDownloadError and not
  // the bare variant.
  const JavaDownloadError java = JavaDownloadError::NoJavaVersionsAvailable{};
  EXPECT_EQ(ForgeInstallError(java).display(),
            "failed to download Java runtime for Forge installer: no Java versions available");
  // A JsonError given to ForgeInstallError is reported as a failure to parse launcher profiles,
  // with line and column taken from its last two arguments.
  EXPECT_EQ(ForgeInstallError(JsonError("missing field `profiles`", 1, 2)).display(),
            "failed to parse launcher profiles JSON: missing field `profiles` at line 1 column 2");
}

TEST(GenerateErrorsTest, TupleVariantsPrintFieldsWithoutNames) {
  // Fields appear in declaration order: first the Forge version, then the Minecraft version.
  EXPECT_EQ(
      fmt::format("{:?}", ForgeVersionLookupError(
                              ForgeVersionLookupError::ForgeVersionNotFound{"47.1.0", "1.20.1"})),
      "ForgeVersionNotFound(\"47.1.0\", \"1.20.1\")");
  // In the pretty form each field gets its own line and a trailing comma.
  EXPECT_EQ(fmt::format("{:#?}", GenerateError(GenerateError::ModIdExtract{"a.jar", "m"})),
            "ModIdExtract(\n    \"a.jar\",\n    \"m\",\n)");
  EXPECT_EQ(fmt::format("{:?}", MavenLibraryPathError(MavenLibraryPathError::MissingFileName{"/"})),
            "MissingFileName(\"/\")");
}

}  // namespace
}  // namespace korvel
