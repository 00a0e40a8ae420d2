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
#include "utils/json_codec.hpp"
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

bool de_library(json::Reader& r, Library& out);
void ser_library(std::string& out, const Library& library);
bool de_download(json::Reader& r, Download& out);
void ser_download(std::string& out, const Download& download);
// An object whose values are all strings; a repeated key keeps the later.
bool de_string_map(json::Reader& r, StringMap& out);

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::Download);
KORVEL_JSON_CODEC(korvel::LibraryDownloads);
KORVEL_JSON_CODEC(korvel::Library);
