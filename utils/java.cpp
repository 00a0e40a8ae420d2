/*
 * Resolves Java executables, asks them for their version and picks one that fits a required major
 * version. A candidate name first goes through the path lookup, then the resolved file is run and
 * the quoted text of its banner becomes the version. Failures along the way turn into an empty
 * optional or false, so callers learn that a candidate is unusable but not why. The full search
 * gathers candidates in order of preference before judging them, and the first fit wins.
 */
#include "utils/java.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include "utils/paths.hpp"
#include "utils/platform/file.hpp"
#include "utils/platform/java_registry.hpp"
#include "utils/platform/process.hpp"
#include "utils/utf8.hpp"

namespace korvel {
namespace {

// The text between the first and the last double quote of the first line
// that holds two of them (lines end at line feeds only).
std::optional<std::string> quoted_version(std::string_view text) {
  // A line such as `openjdk version "17.0.2"` yields 17.0.2; earlier lines without a quoted part,
  // such as notices printed before the banner, are passed over.
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    auto first = line.find('"');
    auto last = line.rfind('"');
    // With a single quote on the line both searches find the same position, so unequal positions
    // prove there are two.
    if (first != std::string_view::npos && last != first) {
      return std::string(line.substr(first + 1, last - first - 1));
    }
    // Must come before the removal below: npos + 1 wraps to 0, so the text would never shrink and
    // the loop never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace

Task<std::optional<std::string>> read_java_version(std::filesystem::path path) {
  platform::ProcessSpec spec;
  spec.program = std::move(path);
  spec.args.push_back("-version");
  // Only a failed run is rejected here; a child that exits with an error code can still have
  // printed a usable version.
  auto ran = co_await platform::run_capture(std::move(spec), kJavaProbeLimit);
  if (!ran) co_return std::nullopt;
  co_return quoted_version(utf8_lossy(ran->stderr_text));
}

Task<bool> is_java_x86_64(std::filesystem::path) { co_return true; }

Task<JavaProbe> probe_java_executable(std::filesystem::path path) {
  using asio::experimental::awaitable_operators::operator&&;
  // Both tasks are awaited together and joined into one pair; each gets its own copy of the path.
  auto [version, x86_64] = co_await (read_java_version(path) && is_java_x86_64(path));
  co_return JavaProbe{std::move(version), x86_64};
}

bool java_version_matches(std::string_view version, std::string_view major) {
  if (version.starts_with(major)) return true;
  // For "1.8.0_401" and major "8" the first test fails, then "8.0_401" is compared and fits.
  return version.starts_with("1.") && version.substr(2).starts_with(major);
}

Task<bool> validate_java_executable(std::filesystem::path path, std::string major) {
  auto probe = co_await probe_java_executable(std::move(path));
  // The version is tested for presence first, since the match dereferences it.
  co_return probe.version&& java_version_matches(*probe.version, major) && probe.is_x86_64;
}

std::optional<std::filesystem::path> find_in_path(std::string_view name,
                                                  const platform::EnvLookup& env) {
  if (name.empty()) return std::nullopt;
  // PATH plays no part for such a name; a relative one like "bin/java" is resolved against the
  // current directory.
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path path{std::string(name)};
    if (platform::is_executable_file(path)) return path;
    return std::nullopt;
  }
  auto path_var = env("PATH");
  if (!path_var) return std::nullopt;
  // A view into path_var, which must outlive the loop.
  std::string_view rest = *path_var;
  // With PATH "/usr/bin::bin:/opt/jdk/bin" this tries /usr/bin, skips the empty entry and "bin",
  // then tries /opt/jdk/bin.
  for (;;) {
    auto cut = rest.find(':');
    auto dir = rest.substr(0, cut);
    // Empty and relative entries would search the current directory.
    if (!dir.empty() && dir.front() == '/') {
      auto candidate = std::filesystem::path(std::string(dir)) / std::string(name);
      if (platform::is_executable_file(candidate)) return candidate;
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return std::nullopt;
}

Task<std::optional<JavaInstallation>> probe_java_candidate(std::string candidate,
                                                           platform::EnvLookup env) {
  auto resolved = find_in_path(candidate, env);
  if (!resolved) co_return std::nullopt;
  // Passes a copy, because the resolved path is still needed for the result.
  auto version = co_await read_java_version(*resolved);
  if (!version) co_return std::nullopt;
  co_return JavaInstallation{std::move(*version), std::move(*resolved)};
}

Task<bool> java_candidate_matches(std::string candidate, std::string required,
                                  platform::EnvLookup env) {
  auto resolved = find_in_path(candidate, env);
  if (!resolved) co_return false;
  co_return co_await validate_java_executable(std::move(*resolved), std::move(required));
}

JavaSearchPlaces host_java_search_places() {
  auto env = platform::process_env();
  // The lambda holds its own copy of the environment lookup, so it stays usable after this
  // function returns; the records are read only when it is called.
  return {[env] { return platform::recorded_java_installations(env); }, env};
}

std::optional<std::filesystem::path> own_java_executable(const std::filesystem::path& data_dir,
                                                         std::string_view required) {
  // A separator in the version would add path levels below java/, so such a text is refused before
  // the path is built.
  if (required.empty() || required.find_first_of("/\\") != std::string_view::npos) {
    return std::nullopt;
  }
  auto rel = java_executable_path("java/" + std::string(required));
  auto joined = safe_join(data_dir, rel);
  if (!joined) return std::nullopt;
  return *joined;
}

Task<std::optional<JavaInstallation>> find_installed_java(std::string required,
                                                          std::filesystem::path data_dir,
                                                          JavaSearchPlaces places) {
  std::vector<JavaInstallation> candidates;
  // Calling an empty std::function throws, so places without a recorded source simply add no
  // candidates.
  if (places.recorded) candidates = places.recorded();
  std::string exe_name = "java" + std::string(platform::executable_suffix(platform::host_os()));
  if (auto on_path = co_await probe_java_candidate(exe_name, places.env)) {
    candidates.push_back(std::move(*on_path));
  }
  if (auto own = own_java_executable(data_dir, required)) {
    // This path contains a "/", so the lookup checks that one file and ignores PATH.
    if (auto found = co_await probe_java_candidate(own->string(), places.env)) {
      candidates.push_back(std::move(*found));
    }
  }
  // The order of insertion is the order of preference. Recorded runtimes are judged by their
  // recorded version and are not run here.
  for (auto& candidate : candidates) {
    if (!java_version_matches(candidate.version, required)) continue;
    if (co_await is_java_x86_64(candidate.path)) co_return std::move(candidate);
  }
  co_return std::nullopt;
}

}  // namespace korvel
