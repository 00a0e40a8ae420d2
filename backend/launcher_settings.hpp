#pragma once
// The launcher-wide settings, kept in <data>/settings.json.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"
#include "utils/json_error.hpp"
#include "utils/runtime.hpp"
#include "utils/url.hpp"

namespace korvel {

// The launcher's own server; the built-in backend and self-update live there.
inline constexpr std::string_view kLauncherServerBase = "https://launcher.korvel.example/";
// The same, parsed.
const Url& launcher_server_base_url();

struct Settings {
  std::vector<Url> backend_urls;
  bool hide_window_after_launch = false;
  bool hide_usernames_in_cards = false;
  std::optional<std::string> language;

  bool operator==(const Settings&) const = default;
};

// The built-in backend on `server_base`, both flags off, no language.
Settings default_settings(const Url& server_base = launcher_server_base_url());

Result<Settings, JsonError> parse_launcher_settings(std::string_view bytes);
// Pretty JSON, every member, no line break at the end.
std::string write_launcher_settings(const Settings& settings);

std::filesystem::path launcher_settings_path(const std::filesystem::path& data_dir);

Task<Result<void, IoError>> save_launcher_settings(std::filesystem::path data_dir,
                                                   Settings settings);

}  // namespace korvel
