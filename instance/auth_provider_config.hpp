#pragma once
// Reading and writing the provider configuration
// (instance/auth_provider_config_value.hpp), tagged by `type` in JSON.

#include <optional>
#include <string>
#include <string_view>

#include "instance/auth_provider_config_value.hpp"
#include "utils/json_codec.hpp"

namespace korvel {

// The variant of a tag, compared exactly; any other text is an
// unknown-variant error listing the four tags.
Result<AuthProviderConfig::Kind, JsonError> auth_provider_kind_from_tag(std::string_view tag);

// Reads a configuration from a value of an already parsed JSON tree.
Result<AuthProviderConfig, JsonError> parse_auth_provider_config(const JsonValue& value);
// Reads an optional configuration at the reader: null gives none.
bool parse_auth_provider_config_in_metadata(json::Reader& reader,
                                            std::optional<AuthProviderConfig>& out);
// Appends the compact object form: "type" first, then the fields.
void ser_auth_provider_config(const AuthProviderConfig& config, std::string& out);

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::MicrosoftAuthProvider);
KORVEL_JSON_CODEC(korvel::TGAuthProvider);
KORVEL_JSON_CODEC(korvel::ElyByAuthProvider);
KORVEL_JSON_CODEC(korvel::OfflineAuthProvider);
KORVEL_JSON_CODEC(korvel::AuthProviderConfig);
