/*
 * Checks that the stored prompt callback tells its owner about a shown and a cleared prompt in
 * that order, and that the nickname can be replaced later.
 */
#include "auth/auth_prompt_callback.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(StoredPromptCallbackTest, KeepsPromptAndNickname) {
  std::vector<std::string> seen;
  StoredPromptCallback cb(
      std::nullopt, [&](const AuthPrompt& p) { seen.push_back(std::get<AuthPromptLink>(p).url); },
      [&] { seen.push_back("cleared"); });
  EXPECT_EQ(block_on(cb.offline_nickname()), "Player");
  block_on(cb.show_prompt(AuthPromptLink{"https://example.test/a"}));
  EXPECT_EQ(cb.current_prompt(), AuthPrompt(AuthPromptLink{"https://example.test/a"}));
  block_on(cb.clear_prompt());
  EXPECT_FALSE(cb.current_prompt().has_value());
  EXPECT_EQ(seen, (std::vector<std::string>{"https://example.test/a", "cleared"}));

  // The owner functions may be null, as the callback tests them before calling; the leading space
  // shows that a nickname is not trimmed.
  StoredPromptCallback named(std::string(" Steve"), nullptr, nullptr);
  EXPECT_EQ(block_on(named.offline_nickname()), " Steve");
  named.set_offline_nickname("Alex");
  EXPECT_EQ(block_on(named.offline_nickname()), "Alex");
}

}  // namespace
}  // namespace korvel
