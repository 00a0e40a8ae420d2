/*
 * Pins the texts a LaunchError yields: its display, its debug and pretty debug forms, and the
 * chain of sources behind it. Errors are built from an alternative directly or by converting a
 * lower-level error, then compared with text written out in full or composed from the inner
 * error's own display. Wrapping one in a GeneralError gives a second view, where the alternate
 * format joins the whole chain with colons.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "backend/launch_errors.hpp"
#include "testing/log_capture.hpp"

namespace korvel {
namespace {

const AccountKey kSteve{*Uuid::parse("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"), "Steve"};
// The id stands bare and only the name is quoted. The expected texts below embed this form in
// displays as well as in debug output.
const std::string kSteveDebug = "(0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0, \"Steve\")";

// An error without a source gives just its own display here; one with sources gives each link's
// display in order, outermost first.
std::string alt(const Error& e) { return fmt::format("{:#}", GeneralError(e.share())); }

TEST(LaunchErrorTest, DisplayTexts) {
  const struct {
    LaunchError error;
    std::string display;
    std::string debug;
  } cases[] = {
      {LaunchError::NoAccount{}, "no account is available for launch", "NoAccount"},
      {LaunchError::InstanceNotFound{InstanceHandle("local:5b0c")},
       "installed instance local:5b0c was not found",
       "InstanceNotFound(InstanceHandle(\"local:5b0c\"))"},
      {LaunchError::AccountNotFound{kSteve}, "account " + kSteveDebug + " was not found",
       "AccountNotFound(" + kSteveDebug + ")"},
      {LaunchError::IncompatibleAccount{kSteve, AuthProviderConfig::microsoft()},
       "account " + kSteveDebug +
           " is not compatible with required auth provider Microsoft(MicrosoftAuthProvider)",
       "IncompatibleAccount { account: " + kSteveDebug +
           ", required: Microsoft(MicrosoftAuthProvider) }"},
      {LaunchError::NoCompatibleAccount{AuthProviderConfig::offline()},
       "no account is available for auth provider Offline(OfflineAuthProvider)",
       "NoCompatibleAccount(Offline(OfflineAuthProvider))"},
      {LaunchError::NoCompatibleAccount{AuthProviderConfig::telegram("https://tg.test/api")},
       "no account is available for auth provider Telegram(TGAuthProvider { auth_base_url: "
       "\"https://tg.test/api\" })",
       "NoCompatibleAccount(Telegram(TGAuthProvider { auth_base_url: \"https://tg.test/api\" }))"},
      {LaunchError::MissingClasspathEntry{"/data/libraries/a.jar"},
       "classpath entry does not exist: /data/libraries/a.jar",
       "MissingClasspathEntry(\"/data/libraries/a.jar\")"},
      {LaunchError::MissingAuthlibInjector{"C:\\data\\authlib.jar"},
       "authlib-injector is missing at C:\\data\\authlib.jar",
       "MissingAuthlibInjector(\"C:\\\\data\\\\authlib.jar\")"},
  };
  // The alternate flag changes nothing on the LaunchError itself. Only the GeneralError wrapper
  // turns it into a chain, and with no source that chain has a single link, so all three texts
  // agree.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(fmt::format("{}", c.error), c.display);
    EXPECT_EQ(fmt::format("{:#}", c.error), c.display);
    EXPECT_EQ(fmt::format("{:?}", c.error), c.debug);
    // None of these reports a source: the chain ends at them.
    EXPECT_EQ(c.error.source(), nullptr);
    EXPECT_EQ(alt(c.error), c.display);
  }
}

// Each nesting level adds four spaces, and every element ends in a comma, the last one too. The
// account is a tuple inside a struct, so its parts land at eight spaces.
TEST(LaunchErrorTest, PrettyDebugPutsEachFieldOnItsOwnLine) {
  const LaunchError e = LaunchError::IncompatibleAccount{kSteve, AuthProviderConfig::microsoft()};
  EXPECT_EQ(fmt::format("{:#?}", e),
            "IncompatibleAccount {\n"
            "    account: (\n"
            "        0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0,\n"
            "        \"Steve\",\n"
            "    ),\n"
            "    required: Microsoft(\n"
            "        MicrosoftAuthProvider,\n"
            "    ),\n"
            "}");
}

TEST(LaunchErrorTest, ElyBySecretNeverShows) {
  // Different secrets, including an empty one, give the same texts: neither
  // the secret nor its length shows anywhere.
  const std::string secrets[] = {"", "x", "Zq9-very-long-client-secret-Zq9"};
  // One entry per secret, holding every rendering of both errors, so that whole outputs can be
  // compared across secrets.
  std::vector<std::string> texts;
  testing::LogCapture log;
  for (const auto& secret : secrets) {
    const auto config = AuthProviderConfig::ely_by("korvel-client", secret, "Korvel Pack");
    const LaunchError errors[] = {
        LaunchError::NoCompatibleAccount{config},
        LaunchError::IncompatibleAccount{kSteve, config},
    };
    std::string all;
    for (const auto& e : errors) {
      const auto general = general_error_from(e);
      // Logging is a separate way out for the text, so it is exercised along with the direct
      // formatting.
      log_error("launcher_backend::launch", "Failed to launch instance {}: {:#}", "x", general);
      all += fmt::format("{}|{:#}|{:?}|{:#?}|{:#}|{:?}|{:#?}\n", e, e, e, e, general, general,
                         general);
    }
    // An empty string is found at position 0 of any text, so this search can only be made for the
    // other two secrets. The equality checks after the loop cover the empty one.
    if (!secret.empty()) {
      EXPECT_EQ(all.find(secret), std::string::npos) << all;
    }
    // The other fields must still show; otherwise a config that was left out altogether would pass
    // the search for the secret.
    EXPECT_NE(all.find("client_id: \"korvel-client\""), std::string::npos) << all;
    EXPECT_NE(all.find("launcher_name: \"Korvel Pack\""), std::string::npos) << all;
    texts.push_back(all);
  }
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(texts[1], texts[2]);
  EXPECT_FALSE(log.contains(secrets[2]));
  // Three secrets times two errors, one message each. The count shows that the log was really
  // captured, without which the check above would prove nothing.
  EXPECT_EQ(log.messages().size(), 6u);
  // Fixes the exact place of the mask in the display. The doubled braces are format escapes for
  // single ones.
  EXPECT_EQ(fmt::format("{}", LaunchError(LaunchError::NoCompatibleAccount{
                                  AuthProviderConfig::ely_by("id", "secret", "name")})),
            fmt::format("no account is available for auth provider ElyBy(ElyByAuthProvider {{ "
                        "client_id: \"id\", client_secret: {}, launcher_name: \"name\" }})",
                        kMaskedSecret));
}

TEST(LaunchErrorTest, InstanceMetadataNestsAndChains) {
  const JsonError json("expected `,` or `}`", 4, 2);
  // Each conversion adds one layer: the JSON error becomes the metadata error's source, which in
  // turn becomes the launch error's.
  const InstanceMetadataError metadata = json;
  const LaunchError e = metadata;
  const std::string inner = "failed to parse instance metadata JSON: " + json.display();
  EXPECT_EQ(e.display(), "failed while processing instance metadata: " + inner);
  const auto chain = error_chain(e);
  // Fatal on a mismatch, because the next lines index into the chain.
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[1]->display(), inner);
  EXPECT_EQ(chain[2]->display(), json.display());
  EXPECT_EQ(fmt::format("{:?}", e), "InstanceMetadata(Json(" + json.debug(false) + "))");

  const LaunchError missing = InstanceMetadataError(InstanceMetadataError::MissingAssetIndex{});
  // The text appears twice because the launch error's display already includes its source's
  // display, and the chain then prints that source again.
  EXPECT_EQ(alt(missing),
            "failed while processing instance metadata: Missing asset index: Missing asset index");
}

TEST(LaunchErrorTest, AuthWrapsTheFlowError) {
  const AuthFlowError flow = AuthFlowError::InfiniteAuthLoop{};
  const LaunchError e = flow;
  EXPECT_EQ(e.display(), "authentication failed: " + flow.display());
  ASSERT_NE(e.source(), nullptr);
  EXPECT_EQ(e.source()->display(), flow.display());
  EXPECT_EQ(fmt::format("{:?}", e), "Auth(" + flow.debug(false) + ")");
}

TEST(LaunchErrorTest, IoShowsTheSystemTextTwiceInTheChain) {
  const IoError io = IoError::from_errno(ENOENT);
  const LaunchError e = io;
  EXPECT_EQ(alt(e), "file I/O failed while launching: " + io.display() + ": " + io.display());
  EXPECT_EQ(fmt::format("{:?}", e), "Io(" + io.debug(false) + ")");
}

TEST(LaunchErrorTest, JavaPrepareShowsOnlyTheOutermostTextButChainsOn) {
  // Built from the inside out: the last context added is the outermost text and the first one
  // displayed.
  const auto general =
      with_context(with_context(general_error_msg("Java 21 is still missing after download"),
                                "failed to unpack runtime"),
                   "Java step failed");
  const LaunchError e = general;
  EXPECT_EQ(e.display(), "failed to prepare Java for launch: Java step failed");
  // Four links: the launch error, whose display already carries the outermost context, then the
  // three layers of the general error. That is why "Java step failed" comes twice in a row.
  EXPECT_EQ(
      alt(e),
      "failed to prepare Java for launch: Java step failed: Java step failed: failed to unpack "
      "runtime: Java 21 is still missing after download");
  // As a report, the launch error is the headline and all three layers are numbered causes.
  // Embedded in the debug form below, the outermost layer is the headline itself, leaving two
  // causes.
  EXPECT_EQ(fmt::format("{:?}", general_error_from(e)),
            "failed to prepare Java for launch: Java step failed\n\nCaused by:\n"
            "    0: Java step failed\n    1: failed to unpack runtime\n"
            "    2: Java 21 is still missing after download");
  // Embedded, the general error prints its report; pretty, its derived form.
  EXPECT_EQ(fmt::format("{:?}", e),
            "JavaPrepare(Java step failed\n\nCaused by:\n    0: failed to unpack runtime\n"
            "    1: Java 21 is still missing after download)");
  // Without any context there is no cause list, and the pretty form is just the quoted message.
  EXPECT_EQ(fmt::format("{:#?}", LaunchError(general_error_msg("no runtime"))),
            "JavaPrepare(\n    \"no runtime\",\n)");
}

}  // namespace
}  // namespace korvel
