#pragma once
// Finding and probing Java executables: what a runtime reports for
// "-version", whether that fits a required major version, and the search of
// the machine for one that does.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/java_installation.hpp"
#include "utils/platform/platform.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// How long a "-version" probe may run before its child is killed.
inline constexpr std::chrono::seconds kJavaProbeLimit{10};

// ---- One executable ----

// Runs the executable with "-version" and gives the quoted version of its
// banner on standard error; none when it cannot run, runs too long or
// prints no quoted text. The exit code plays no part.
Task<std::optional<std::string>> read_java_version(std::filesystem::path path);

// Every executable is accepted for its architecture; the file is not opened.
Task<bool> is_java_x86_64(std::filesystem::path path);

struct JavaProbe {
  std::optional<std::string> version;
  bool is_x86_64 = false;
};
// `read_java_version` and `is_java_x86_64` of one path, run concurrently.
Task<JavaProbe> probe_java_executable(std::filesystem::path path);

// The version begins with the major text, or with "1." and the major text:
// "17.0.2" and "17-ea" fit 17, "1.8.0_401" fits 8.
bool java_version_matches(std::string_view version, std::string_view major);

// A probe that reports a version fitting `major`.
Task<bool> validate_java_executable(std::filesystem::path path, std::string major);

// ---- Lookup and discovery ----

// A name holding a "/" is looked for at that path only; a bare name in the
// absolute directories of PATH, in order (never the current directory).
// The result is a regular file (links followed) that the user may execute.
std::optional<std::filesystem::path> find_in_path(
    std::string_view name, const platform::EnvLookup& env = platform::process_env());

// The executable `find_in_path` resolves the candidate to, with the version
// it reports; none when it does not resolve or reports nothing.
Task<std::optional<JavaInstallation>> probe_java_candidate(
    std::string candidate, platform::EnvLookup env = platform::process_env());

// Whether the candidate resolves and validates against `required`.
Task<bool> java_candidate_matches(std::string candidate, std::string required,
                                  platform::EnvLookup env = platform::process_env());

// Where the search looks.
struct JavaSearchPlaces {
  // Runtimes the system records, in order of preference; never run.
  std::function<std::vector<JavaInstallation>()> recorded;
  // PATH for the "java" of the search path.
  platform::EnvLookup env;
};
JavaSearchPlaces host_java_search_places();

// The launcher's own runtime of a major version: java/<required>/bin/java
// below the data directory; none for a version text that is not a plain
// directory name.
std::optional<std::filesystem::path> own_java_executable(const std::filesystem::path& data_dir,
                                                         std::string_view required);

// The first fitting runtime of: the recorded ones, the "java" of PATH, then
// the launcher's own runtime for `required`. The last two are probed once
// each, both before any candidate is judged.
Task<std::optional<JavaInstallation>> find_installed_java(
    std::string required, std::filesystem::path data_dir,
    JavaSearchPlaces places = host_java_search_places());

}  // namespace korvel
