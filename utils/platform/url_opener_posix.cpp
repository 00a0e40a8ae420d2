// The Linux side: see the header.
#if !defined(_WIN32)

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "utils/platform/url_opener.hpp"

extern char** environ;

namespace korvel::platform {

bool open_url_in_browser(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  std::string text(url);
  // The address is one argument of its own, never passed through a shell.
  char program[] = "xdg-open";
  char* argv[] = {program, text.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace korvel::platform

#endif
