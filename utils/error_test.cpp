/*
 * Checks the error types through their fmt forms: plain, alternate, report and pretty debug. A
 * small two-variant enumeration plays the component error, with one variant that has a source and
 * one that has none. The tests wrap it, a plain message or a shared not-found error in context and
 * compare whole strings, so a change of wording, indent or separator shows up. The system's
 * wording comes from a constant computed at start-up, except where the debug form is spelled out.
 */
#include "utils/error.hpp"

#include <gtest/gtest.h>

#include "utils/instance_id.hpp"

namespace korvel {
namespace {

// A two-variant enumeration in the shape every component error takes:
// variants first, in a namespace named after the enumeration.
namespace demo_error {
// Having no error_source(), it does not satisfy HasErrorSource, so source() returns null and the
// chain ends here.
struct Empty {
  static constexpr std::string_view name = "Empty";
  std::string display() const { return "instance id is empty"; }
  std::string debug(bool) const { return "Empty"; }
};
// The text ends with the source's own text, which is the shape that makes the alternate form
// repeat the cause and error_chain_text drop it.
struct Io {
  static constexpr std::string_view name = "Io";
  IoError source_error;
  std::string display() const {
    return fmt::format("file I/O failed while launching: {}", source_error);
  }
  std::string debug(bool pretty) const {
    return DebugTuple("Io", pretty).field(source_error).finish();
  }
  // Points into the variant held by the error, so the pointer lasts only as long as that error
  // object.
  const Error* error_source() const { return &source_error; }
};
}  // namespace demo_error

struct DemoError : ErrorEnum<DemoError, demo_error::Empty, demo_error::Io> {
  using ErrorEnum::ErrorEnum;
};

const IoError kNotFound = IoError::from_errno(ENOENT);
// Built from kNotFound, so it must stay below it: these constants are initialized in order of
// definition.
const std::string kNotFoundText = kNotFound.display();

TEST(ErrorTest, ContextOverIoShowsContextPlainAndChainAlternate) {
  auto e = with_context(kNotFound, "Failed to save");
  EXPECT_EQ(fmt::format("{}", e), "Failed to save");
  EXPECT_EQ(fmt::format("{:#}", e), "Failed to save: " + kNotFoundText);
}

TEST(ErrorTest, WrappingVariantShowsCauseTwiceInAlternate) {
  auto e = general_error_from(DemoError(demo_error::Io{kNotFound}));
  EXPECT_EQ(fmt::format("{:#}", e),
            "file I/O failed while launching: " + kNotFoundText + ": " + kNotFoundText);
  // A component error ignores the alternate flag.
  DemoError direct(demo_error::Io{kNotFound});
  EXPECT_EQ(fmt::format("{:#}", direct), fmt::format("{}", direct));
}

// What a player reads: each cause once, context and all.
TEST(ErrorTest, ChainTextWritesEachCauseOnce) {
  const DemoError wrapping(demo_error::Io{kNotFound});
  const std::string io_text = "file I/O failed while launching: " + kNotFoundText;
  // In the second case the chain has three links; the last is dropped because the middle one, not
  // the outermost, ends with its text.
  const std::pair<GeneralError, std::string> cases[] = {
      {general_error_from(wrapping), io_text},
      {with_context(wrapping, "Failed to save"), "Failed to save: " + io_text},
      {with_context(kNotFound, "Failed to save"), "Failed to save: " + kNotFoundText},
      {with_context(with_context(general_error_msg("inner"), "middle"), "outer"),
       "outer: middle: inner"},
      {general_error_msg("backend has not been fetched"), "backend has not been fetched"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error_chain_text(error), text);
}

// With no cause, the report is the bare display text without a "Caused by:" heading.
TEST(ErrorTest, MessageHasChainOfOne) {
  auto e = general_error_msg("backend has not been fetched");
  EXPECT_EQ(fmt::format("{}", e), "backend has not been fetched");
  EXPECT_EQ(fmt::format("{:#}", e), "backend has not been fetched");
  EXPECT_EQ(fmt::format("{:?}", e), "backend has not been fetched");
  EXPECT_EQ(error_chain(e).size(), 1u);
}

TEST(ErrorTest, FormattedMessage) {
  auto e = general_error_msg("installed instance {} not found", "abc");
  EXPECT_EQ(e.display(), "installed instance abc not found");
  // A text without arguments is taken as it is, braces included.
  EXPECT_EQ(general_error_msg(std::string("a {} b")).display(), "a {} b");
}

TEST(ErrorTest, ReportWithOneCauseIsIndentedUnnumbered) {
  auto e = with_context(general_error_msg("inner"), "outer");
  EXPECT_EQ(fmt::format("{:?}", e), "outer\n\nCaused by:\n    inner");
}

// Three links make two causes, and two are enough to switch numbering on.
TEST(ErrorTest, ReportWithTwoCausesIsNumbered) {
  auto e = with_context(general_error_from(DemoError(demo_error::Io{kNotFound})), "outer");
  EXPECT_EQ(fmt::format("{:?}", e),
            "outer\n\nCaused by:\n    0: file I/O failed while launching: " + kNotFoundText +
                "\n    1: " + kNotFoundText);
}

TEST(ErrorTest, ReportIndentsMultiLineCauses) {
  auto e = with_context(general_error_msg("line one\nline two"), "outer");
  EXPECT_EQ(fmt::format("{:?}", e), "outer\n\nCaused by:\n    line one\n    line two");
}

TEST(ErrorTest, DebugForms) {
  DemoError e(demo_error::Io{kNotFound});
  EXPECT_EQ(fmt::format("{:?}", DemoError(demo_error::Empty{})), "Empty");
  // The system message is written out here, since kNotFoundText also carries "(os error 2)" and
  // would not match the message field.
  EXPECT_EQ(fmt::format("{:?}", e),
            "Io(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })");
  EXPECT_EQ(fmt::format("{:#?}", e),
            "Io(\n    Os {\n        code: 2,\n        kind: NotFound,\n        message: \"No such "
            "file or directory\",\n    },\n)");
  EXPECT_TRUE(e.is<demo_error::Io>());
  // Compares addresses: source() must give the stored error itself, not a copy.
  EXPECT_EQ(e.source(), &e.get<demo_error::Io>()->source_error);
}

TEST(ErrorTest, DebugQuoteEscapes) {
  EXPECT_EQ(debug_quote("a\"b\\c\n\t\x01"), R"("a\"b\\c\n\t\u{1}")");
}

TEST(ErrorTest, CatalogMessageEmbedsTheInstanceIdText) {
  auto check = validate_instance_id("My Pack");
  ASSERT_FALSE(check);
  auto e = general_error_msg("invalid instance id '{}' in catalog {}: {}", "My Pack",
                             "https://backend.test/manifest.json", check.error());
  const std::string text =
      "invalid instance id 'My Pack' in catalog https://backend.test/manifest.json: instance id "
      "must start with a lowercase letter and contain only lowercase letters, digits, hyphens, "
      "and underscores";
  EXPECT_EQ(fmt::format("{}", e), text);
  // A formatted message keeps no source of its own.
  EXPECT_EQ(fmt::format("{:#}", e), text);
  EXPECT_EQ(fmt::format("{:?}", e), text);
}

TEST(ErrorTest, AlternateDebugOfGeneralErrorIsTheHeldDerivedForm) {
  DemoError io(demo_error::Io{kNotFound});
  EXPECT_EQ(fmt::format("{:#?}", general_error_from(io)), fmt::format("{:#?}", io));
  // The context form nests the debug text of its source, so the plain message appears quoted.
  EXPECT_EQ(fmt::format("{:#?}", with_context(general_error_msg("inner"), "outer")),
            "Error {\n    context: \"outer\",\n    source: \"inner\",\n}");
}

}  // namespace
}  // namespace korvel
