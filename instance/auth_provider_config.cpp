#include "instance/auth_provider_config.hpp"

#include "utils/debug_format.hpp"

namespace korvel {

std::string default_launcher_name() { return "Korvel Launcher"; }

std::string MicrosoftAuthProvider::debug(bool) const { return "MicrosoftAuthProvider"; }

std::string TGAuthProvider::debug(bool pretty) const {
  return DebugStruct("TGAuthProvider", pretty).field("auth_base_url", auth_base_url).finish();
}

std::string ElyByAuthProvider::debug(bool pretty) const {
  return DebugStruct("ElyByAuthProvider", pretty)
      .field("client_id", client_id)
      .raw("client_secret", std::string(kMaskedSecret))
      .field("launcher_name", launcher_name)
      .finish();
}

std::string OfflineAuthProvider::debug(bool) const { return "OfflineAuthProvider"; }

std::string_view AuthProviderConfig::variant_name() const {
  static constexpr std::string_view names[] = {"Microsoft", "Telegram", "ElyBy", "Offline"};
  return names[value_.index()];
}

std::string_view AuthProviderConfig::tag() const { return kAuthProviderTags[value_.index()]; }

std::string AuthProviderConfig::debug(bool pretty) const {
  DebugTuple t(variant_name(), pretty);
  std::visit([&](const auto& record) { t.raw(record.debug(pretty)); }, value_);
  return t.finish();
}

}  // namespace korvel
