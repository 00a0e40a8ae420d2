/*
 * Converts the choice of an auth provider between JSON, a variant with one record type per
 * provider, and debug text. In JSON the "type" key selects the record that holds the rest of the
 * fields. Variant index, tag and debug name are tied together by position alone: microsoft,
 * telegram, ely.by, offline. A provider that is added or moved must take the same place in each of
 * these lists. The parse functions all end in the codecs defined here, so a config follows the
 * same rules whichever way it comes in.
 */
#include "instance/auth_provider_config.hpp"

#include "utils/json_value.hpp"
#include "utils/product.hpp"

#include "utils/debug_format.hpp"
#include "utils/json.hpp"
#include "utils/json_url.hpp"

// The empty tuple leaves the "type" tag as all that this provider stores.
template <>
struct korvel::json::Record<korvel::MicrosoftAuthProvider> {
  static constexpr std::string_view name = "MicrosoftAuthProvider";
  static constexpr auto fields = std::tuple{};
};

template <>
struct korvel::json::Record<korvel::TGAuthProvider> {
  static constexpr std::string_view name = "TGAuthProvider";
  static constexpr auto fields =
      std::tuple{json::required("auth_base_url", &TGAuthProvider::auth_base_url)};
};

// A config without launcher_name gets the result of default_launcher_name(); without either of the
// other two it does not read.
template <>
struct korvel::json::Record<korvel::ElyByAuthProvider> {
  static constexpr std::string_view name = "ElyByAuthProvider";
  static constexpr auto fields =
      std::tuple{json::required("client_id", &ElyByAuthProvider::client_id),
                 json::required("client_secret", &ElyByAuthProvider::client_secret),
                 json::defaulted("launcher_name", &ElyByAuthProvider::launcher_name)
                     .default_from(&default_launcher_name)};
};

template <>
struct korvel::json::Record<korvel::OfflineAuthProvider> {
  static constexpr std::string_view name = "OfflineAuthProvider";
  static constexpr auto fields = std::tuple{};
};

template <>
struct korvel::json::Tagged<korvel::AuthProviderConfig> {
  static constexpr std::string_view name = "AuthProviderConfig";
  static constexpr std::string_view tag_key = "type";
  // Position decides: "ely.by" is at index 2, as "ElyBy" is in variant_name(). The length is part
  // of the type, so a fifth tag needs a 5 here.
  static constexpr std::array<std::string_view, 4> tags{"microsoft", "telegram", "ely.by",
                                                        "offline"};
  using Variant = AuthProviderConfig::Variant;
  static const Variant& get(const AuthProviderConfig& v) { return v.value(); }
  static void set(AuthProviderConfig& v, Variant&& alt) {
    v = AuthProviderConfig::from_variant(std::move(alt));
  }
};

// The codecs come after the Record and Tagged specializations because C++ wants an explicit
// specialization declared before the first use that would instantiate it.
KORVEL_JSON_DEFINE_CODEC(korvel::MicrosoftAuthProvider,
                         json::RecordCodec<korvel::MicrosoftAuthProvider>)
KORVEL_JSON_DEFINE_CODEC(korvel::TGAuthProvider, json::RecordCodec<korvel::TGAuthProvider>)
KORVEL_JSON_DEFINE_CODEC(korvel::ElyByAuthProvider, json::RecordCodec<korvel::ElyByAuthProvider>)
KORVEL_JSON_DEFINE_CODEC(korvel::OfflineAuthProvider,
                         json::RecordCodec<korvel::OfflineAuthProvider>)
KORVEL_JSON_DEFINE_CODEC(korvel::AuthProviderConfig, json::TaggedCodec<korvel::AuthProviderConfig>)

namespace korvel {

std::string default_launcher_name() { return std::string(kProductName); }

// With no fields to lay out, the pretty and the compact form are the same, so the flag is ignored.
std::string MicrosoftAuthProvider::debug(bool) const { return "MicrosoftAuthProvider"; }

std::string TGAuthProvider::debug(bool pretty) const {
  return DebugStruct("TGAuthProvider", pretty).field("auth_base_url", auth_base_url).finish();
}

// The mask takes the place of client_secret, so the debug text shows that the field exists but not
// its value.
std::string ElyByAuthProvider::debug(bool pretty) const {
  return DebugStruct("ElyByAuthProvider", pretty)
      .field("client_id", client_id)
      .raw("client_secret", std::string(kMaskedSecret))
      .field("launcher_name", launcher_name)
      .finish();
}

std::string OfflineAuthProvider::debug(bool) const { return "OfflineAuthProvider"; }

// The index is not checked against the array, so each alternative of the variant needs its name
// here.
std::string_view AuthProviderConfig::variant_name() const {
  static constexpr std::string_view names[] = {"Microsoft", "Telegram", "ElyBy", "Offline"};
  return names[value_.index()];
}

std::string_view AuthProviderConfig::tag() const { return kAuthProviderTags[value_.index()]; }

// Each record formats itself, and its text goes in raw so that it is nested and not quoted as a
// string.
std::string AuthProviderConfig::debug(bool pretty) const {
  DebugTuple t(variant_name(), pretty);
  std::visit([&](const auto& record) { t.raw(record.debug(pretty)); }, value_);
  return t.finish();
}

// The match is exact, case included. The position found is cast to Kind, so "telegram" gives the
// enumerator with value 1; Kind must therefore count from 0 in the order of the tags.
Result<AuthProviderConfig::Kind, JsonError> auth_provider_kind_from_tag(std::string_view tag) {
  for (size_t i = 0; i < std::size(kAuthProviderTags); ++i) {
    if (kAuthProviderTags[i] == tag) return static_cast<AuthProviderConfig::Kind>(i);
  }
  // The reader has no input to parse. It serves to word the error as the JSON layer does for an
  // unknown variant.
  json::Reader r("");
  r.fail_unknown_variant(tag, kAuthProviderTags, std::size(kAuthProviderTags));
  return Err(JsonError(r.error_message()));
}

Result<AuthProviderConfig, JsonError> parse_auth_provider_config(const JsonValue& value) {
  // The tree is written back to text and read with the same rules as every
  // other reader; a key repeated in the file is already gone from the tree.
  std::string text;
  json::Writer w(text);
  w.value(value);
  return json_read<AuthProviderConfig>(text);
}

// Reads from the caller's reader at its present position, so the provider can be one member of a
// larger document.
bool parse_auth_provider_config_in_metadata(json::Reader& reader,
                                            std::optional<AuthProviderConfig>& out) {
  return json::Codec<std::optional<AuthProviderConfig>>::read(reader, out);
}

void ser_auth_provider_config(const AuthProviderConfig& config, std::string& out) {
  json_write_to(out, config);
}

}  // namespace korvel
