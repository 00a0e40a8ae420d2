#pragma once
// Fetching a Java runtime when none is installed: the platform tags, the
// vendor's package metadata query and the temporary archive's name.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/error.hpp"
#include "utils/http.hpp"
#include "utils/java_errors.hpp"
#include "utils/java_installation.hpp"
#include "utils/platform/platform.hpp"
#include "utils/runtime.hpp"
#include "utils/task_handle.hpp"
#include "utils/url.hpp"

namespace korvel {

// (operating-system tag, architecture tag) of a platform: "windows", "linux"
// or "macos"; "x64" or "aarch64".
std::pair<std::string, std::string> java_platform_tags(platform::Os os = platform::host_os());

struct JavaPackagePlatform {
  std::string_view query_os;
  std::string_view os;
  std::string_view arch;
  std::string_view archive_type;
};
extern const std::array<JavaPackagePlatform, 4> kJavaPackagePlatforms;

// The row for the tags and archive type; none when the vendor query does
// not support that combination.
std::optional<JavaPackagePlatform> find_java_package_platform(std::string_view os,
                                                              std::string_view arch,
                                                              std::string_view archive_type);

std::string java_metadata_query(std::string_view version, const JavaPackagePlatform& row);

struct JavaPackage {
  std::string name;
  Url download_url;
};

// The first package of the vendor's answer; none for an empty list. An
// answer with a status from 400 to 599 is an `Http` error.
Task<Result<std::optional<JavaPackage>, JavaDownloadError>> query_java_package(
    HttpClient client, Url base_url, std::string version, JavaPackagePlatform row);

// Creates the data directory's .tmp and gives a fresh archive path in it:
// "java_download.<pid>.<counter>.<tar.gz|zip>", unique per download.
Task<Result<std::filesystem::path, JavaDownloadError>> java_download_temp_path(
    std::filesystem::path data_dir, std::string archive_type);

}  // namespace korvel

namespace korvel {

// The most a runtime archive may hold: the vendor names no size, and a
// JDK archive is a few hundred MB at most.
inline constexpr uint64_t kJavaArchiveMaxBytes = uint64_t{1} << 30;

// Writes the body to `path` (created or emptied), failing once it holds more
// than `max_bytes`. With a task, the total is the Content-Length (0 when
// absent or the body is content-decoded) and each written chunk is added as
// progress.
Task<Result<void, JavaDownloadError>> download_java_archive(
    HttpBodyStream& body, std::filesystem::path path, std::optional<TaskHandle> progress,
    uint64_t max_bytes = kJavaArchiveMaxBytes);

// Unpacks a runtime archive into the data directory's java directory and
// moves its home to java/<version>, replacing an older one only once the
// new home exists; then validates java/<version>/bin/java.
Task<Result<JavaInstallation, JavaDownloadError>> install_java_runtime(
    std::filesystem::path archive, std::string archive_type, std::string archive_name,
    std::string version, std::filesystem::path data_dir);

// Held while a runtime of one version is looked for, installed and looked
// for again: one holder per data directory and version across the process,
// so two installs of a version never share its directory.
class JavaVersionLock {
 public:
  JavaVersionLock(JavaVersionLock&& other) noexcept;
  JavaVersionLock(const JavaVersionLock&) = delete;
  JavaVersionLock& operator=(const JavaVersionLock&) = delete;
  JavaVersionLock& operator=(JavaVersionLock&&) = delete;
  ~JavaVersionLock();

  // Whether another holder had to finish first.
  bool waited() const { return waited_; }

 private:
  friend Task<JavaVersionLock> lock_java_version(std::filesystem::path data_dir,
                                                 std::string version);
  JavaVersionLock(std::string key, bool waited) : key_(std::move(key)), waited_(waited) {}

  std::optional<std::string> key_;
  bool waited_ = false;
};

Task<JavaVersionLock> lock_java_version(std::filesystem::path data_dir, std::string version);

// What a listed runtime (of an instance's metadata) says about its archive.
struct ListedJavaArchive {
  std::string name;
  std::string archive_type;
  Url url;
};

// Downloads and installs a listed runtime. One install of a version runs at
// a time; a caller that waited for another gets its result when it
// validates.
Task<Result<JavaInstallation, JavaDownloadError>> download_listed_java_runtime(
    HttpClient client, ListedJavaArchive runtime, std::string version,
    std::filesystem::path data_dir, std::optional<TaskHandle> progress, std::string unpack_label);

// Downloads and installs the vendor's latest runtime for the version.
Task<Result<JavaInstallation, JavaDownloadError>> download_vendor_java_runtime(
    HttpClient client, Url base_url, std::string version, std::filesystem::path data_dir,
    std::optional<TaskHandle> progress, std::optional<std::string> unpack_label);

// The same two downloads for a caller that holds the version's lock already
// (and so has looked for an installed runtime itself).
Task<Result<JavaInstallation, JavaDownloadError>> download_listed_java_runtime(
    const JavaVersionLock& held, HttpClient client, ListedJavaArchive runtime, std::string version,
    std::filesystem::path data_dir, std::optional<TaskHandle> progress, std::string unpack_label);
Task<Result<JavaInstallation, JavaDownloadError>> download_vendor_java_runtime(
    const JavaVersionLock& held, HttpClient client, Url base_url, std::string version,
    std::filesystem::path data_dir, std::optional<TaskHandle> progress,
    std::optional<std::string> unpack_label);

// The first listed runtime of the version for the platform tags
// (`archive_type` plays no part); none sends the caller to the vendor.
template <class Runtime>
const Runtime* select_listed_java_runtime(const std::vector<Runtime>& runtimes,
                                          std::string_view version,
                                          const std::pair<std::string, std::string>& tags) {
  for (const auto& r : runtimes) {
    if (r.version == version && r.os == tags.first && r.arch == tags.second) return &r;
  }
  return nullptr;
}

}  // namespace korvel
