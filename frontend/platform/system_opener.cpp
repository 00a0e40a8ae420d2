/*
 * Implements the opener interface by handing each call to a platform helper and returning its
 * result unchanged; the class is local, so callers obtain it through the factory function.
 */
#include "frontend/platform/system_opener.hpp"

#include "utils/platform/url_opener.hpp"

namespace korvel {

namespace {

class PlatformOpener final : public SystemOpener {
 public:
  bool open_url(std::string_view url) override { return platform::open_url_in_browser(url); }
  tl::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    return platform::open_with_system_handler(path);
  }
};

}  // namespace

std::shared_ptr<SystemOpener> platform_system_opener() {
  return std::make_shared<PlatformOpener>();
}

}  // namespace korvel
