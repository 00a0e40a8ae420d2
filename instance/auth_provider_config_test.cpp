/*
 * Pins the debug output, the equality and the JSON forms of AuthProviderConfig. Values built with
 * its named constructors serve as the expected results, and each test makes its own, so the tests
 * need no order. JSON input takes three routes: json_read on text, parse_auth_provider_config on
 * an already parsed tree, and parse_auth_provider_config_in_metadata on a reader. The first two
 * treat repeated keys differently: the text route refuses them, while the tree has settled them
 * before the configuration is read.
 */
#include "instance/auth_provider_config.hpp"

#include "utils/json.hpp"
#include "utils/json_value.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Field values are printed quoted and escaped, so the quote inside the URL a"b must come out as
// a\"b. Providers without fields print the bare struct name, with no braces.
TEST(AuthProviderConfigDebug, CompactForms) {
  EXPECT_EQ(AuthProviderConfig::microsoft().debug(), "Microsoft(MicrosoftAuthProvider)");
  EXPECT_EQ(AuthProviderConfig::offline().debug(), "Offline(OfflineAuthProvider)");
  EXPECT_EQ(AuthProviderConfig::telegram("https://tg.example/a\"b").debug(),
            R"(Telegram(TGAuthProvider { auth_base_url: "https://tg.example/a\"b" }))");
  EXPECT_EQ(
      AuthProviderConfig::ely_by("id-1", "s3cret", "Name").debug(),
      R"(ElyBy(ElyByAuthProvider { client_id: "id-1", client_secret: "<redacted>", launcher_name: "Name" }))");
}

// In the pretty form each nesting level adds four spaces and each entry ends in a comma, so the
// fields of a provider sit eight spaces deep. The strings are compared whole, so a changed indent
// or a lost trailing comma fails here.
TEST(AuthProviderConfigDebug, PrettyForms) {
  EXPECT_EQ(AuthProviderConfig::microsoft().debug(true),
            "Microsoft(\n    MicrosoftAuthProvider,\n)");
  EXPECT_EQ(AuthProviderConfig::telegram("https://tg.example").debug(true),
            "Telegram(\n"
            "    TGAuthProvider {\n"
            "        auth_base_url: \"https://tg.example\",\n"
            "    },\n"
            ")");
  EXPECT_EQ(AuthProviderConfig::ely_by("id", "x", "L").debug(true),
            "ElyBy(\n"
            "    ElyByAuthProvider {\n"
            "        client_id: \"id\",\n"
            "        client_secret: \"<redacted>\",\n"
            "        launcher_name: \"L\",\n"
            "    },\n"
            ")");
}

TEST(AuthProviderConfigDebug, SecretNeverShown) {
  // The mask is the same whatever the secret, the empty one included, so not
  // even its length leaks.
  for (std::string secret : {"", "Q", "topsecret-value-1234567890", "<redacted>x"}) {
    // Both layouts are checked, so that the pretty form cannot skip the mask.
    for (bool pretty : {false, true}) {
      auto text = AuthProviderConfig::ely_by("cid", secret, "n").debug(pretty);
      // Differs from the first value in the secret alone, so equal texts show that the output does
      // not depend on it.
      auto masked = AuthProviderConfig::ely_by("cid", "other", "n").debug(pretty);
      EXPECT_EQ(text, masked);
      // An empty string is found at position 0 of any text, so this check would fail for the empty
      // secret; the comparison above covers that case.
      if (!secret.empty()) {
        EXPECT_EQ(text.find(secret), std::string::npos);
      }
    }
  }
}

// Texts are compared as they stand, with no URL or case normalisation: a trailing slash or "A"
// against "a" makes two configurations differ. The client secret counts too, although the debug
// form hides it.
TEST(AuthProviderConfig, EqualityComparesEveryText) {
  EXPECT_EQ(AuthProviderConfig::microsoft(), AuthProviderConfig::microsoft());
  EXPECT_EQ(AuthProviderConfig::offline(), AuthProviderConfig::offline());
  EXPECT_NE(AuthProviderConfig::microsoft(), AuthProviderConfig::offline());
  EXPECT_NE(AuthProviderConfig::telegram("https://a"), AuthProviderConfig::telegram("https://a/"));
  EXPECT_NE(AuthProviderConfig::ely_by("i", "s1"), AuthProviderConfig::ely_by("i", "s2"));
  EXPECT_NE(AuthProviderConfig::ely_by("i", "s", "A"), AuthProviderConfig::ely_by("i", "s", "a"));
  // Leaving out the launcher name is the same as passing the default, so the two cannot be told
  // apart afterwards.
  EXPECT_EQ(AuthProviderConfig::ely_by("i", "s"),
            AuthProviderConfig::ely_by("i", "s", "Korvel Launcher"));
}

TEST(AuthProviderConfig, KindAndTag) {
  EXPECT_EQ(AuthProviderConfig::ely_by("i", "s").tag(), "ely.by");
  EXPECT_EQ(AuthProviderConfig::ely_by("i", "s").kind(), AuthProviderConfig::Kind::ElyBy);
  EXPECT_EQ(AuthProviderConfig::telegram("").tag(), "telegram");
  // "Korvel Launcher" has 6 + 1 + 8 = 15 characters.
  EXPECT_EQ(default_launcher_name().size(), 15u);
}

// The tag may stand anywhere in an object, and members that the chosen provider does not use are
// skipped, as "auth_base_url" is for offline. In the array form position replaces names: the tag
// comes first, then the fields in declaration order, and only the trailing launcher name may be
// left out.
TEST(AuthProviderConfigJson, ReadsEveryForm) {
  const std::pair<const char*, AuthProviderConfig> cases[] = {
      {R"({"type":"microsoft"})", AuthProviderConfig::microsoft()},
      {R"({"auth_base_url":"x","extra":[1],"type":"offline"})", AuthProviderConfig::offline()},
      {R"({"auth_base_url":"https://tg.example/","type":"telegram"})",
       AuthProviderConfig::telegram("https://tg.example/")},
      {R"({"type":"telegram","auth_base_url":""})", AuthProviderConfig::telegram("")},
      {R"({"client_id":"c","type":"ely.by","client_secret":"s"})",
       AuthProviderConfig::ely_by("c", "s", "Korvel Launcher")},
      {R"({"client_id":"c","client_secret":"s","launcher_name":"L","type":"ely.by"})",
       AuthProviderConfig::ely_by("c", "s", "L")},
      {R"(["telegram","https://tg.example"])", AuthProviderConfig::telegram("https://tg.example")},
      {R"(["ely.by","c","s"])", AuthProviderConfig::ely_by("c", "s")},
      {R"(["ely.by","c","s","L"])", AuthProviderConfig::ely_by("c", "s", "L")},
      {R"(["microsoft"])", AuthProviderConfig::microsoft()},
  };
  for (const auto& [input, expected] : cases) {
    auto got = json_read<AuthProviderConfig>(input);
    // Stops before *got is read, since a failed result holds no value.
    ASSERT_TRUE(got) << input << " -> " << got.error().display();
    EXPECT_EQ(*got, expected) << input;
  }
}

TEST(AuthProviderConfigJson, WritesTagFirstAndEveryField) {
  const std::pair<AuthProviderConfig, const char*> cases[] = {
      {AuthProviderConfig::microsoft(), R"({"type":"microsoft"})"},
      {AuthProviderConfig::offline(), R"({"type":"offline"})"},
      {AuthProviderConfig::telegram("https://t\\\"g\n"),
       R"({"type":"telegram","auth_base_url":"https://t\\\"g\n"})"},
      {AuthProviderConfig::ely_by("c", "s"),
       R"({"type":"ely.by","client_id":"c","client_secret":"s","launcher_name":"Korvel Launcher"})"},
  };
  for (const auto& [config, written] : cases) {
    // Starting from "[" instead of an empty string shows that the writer appends and keeps what
    // the caller already had.
    std::string out = "[";
    ser_auth_provider_config(config, out);
    EXPECT_EQ(out, "[" + std::string(written));
    // Reading the written text back must give an equal value, which ties the writer's member names
    // and escapes to the reader's.
    EXPECT_EQ(json_read<AuthProviderConfig>(written).value(), config);
  }
}

// Each message is a fragment looked up in the full error text. The two arrays with too many
// elements have an empty fragment, which matches any text, so for them only the refusal is
// checked. A null launcher name is an error; only a missing one takes the default.
TEST(AuthProviderConfigJson, InvalidConfigurations) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"Microsoft"})",
       "unknown variant `Microsoft`, expected one of `microsoft`, `telegram`, `ely.by`, `offline`"},
      {R"({"type":" microsoft"})", "unknown variant ` microsoft`"},
      {R"({"type":0})", "invalid type: integer `0`"},
      {R"({"auth_base_url":"x"})", "missing field `type`"},
      {R"({"type":"offline","type":"offline"})", "duplicate field `type`"},
      {R"({"type":"telegram"})", "missing field `auth_base_url`"},
      {R"({"type":"ely.by"})", "missing field `client_id`"},
      {R"({"type":"ely.by","client_id":"c"})", "missing field `client_secret`"},
      {R"({"type":"ely.by","client_id":"c","client_secret":"s","launcher_name":null})",
       "invalid type: null"},
      {R"({"type":"ely.by","client_id":"c","client_id":"c","client_secret":"s"})",
       "duplicate field `client_id`"},
      {R"({"type":"telegram","auth_base_url":5})", "invalid type: integer `5`"},
      {"[]", "invalid length 0"},
      {R"(["telegram"])", "invalid length 1"},
      {R"(["ely.by","c"])", "invalid length 2"},
      {R"(["ely.by","c","s","L","x"])", ""},
      {R"(["microsoft","x"])", ""},
      {R"("microsoft")", "invalid type: string"},
      {"null", "invalid type: null"},
  };
  for (const auto& [input, message] : cases) {
    auto got = json_read<AuthProviderConfig>(input);
    ASSERT_FALSE(got) << input;
    EXPECT_NE(got.error().display().find(message), std::string::npos)
        << input << " -> " << got.error().display();
  }
}

// The parsed tree holds one value per key, so "b" has replaced "a" before the configuration is
// read. The same repetition given to json_read is a duplicate field error.
TEST(AuthProviderConfigJson, TreeReaderKeepsTheLastRepeatedKey) {
  auto tree =
      json_parse_value(R"({"type":"ely.by","client_id":"a","client_id":"b","client_secret":"s"})");
  ASSERT_TRUE(tree);
  auto got = parse_auth_provider_config(*tree);
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, AuthProviderConfig::ely_by("b", "s"));
  auto bad = parse_auth_provider_config(JsonValue::parse(R"({"type":"ely"})"));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().display().find("unknown variant `ely`"), std::string::npos);
}

TEST(AuthProviderConfigJson, OptionalMemberAndTags) {
  json::Reader none(" null");
  // Starts with a value so that the test can tell null clearing the output from null leaving it
  // untouched.
  std::optional<AuthProviderConfig> out = AuthProviderConfig::offline();
  ASSERT_TRUE(parse_auth_provider_config_in_metadata(none, out));
  EXPECT_FALSE(out);
  json::Reader some(R"({"type":"offline"})");
  ASSERT_TRUE(parse_auth_provider_config_in_metadata(some, out));
  EXPECT_EQ(out, AuthProviderConfig::offline());

  EXPECT_EQ(auth_provider_kind_from_tag("ely.by").value(), AuthProviderConfig::Kind::ElyBy);
  // Tags are compared with their case, so the variant's name "Offline" does not pass for the tag
  // "offline".
  auto unknown = auth_provider_kind_from_tag("Offline");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(),
            "unknown variant `Offline`, expected one of `microsoft`, `telegram`, `ely.by`, "
            "`offline`");
}

}  // namespace
}  // namespace korvel
