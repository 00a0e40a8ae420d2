#include "instance/library.hpp"

#include <cstdio>
#include <cstdlib>

namespace korvel {

const Url& empty_download_url() {
  static const Url url = [] {
    auto parsed = Url::parse(EMPTY_DOWNLOAD_URL);
    if (!parsed) {
      std::fputs("valid empty download URL\n", stderr);
      std::abort();
    }
    return *parsed;
  }();
  return url;
}

}  // namespace korvel

namespace korvel {

Result<Url, UrlParseError> DownloadUrlText::parse(std::string_view text) {
  if (text.empty()) return empty_download_url();
  return Url::parse(text);
}

std::string DownloadUrlText::text(const Url& url) {
  if (url.as_str() == EMPTY_DOWNLOAD_URL) return {};
  return url.as_str();
}

bool de_library(json::Reader& r, Library& out) { return json::Codec<Library>::read(r, out); }
void ser_library(std::string& out, const Library& library) { json_write_to(out, library); }
bool de_download(json::Reader& r, Download& out) { return json::Codec<Download>::read(r, out); }
void ser_download(std::string& out, const Download& download) { json_write_to(out, download); }
bool de_string_map(json::Reader& r, StringMap& out) { return json::Codec<StringMap>::read(r, out); }

}  // namespace korvel
