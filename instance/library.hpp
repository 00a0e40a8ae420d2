#pragma once
// A Java library of a game version: its Maven name, where its jar and native
// jars come from, and the rules that decide where it applies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "instance/rules.hpp"
#include "utils/json_url.hpp"
#include "utils/url.hpp"

namespace korvel {

// The in-memory form of a download whose `url` text is empty.
inline constexpr std::string_view EMPTY_DOWNLOAD_URL = "launcher-empty://download";
const Url& empty_download_url();

struct Download {
  std::string sha1;  // empty: nothing to compare the file with
  Url url;
  uint64_t size = 0;

  bool operator==(const Download&) const = default;
};

struct LibraryDownloads {
  std::optional<Download> artifact;
  std::optional<std::unordered_map<std::string, Download>> classifiers;

  bool operator==(const LibraryDownloads&) const = default;
};

using StringMap = std::unordered_map<std::string, std::string>;

struct Library {
  std::string name;  // group:artifact:version[:classifier]
  std::optional<LibraryDownloads> downloads;
  std::optional<std::vector<Rule>> rules;
  std::optional<Url> url;  // a Maven repository, used when `downloads` is absent
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;
  std::optional<StringMap> natives;  // os key -> classifier

  bool operator==(const Library&) const = default;
};

}  // namespace korvel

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

bool de_library(json::Reader& r, Library& out);
void ser_library(std::string& out, const Library& library);
bool de_download(json::Reader& r, Download& out);
void ser_download(std::string& out, const Download& download);
// An object whose values are all strings; a repeated key keeps the later.
bool de_string_map(json::Reader& r, StringMap& out);

}  // namespace korvel

template <>
struct korvel::json::Record<korvel::Download> {
  static constexpr std::string_view name = "Download";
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
