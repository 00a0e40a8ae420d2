#pragma once
// Whole-file reads and writes for tests and benchmarks.

#include <filesystem>
#include <string>
#include <string_view>

namespace korvel::testing {

// The file's bytes; empty when it cannot be read.
std::string read_text(const std::filesystem::path& p);

// Writes `text` as the whole file, creating its parent folders.
void write_text(const std::filesystem::path& p, std::string_view text);

}  // namespace korvel::testing
