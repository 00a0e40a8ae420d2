#pragma once
// The account provider an instance accepts or an account uses, with the
// settings that provider needs: the value alone, for headers that only carry
// one (records, the UI's rows). Its JSON form is in
// instance/auth_provider_config.hpp.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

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

}  // namespace korvel
