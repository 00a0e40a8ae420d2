// The Linux (POSIX) side of the platform layer.
#if !defined(_WIN32)

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string_view>
#include <vector>

#include "utils/platform/platform.hpp"

namespace korvel::platform {

namespace {
std::optional<std::filesystem::path> home_dir(const EnvLookup& env) {
  if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::filesystem::path> user_data_dir(const EnvLookup& env) {
  // Relative values are to be ignored, as the base-directory convention says.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return std::filesystem::path(*xdg);
  }
  if (auto home = home_dir(env)) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> current_dir() {
  std::error_code ec;
  auto dir = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return dir;
}

std::vector<std::string> preferred_ui_languages(const EnvLookup& env) {
  // "ru_RU.UTF-8@euro" names the language "ru_RU"; "C" and "POSIX" name none.
  auto language_of = [](std::string_view value) -> std::optional<std::string> {
    std::string_view tag = value.substr(0, value.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
    return std::string(tag);
  };
  // The desktop's chosen language comes first, as gettext reads it: the
  // first entry of the colon-separated LANGUAGE list.
  if (auto list = env("LANGUAGE"); list && !list->empty()) {
    std::string_view first = std::string_view(*list).substr(0, list->find(':'));
    if (auto tag = language_of(first)) return {*tag};
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env(name);
    if (!value || value->empty()) continue;
    if (auto tag = language_of(*value)) return {*tag};
    return {};
  }
  return {};
}

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

bool process_exists(uint32_t pid) {
  // Ids beyond pid_t name no process; 0 would be this process group.
  if (pid == 0 || pid > static_cast<uint32_t>(std::numeric_limits<pid_t>::max())) return false;
  // Signal 0 only checks; a process of another user refuses it with EPERM.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

Result<std::filesystem::path, IoError> long_path_name(const std::filesystem::path& path) {
  // No short names here; the path must exist, as on Windows.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err(IoError::last());
  return path;
}

}  // namespace korvel::platform

#endif
