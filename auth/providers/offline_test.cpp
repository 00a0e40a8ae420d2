/*
 * Checks the offline provider at three levels: the UUID derivation against fixed values, the whole
 * flow run by run_auth_flow, and the record that create_offline_account builds. The UUID of "abc"
 * appears in each test, so the saved-token path and the direct record are tied to the same
 * derivation.
 */
#include "auth/providers/offline.hpp"

#include <gtest/gtest.h>

#include "testing/auth/auth_test_support.hpp"

namespace korvel {
namespace {

TEST(OfflineUuidTest, MatchesIndependentlyComputedValues) {
  // Computed once with Python's uuid.uuid3(uuid.NAMESPACE_DNS, name).
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "5bd670ce-29c8-3369-a8a1-10ce44c7259e"},
      {" abc", "b1684110-d2af-35f6-9a19-6c7578e875bf"},  // nothing is trimmed
      {"ABC", "b1c6c97a-e19a-3470-835b-e2ea5ce55917"},   // case is kept
      {"Steve", "e9df5bd1-28bb-31c6-8eb0-4ad41f47d874"},
      {"Игрок", "bdcebb3b-ff75-3129-9fd7-62f360b441fc"},  // UTF-8 bytes
      {"", "c87ee674-4ddc-3efe-a74e-dfe25da5d7b3"},
  };
  // The empty name is an accepted input as well: it gets a fixed UUID like the others.
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(offline_player_uuid(name).to_string(), expected) << name;
  }
  // uuid.uuid3(uuid.NAMESPACE_URL, "korvel-launcher:offline-provider")
  EXPECT_EQ(offline_provider_id().to_string(), "522c5e02-fdd9-3935-b5df-7ce039f0c827");
}

TEST(OfflineProviderTest, SignsInWithTheNicknameAndNeverRefreshes) {
  HttpClient ctx;
  const auto services = AuthServices::production();
  auto prompt = std::make_shared<testing::RecordingPrompt>();
  // No stored tokens, so the flow has to ask: the nickname comes from the RecordingPrompt, whose
  // default answer the checks below expect to be "Player".
  auto result =
      block_on(run_auth_flow(AuthProviderConfig::offline(), services, ctx, prompt, std::nullopt));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->access_token, "Player");
  EXPECT_EQ(result->refresh_token, std::nullopt);
  EXPECT_EQ(result->user_info.username, "Player");
  EXPECT_EQ(result->user_info.uuid, offline_player_uuid("Player"));
  // Asking for a nickname goes through offline_nickname, not show_prompt, so nothing counts as
  // shown.
  EXPECT_TRUE(prompt->shown().empty());

  // A saved account is confirmed without asking for a nickname.
  auto saved = block_on(run_auth_flow(AuthProviderConfig::offline(), services, ctx,
                                      std::make_shared<testing::RecordingPrompt>("Other"),
                                      StoredTokens{"abc", std::nullopt}));
  ASSERT_TRUE(saved);
  // Had the flow asked, the account would carry the UUID of "Other" instead of that of the stored
  // "abc".
  EXPECT_EQ(saved->user_info.uuid.to_string(), "5bd670ce-29c8-3369-a8a1-10ce44c7259e");

  OfflineAuth provider;
  EXPECT_EQ(block_on(provider.refresh(ctx, "x")).value(), AuthState(auth_state::Start{}));
  EXPECT_EQ(provider.authlib_url(), std::nullopt);
}

TEST(OfflineProviderTest, DirectAccountRecord) {
  auto account = create_offline_account("abc");
  EXPECT_EQ(account.access_token, "abc");
  EXPECT_EQ(account.refresh_token, std::nullopt);
  EXPECT_EQ(account.user_info.username, "abc");
  EXPECT_EQ(account.user_info.uuid.to_string(), "5bd670ce-29c8-3369-a8a1-10ce44c7259e");
  EXPECT_TRUE(account.config.is<OfflineAuthProvider>());
}

}  // namespace
}  // namespace korvel
