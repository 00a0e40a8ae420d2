#pragma once
// The account provider an instance accepts or an account uses, with the
// settings that provider needs. Tagged by `type` in JSON.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "utils/json_codec.hpp"

namespace korvel {

struct MicrosoftAuthProvider {
  bool operator==(const MicrosoftAuthProvider&) const = default;
  std::string debug(bool pretty) const;
};

struct TGAuthProvider {
  std::string auth_base_url;
  bool operator==(const TGAuthProvider&) const = default;
  std::string debug(bool pretty) const;
};

struct ElyByAuthProvider {
  std::string client_id;
  std::string client_secret;
  std::string launcher_name;
  bool operator==(const ElyByAuthProvider&) const = default;
  // The client secret is always masked.
  std::string debug(bool pretty) const;
};

struct OfflineAuthProvider {
  bool operator==(const OfflineAuthProvider&) const = default;
  std::string debug(bool pretty) const;
};

// Stands in for the client secret in every debug form, whatever its value.
inline constexpr std::string_view kMaskedSecret = "\"<redacted>\"";

// The product display name, used when an Ely.by configuration gives none.
std::string default_launcher_name();

class AuthProviderConfig {
 public:
  using Variant =
      std::variant<MicrosoftAuthProvider, TGAuthProvider, ElyByAuthProvider, OfflineAuthProvider>;
  enum class Kind { Microsoft = 0, Telegram = 1, ElyBy = 2, Offline = 3 };

  AuthProviderConfig() = default;                                    // Microsoft
  AuthProviderConfig(MicrosoftAuthProvider v) : value_(v) {}         // NOLINT: implicit
  AuthProviderConfig(TGAuthProvider v) : value_(std::move(v)) {}     // NOLINT: implicit
  AuthProviderConfig(ElyByAuthProvider v) : value_(std::move(v)) {}  // NOLINT: implicit
  AuthProviderConfig(OfflineAuthProvider v) : value_(v) {}           // NOLINT: implicit
  static AuthProviderConfig from_variant(Variant v) {
    AuthProviderConfig c;
    c.value_ = std::move(v);
    return c;
  }

  static AuthProviderConfig microsoft() { return MicrosoftAuthProvider{}; }
  static AuthProviderConfig telegram(std::string auth_base_url) {
    return TGAuthProvider{std::move(auth_base_url)};
  }
  static AuthProviderConfig ely_by(std::string client_id, std::string client_secret,
                                   std::string launcher_name = default_launcher_name()) {
    return ElyByAuthProvider{std::move(client_id), std::move(client_secret),
                             std::move(launcher_name)};
  }
  static AuthProviderConfig offline() { return OfflineAuthProvider{}; }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  // The variant's name as the debug form shows it ("Microsoft", "ElyBy", ...).
  std::string_view variant_name() const;
  // The JSON tag ("microsoft", "telegram", "ely.by", "offline").
  std::string_view tag() const;

  const Variant& value() const { return value_; }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }

  bool operator==(const AuthProviderConfig&) const = default;

  // `Microsoft(MicrosoftAuthProvider)`, `ElyBy(ElyByAuthProvider { .. })`;
  // pretty: one field per line.
  std::string debug(bool pretty = false) const;

 private:
  Variant value_;
};

// The four tags in declaration order.
inline constexpr std::string_view kAuthProviderTags[] = {"microsoft", "telegram", "ely.by",
                                                         "offline"};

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
