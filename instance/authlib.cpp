/*
 * Builds the library record of the agent once from the constants below and hands out copies of it.
 */
#include "instance/authlib.hpp"

#include <cstdio>
#include <cstdlib>

namespace korvel {

namespace {

constexpr std::string_view kName = "moe.yushi:authlibinjector:1.2.8";
constexpr std::string_view kUrl =
    "https://github.com/yushijinhun/authlib-injector/releases/download/v1.2.8/"
    "authlib-injector-1.2.8.jar";
// The hash and the size belong to the jar at kUrl, so the three change together.
constexpr std::string_view kSha1 = "0e0e66d8a4f91a26f33b9c09f5cdffce4a11f0b8";
constexpr uint64_t kSize = 349681;

const Library& builtin() {
  // Built on the first call; C++ runs this initialiser once even when threads race.
  static const Library library = [] {
    auto url = Url::parse(kUrl);
    if (!url) {
      std::fputs("valid authlib-injector upstream URL\n", stderr);
      std::abort();
    }
    Library l;
    l.name = std::string(kName);
    l.downloads = LibraryDownloads{.artifact = Download{std::string(kSha1), *url, kSize}};
    return l;
  }();
  return library;
}

}  // namespace

Library default_authlib_injector() { return builtin(); }

}  // namespace korvel
