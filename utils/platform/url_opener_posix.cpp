// The Linux side: see the header.
#if !defined(_WIN32)

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <thread>

#include "utils/platform/url_opener.hpp"

extern char** environ;

namespace korvel::platform {

namespace {

// Starts `xdg-open <target>` (one argument of its own, no shell) with no
// signal blocked and no descriptor of ours inherited; a thread reaps it.
// Zero, or the start's errno.
int start_opener(std::string target) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) return rc;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    posix_spawnattr_destroy(&attr);
    return rc;
  }
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  int rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  if (rc == 0) {
    char program[] = "xdg-open";
    char* argv[] = {program, target.data(), nullptr};
    rc = posix_spawnp(&pid, program, &actions, &attr, argv, environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return rc;
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return 0;
}

}  // namespace

bool open_url_in_browser(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  return start_opener(std::string(url)) == 0;
}

tl::expected<void, std::string> open_with_system_handler(const std::filesystem::path& path) {
  if (!path.is_absolute()) {
    return tl::unexpected("not an absolute path: " + path.string());
  }
  if (int rc = start_opener(path.string()); rc != 0) return tl::unexpected(std::strerror(rc));
  return {};
}

}  // namespace korvel::platform

#endif
