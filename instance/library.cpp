/*
 * Maps library descriptions between JSON and the `Library` structs. Each struct has a field table,
 * its codec is defined from that table, and plain functions at the end forward to the codecs.
 * Download URLs go through `DownloadUrlText`, which turns an empty text into a placeholder URL on
 * reading and back into an empty text on writing.
 */
#include "instance/library.hpp"

#include <cstdio>
#include <cstdlib>

#include "utils/json.hpp"
#include "utils/json_url.hpp"

namespace korvel {

// A download's URL: the empty text stands for the empty download URL, and a
// text that does not parse fails with the parser's message alone.
struct DownloadUrlText {
  static Result<Url, UrlParseError> parse(std::string_view text);
  static std::string text(const Url& url);
  static constexpr std::string_view expecting = "a string representing an URL";
  static constexpr bool quote_text = false;
};
using DownloadUrlCodec = json::ParsedStringCodec<Url, DownloadUrlText>;

}  // namespace korvel

template <>
struct korvel::json::Record<korvel::Download> {
  static constexpr std::string_view name = "Download";
  // All three keys must be present, even though `size` has a default in the struct. `url` alone
  // names a codec, because its empty text has a meaning of its own.
  static constexpr auto fields =
      std::tuple{json::required("sha1", &Download::sha1),
                 json::required("url", &Download::url).with<DownloadUrlCodec>(),
                 json::required("size", &Download::size)};
};

template <>
struct korvel::json::Record<korvel::LibraryDownloads> {
  static constexpr std::string_view name = "LibraryDownloads";
  static constexpr auto fields =
      std::tuple{json::optional("artifact", &LibraryDownloads::artifact),
                 json::optional("classifiers", &LibraryDownloads::classifiers)};
};

template <>
struct korvel::json::Record<korvel::Library> {
  static constexpr std::string_view name = "Library";
  static constexpr auto fields = std::tuple{
      json::required("name", &Library::name),      json::optional("downloads", &Library::downloads),
      json::optional("rules", &Library::rules),    json::optional("url", &Library::url),
      json::optional("sha1", &Library::sha1),      json::optional("size", &Library::size),
      json::optional("natives", &Library::natives)};
};

// These stand below the `Record` specializations because a specialization must be declared before
// the first use that would instantiate it.
KORVEL_JSON_DEFINE_CODEC(korvel::Download, json::RecordCodec<korvel::Download>)
KORVEL_JSON_DEFINE_CODEC(korvel::LibraryDownloads, json::RecordCodec<korvel::LibraryDownloads>)
KORVEL_JSON_DEFINE_CODEC(korvel::Library, json::RecordCodec<korvel::Library>)

namespace korvel {

const Url& empty_download_url() {
  // Parsed once, on the first call, and kept for the rest of the program, so callers may hold the
  // reference. A failure means the constant itself is malformed, which no caller could recover
  // from.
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
  // Undoes the substitution made by `parse`, so the placeholder is not written into a document.
  if (url.as_str() == EMPTY_DOWNLOAD_URL) return {};
  return url.as_str();
}

bool de_library(json::Reader& r, Library& out) { return json::Codec<Library>::read(r, out); }
void ser_library(std::string& out, const Library& library) { json_write_to(out, library); }
bool de_download(json::Reader& r, Download& out) { return json::Codec<Download>::read(r, out); }
void ser_download(std::string& out, const Download& download) { json_write_to(out, download); }
bool de_string_map(json::Reader& r, StringMap& out) { return json::Codec<StringMap>::read(r, out); }

}  // namespace korvel
