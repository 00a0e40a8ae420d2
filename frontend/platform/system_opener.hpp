#pragma once
// Opening a link, a folder or a file with the system's default handler,
// behind an interface so tests can record what a click opens.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace korvel {

class SystemOpener {
 public:
  virtual ~SystemOpener() = default;
  // Only http and https links; false when nothing was started.
  virtual bool open_url(std::string_view url) = 0;
  // An absolute path; the error says why the handler could not start.
  virtual tl::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
};

// The platform's opener.
std::shared_ptr<SystemOpener> platform_system_opener();

}  // namespace korvel
