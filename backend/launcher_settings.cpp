/*
 * Builds the default launcher settings and turns settings into JSON and back, with settings.json
 * in the data directory as their place on disk. One field table serves both reading and writing,
 * so a key is named only once.
 */
#include "backend/launcher_settings.hpp"

#include "utils/files.hpp"
#include "utils/json_url.hpp"

namespace korvel {

template <>
struct json::Record<Settings> {
  static constexpr std::string_view name = "Settings";
  static constexpr auto fields =
      std::tuple{json::defaulted("backend_urls", &Settings::backend_urls),
                 json::defaulted("hide_window_after_launch", &Settings::hide_window_after_launch),
                 json::defaulted("hide_usernames_in_cards", &Settings::hide_usernames_in_cards),
                 json::optional("language", &Settings::language)};
};

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const Url& launcher_server_base_url() {
  static const Url url = builtin_url(kLauncherServerBase);
  return url;
}

Settings default_settings(const Url& server_base) {
  Settings s;
  // If the join fails, the defaults simply have no backend URL.
  if (auto url = server_base.join("/data/instance_manifest.json")) s.backend_urls.push_back(*url);
  return s;
}

Result<Settings, JsonError> parse_launcher_settings(std::string_view bytes) {
  return json_read<Settings>(bytes);
}

std::string write_launcher_settings(const Settings& settings) {
  return json_write_pretty(settings);
}

std::filesystem::path launcher_settings_path(const std::filesystem::path& data_dir) {
  return data_dir / "settings.json";
}

// Both arguments are taken by value, so the coroutine owns them however late it runs.
Task<Result<void, IoError>> save_launcher_settings(std::filesystem::path data_dir,
                                                   Settings settings) {
  co_return co_await write_atomic(launcher_settings_path(data_dir),
                                  write_launcher_settings(settings));
}

}  // namespace korvel
