#pragma once
// Finding and probing Java executables.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/platform/platform.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// Resolves a name or path the way the system's command search does; none
// when nothing executable is found.
std::optional<std::filesystem::path> find_in_path(
    std::string_view name, const platform::EnvLookup& env = platform::process_env());

struct JavaProbe {
  std::optional<std::string> version;  // the quoted part of "-version"'s output
  bool is_x86_64 = false;              // the file is an x86-64 executable image
};

// The version text from a "-version" output: the first double-quoted part.
std::optional<std::string> parse_java_version_output(std::string_view output);

// Whether the file is an executable image for x86-64 (ELF or PE).
bool is_x86_64_executable(const std::filesystem::path& path);

// Runs "<path> -version" (no console window) and checks the machine type.
Task<JavaProbe> validate_java_executable(std::filesystem::path path);

// "17.0.2" matches "17"; "1.8.0_392" matches "8".
bool java_version_matches(std::string_view version, std::string_view major);

}  // namespace korvel
