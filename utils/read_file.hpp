#pragma once
// Reading a whole file on the blocking pool.

#include <filesystem>
#include <string>

#include "utils/error.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// The file's bytes; a missing file is an error whose `is_not_found()` holds,
// and so is a directory (EISDIR).
Result<std::string, IoError> read_file_to_string_blocking(const std::filesystem::path& path);

Task<Result<std::string, IoError>> read_file_to_string(std::filesystem::path path);

}  // namespace korvel
