#pragma once
// Fake Java runtimes for tests: shell scripts that answer "-version" like a
// runtime (and count their runs), and gzip tar archives of a runtime as the
// vendor serves them.

#include <archive_entry.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/platform/platform.hpp"

namespace korvel::testing {

// A "#!/bin/sh" script with `body`, executable by its owner.
std::filesystem::path write_script(const std::filesystem::path& path, std::string_view body);

// The body of a runtime that prints `version` in the banner's form, first
// appending a line to `runs` when one is given.
std::string fake_java_body(std::string_view version,
                           const std::optional<std::filesystem::path>& runs = std::nullopt);

// A fake runtime at `path` that reports `version` and records each run.
std::filesystem::path fake_java(const std::filesystem::path& path, std::string_view version,
                                const std::filesystem::path& runs);

// The runs recorded in `runs` (0 when the file does not exist).
size_t run_count(const std::filesystem::path& runs);

// An environment with only PATH set.
platform::EnvLookup env_with_path(std::string path);

struct TarEntry {
  std::string name;
  std::string data;
  unsigned type = AE_IFREG;
  unsigned mode = 0644;
  std::string link = "";  // symlink or hard-link target
};

// A gzip tar archive written with libarchive.
std::string make_tar_gz(const std::vector<TarEntry>& entries);

// A runtime home `top` whose bin/java runs `java_body` (by default one that
// reports `version`), with a release file.
std::vector<TarEntry> java_runtime_entries(std::string top, std::string version,
                                           std::optional<std::string> java_body = std::nullopt);

}  // namespace korvel::testing
