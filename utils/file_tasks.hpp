#pragma once
// The records that carry an instance's files through the file layer: a file
// that must be present and correct, and a file that must be fetched.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "utils/url.hpp"

namespace korvel {

// One file to fetch.
struct DownloadTask {
  // Expected length in bytes, when the producer knows it.
  std::optional<uint64_t> size;
  // Absolute URL; its text is what is requested and logged.
  Url url;
  // Where the file must end up.
  std::filesystem::path path;
  // Expected SHA-1 (40 lowercase hex digits) when the producer knows it: a
  // body that hashes to anything else is never placed. Not part of the
  // debug form, which the download logs print.
  std::optional<std::string> sha1 = std::nullopt;

  std::string debug(bool pretty) const;
  friend bool operator==(const DownloadTask&, const DownloadTask&) = default;
};

// One file that must be present and correct.
struct FileCheckTask {
  std::optional<uint64_t> size;
  Url url;
  std::filesystem::path path;
  // Expected SHA-1 as 40 lowercase hex digits, compared byte for byte.
  // Absent: presence and size only. Empty: always fetched again.
  std::optional<std::string> sha1;

  // The download of this file, checked against the hash when one is given
  // (an empty one only forces the fetch).
  DownloadTask to_download() const {
    return DownloadTask{size, url, path, sha1 && !sha1->empty() ? sha1 : std::nullopt};
  }

  std::string debug(bool pretty) const;
  friend bool operator==(const FileCheckTask&, const FileCheckTask&) = default;
};

}  // namespace korvel
