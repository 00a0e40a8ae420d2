#pragma once
// What a sign-in asks of the user: a plain value, shown by the UI. The
// callback through which a provider asks for it is in
// auth/auth_prompt_callback.hpp.

#include <string>
#include <variant>

namespace korvel {

// Open the address and enter the code.
struct AuthPromptLinkCode {
  std::string url;
  std::string code;
  bool operator==(const AuthPromptLinkCode&) const = default;
};
// Open the address, or scan it as a QR code.
struct AuthPromptLink {
  std::string url;
  bool operator==(const AuthPromptLink&) const = default;
};
using AuthPrompt = std::variant<AuthPromptLinkCode, AuthPromptLink>;

}  // namespace korvel
