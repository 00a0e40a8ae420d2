#include "instance/auth_provider_config.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(AuthProviderConfigDebug, CompactForms) {
  EXPECT_EQ(AuthProviderConfig::microsoft().debug(), "Microsoft(MicrosoftAuthProvider)");
  EXPECT_EQ(AuthProviderConfig::offline().debug(), "Offline(OfflineAuthProvider)");
  EXPECT_EQ(AuthProviderConfig::telegram("https://tg.example/a\"b").debug(),
            R"(Telegram(TGAuthProvider { auth_base_url: "https://tg.example/a\"b" }))");
  EXPECT_EQ(
      AuthProviderConfig::ely_by("id-1", "s3cret", "Name").debug(),
      R"(ElyBy(ElyByAuthProvider { client_id: "id-1", client_secret: "<redacted>", launcher_name: "Name" }))");
}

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
    for (bool pretty : {false, true}) {
      auto text = AuthProviderConfig::ely_by("cid", secret, "n").debug(pretty);
      auto masked = AuthProviderConfig::ely_by("cid", "other", "n").debug(pretty);
      EXPECT_EQ(text, masked);
      if (!secret.empty()) {
        EXPECT_EQ(text.find(secret), std::string::npos);
      }
    }
  }
}

TEST(AuthProviderConfig, EqualityComparesEveryText) {
  EXPECT_EQ(AuthProviderConfig::microsoft(), AuthProviderConfig::microsoft());
  EXPECT_EQ(AuthProviderConfig::offline(), AuthProviderConfig::offline());
  EXPECT_NE(AuthProviderConfig::microsoft(), AuthProviderConfig::offline());
  EXPECT_NE(AuthProviderConfig::telegram("https://a"), AuthProviderConfig::telegram("https://a/"));
  EXPECT_NE(AuthProviderConfig::ely_by("i", "s1"), AuthProviderConfig::ely_by("i", "s2"));
  EXPECT_NE(AuthProviderConfig::ely_by("i", "s", "A"), AuthProviderConfig::ely_by("i", "s", "a"));
  EXPECT_EQ(AuthProviderConfig::ely_by("i", "s"),
            AuthProviderConfig::ely_by("i", "s", "Korvel Launcher"));
}

TEST(AuthProviderConfig, KindAndTag) {
  EXPECT_EQ(AuthProviderConfig::ely_by("i", "s").tag(), "ely.by");
  EXPECT_EQ(AuthProviderConfig::ely_by("i", "s").kind(), AuthProviderConfig::Kind::ElyBy);
  EXPECT_EQ(AuthProviderConfig::telegram("").tag(), "telegram");
  EXPECT_EQ(default_launcher_name().size(), 15u);
}

}  // namespace
}  // namespace korvel
