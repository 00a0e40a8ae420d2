#pragma once
// Unpacks a zip archive (jar files included) into a directory. Entry names
// go through `safe_entry_path`, and nothing is ever written outside the
// destination: symbolic-link entries are refused, existing links inside the
// destination are never followed nor written through, and both each entry's
// expansion and the extraction's total are capped. An entry whose local
// header names another entry, or whose data overlaps another's, fails.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "utils/error.hpp"
#include "utils/runtime.hpp"
#include "utils/zip_errors.hpp"

namespace korvel {

struct ZipExtractLimits {
  // Largest size one entry may expand to; larger entries fail the extraction.
  uint64_t max_entry_size = uint64_t{1} << 30;
  // Largest number of bytes one extraction writes in all; callers that know
  // their archives pass less.
  uint64_t max_total_size = uint64_t{4} << 30;
};

// Extracts every entry of `archive_path` below `dest_dir` (created as
// needed), strictly one entry after the other in central-directory order.
// With `skip_meta_inf`, entries under a top-level "META-INF" are left out.
Task<Result<void, ZipExtractError>> extract_zip(std::filesystem::path archive_path,
                                                std::filesystem::path dest_dir, bool skip_meta_inf,
                                                ZipExtractLimits limits = {});

// The relative path an entry name stands for, or none for names that are
// absolute, carry a drive prefix, contain "..", a NUL byte, or nothing.
// Splits at "/" and "\"; drops empty and "." components. Text only.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

}  // namespace korvel
