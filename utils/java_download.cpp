#include "utils/java_download.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <asio/post.hpp>
#include <atomic>
#include <memory>

#include "utils/files.hpp"
#include "utils/java.hpp"
#include "utils/json.hpp"
#include "utils/json_value.hpp"
#include "utils/keyed_lock.hpp"
#include "utils/platform/file.hpp"
#include "utils/zip.hpp"

namespace korvel {

const std::array<JavaPackagePlatform, 4> kJavaPackagePlatforms = {{
    {"windows", "windows", "x64", "zip"},
    {"linux-glibc", "linux", "x64", "tar.gz"},
    {"macos", "macos", "x64", "tar.gz"},
    {"macos", "macos", "aarch64", "tar.gz"},
}};

std::pair<std::string, std::string> java_platform_tags(platform::Os os) {
  std::string os_tag = os == platform::Os::Windows ? "windows"
                       : os == platform::Os::MacOs ? "macos"
                                                   : "linux";
#if defined(__aarch64__) || defined(_M_ARM64)
  std::string arch = "aarch64";
#else
  std::string arch = "x64";
#endif
  return {os_tag, arch};
}

std::optional<JavaPackagePlatform> find_java_package_platform(std::string_view os,
                                                              std::string_view arch,
                                                              std::string_view archive_type) {
  for (const auto& row : kJavaPackagePlatforms) {
    if (row.os == os && row.arch == arch && row.archive_type == archive_type) return row;
  }
  return std::nullopt;
}

const Url& default_java_vendor_base_url() {
  static const Url url = builtin_url(kDefaultJavaVendorBaseUrl);
  return url;
}

std::string java_metadata_query(std::string_view version, const JavaPackagePlatform& row) {
  return fmt::format(
      "java_version={}&os={}&arch={}&archive_type={}&java_package_type=jre&javafx_bundled=false&"
      "latest=true&release_status=ga",
      version, row.query_os, row.arch, row.archive_type);
}

Task<Result<std::optional<JavaPackage>, JavaDownloadError>> query_java_package(
    HttpClient client, Url base_url, std::string version, JavaPackagePlatform row) {
  Url url = base_url.with_path_appended("metadata/v1/zulu/packages/");
  url.set_query(java_metadata_query(version, row));
  auto response = co_await client.get(url);
  if (!response) co_return Err(JavaDownloadError(std::move(response.error())));
  // An error page is no package list.
  if (auto error = status_error(response->status, url.as_str()))
    co_return Err(JavaDownloadError(*error));
  auto value = json_parse_value(response->body);
  if (!value) co_return Err(JavaDownloadError(std::move(value.error())));
  if (!value->is_array()) co_return Err(JavaDownloadError(JavaDownloadError::NoVersionsArray{}));
  if (value->empty()) co_return std::optional<JavaPackage>();
  const auto& first = (*value)[0];
  if (!first.is_object() || !first.contains("name") || !first["name"].is_string()) {
    co_return Err(JavaDownloadError(JavaDownloadError::NoPackageName{}));
  }
  auto name = first["name"].get<std::string>();
  if (!first.contains("download_url") || !first["download_url"].is_string()) {
    co_return Err(JavaDownloadError(JavaDownloadError::NoDownloadURL{}));
  }
  auto download_url = Url::parse(first["download_url"].get<std::string>());
  if (!download_url) co_return Err(JavaDownloadError(std::move(download_url.error())));
  co_return std::optional<JavaPackage>(JavaPackage{std::move(name), std::move(*download_url)});
}

Task<Result<std::filesystem::path, JavaDownloadError>> java_download_temp_path(
    std::filesystem::path data_dir, std::string archive_type) {
  static std::atomic<uint64_t> counter{0};
  auto dir = data_dir / ".tmp";
  auto made = co_await create_dir_all(dir);
  if (!made) co_return Err(JavaDownloadError(std::move(made.error())));
  // Only the two known tokens reach a file name.
  std::string_view token = archive_type == "tar.gz" ? "tar.gz" : "zip";
  co_return dir / fmt::format("java_download.{}.{}.{}", platform::current_process_id(),
                              counter.fetch_add(1), token);
}

namespace {

namespace fs = std::filesystem;

JavaDownloadError io_error(std::string message) {
  return JavaDownloadError(IoError::other(std::move(message)));
}

// A symbolic link's target stays below the root when resolved from the
// link's own directory.
bool link_stays_inside(const fs::path& link_rel, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  auto resolved = (link_rel.parent_path() / std::string(target)).lexically_normal();
  auto first = resolved.begin();
  return first == resolved.end() || (*first != ".." && !resolved.is_absolute());
}

// Unpacks a gzip tar archive below `root`. Entries whose names, hard-link
// targets or symbolic-link targets would leave the root are skipped;
// execute bits are kept, setuid and setgid dropped.
Result<void, JavaDownloadError> extract_tar_gz(const fs::path& archive_path, const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return Err(JavaDownloadError(IoError(ec)));
  std::unique_ptr<archive, int (*)(archive*)> in(archive_read_new(), archive_read_free);
  std::unique_ptr<archive, int (*)(archive*)> out(archive_write_disk_new(), archive_write_free);
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Without ARCHIVE_EXTRACT_PERM the umask applies and setuid/setgid go.
  // Absolute names are refused below, before the root is put in front;
  // libarchive's own absolute-path guard would refuse that prefix too.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 65536) != ARCHIVE_OK) {
    return Err(io_error(archive_error_string(in.get())));
  }
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return Err(io_error(archive_error_string(in.get())));
    const char* name = archive_entry_pathname(entry);
    auto rel = name ? safe_entry_path(name) : std::nullopt;
    if (!rel) continue;
    if (const char* hard = archive_entry_hardlink(entry)) {
      auto target = safe_entry_path(hard);
      if (!target) continue;
      archive_entry_copy_hardlink(entry, (root / *target).c_str());
    }
    if (archive_entry_filetype(entry) == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(*rel, target)) continue;
    }
    archive_entry_copy_pathname(entry, (root / *rel).c_str());
    rc = archive_write_header(out.get(), entry);
    if (rc < ARCHIVE_WARN) return Err(io_error(archive_error_string(out.get())));
    if (archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        rc = archive_read_data_block(in.get(), &block, &size, &offset);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return Err(io_error(archive_error_string(in.get())));
        if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN) {
          return Err(io_error(archive_error_string(out.get())));
        }
      }
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) {
      return Err(io_error(archive_error_string(out.get())));
    }
  }
  if (archive_write_close(out.get()) < ARCHIVE_WARN) {
    return Err(io_error(archive_error_string(out.get())));
  }
  return {};
}

// Removes the temporary archive when the download ends, however it ends.
class TempArchive {
 public:
  explicit TempArchive(fs::path path) : path_(std::move(path)) {}
  TempArchive(const TempArchive&) = delete;
  TempArchive& operator=(const TempArchive&) = delete;
  ~TempArchive() {
    // Dropped unfinished: removed on the blocking pool.
    if (path_) asio::post(blocking_pool(), BlockingRemoveFileTask(std::move(path_)));
  }
  const fs::path& path() const { return *path_; }
  Task<void> remove() {
    BlockingRemoveFileTask task(std::move(path_));
    path_.reset();
    co_await run_blocking([&task] { task(); });
  }

 private:
  std::optional<fs::path> path_;
};

// One install per Java version at a time, across the process.
KeyedAsyncLock& version_locks() {
  static KeyedAsyncLock* locks = new KeyedAsyncLock();
  return *locks;
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos && name.find('\0') == name.npos;
}

// The runtime a finished install of `version` left, when it validates.
Task<std::optional<JavaInstallation>> installed_runtime(const fs::path& data_dir,
                                                        const std::string& version) {
  auto exe = own_java_executable(data_dir, version);
  if (!exe) co_return std::nullopt;
  if (!co_await java_candidate_matches(exe->string(), version)) co_return std::nullopt;
  co_return co_await probe_java_candidate(exe->string());
}

Task<Result<JavaInstallation, JavaDownloadError>> download_and_install(
    HttpClient client, Url url, std::string archive_type, std::string name, std::string version,
    fs::path data_dir, std::optional<TaskHandle> progress,
    std::optional<std::string> unpack_label) {
  auto opened = co_await client.open(HttpRequest::get(url));
  if (!opened) co_return Err(JavaDownloadError(std::move(opened.error())));
  // An error page is never unpacked.
  if (auto error = status_error(opened->status(), url.as_str()))
    co_return Err(JavaDownloadError(*error));
  auto temp_path = co_await java_download_temp_path(data_dir, archive_type);
  if (!temp_path) co_return Err(std::move(temp_path.error()));
  TempArchive temp(std::move(*temp_path));
  auto written = co_await download_java_archive(*opened, temp.path(), progress);
  if (!written) {
    co_await temp.remove();
    co_return Err(std::move(written.error()));
  }
  if (progress && unpack_label) {
    progress->set_total(0);
    progress->set_label_str(*unpack_label);
  }
  auto installed =
      co_await install_java_runtime(temp.path(), archive_type, name, version, data_dir);
  co_await temp.remove();
  co_return installed;
}

}  // namespace

JavaVersionLock::JavaVersionLock(JavaVersionLock&& other) noexcept
    : key_(std::move(other.key_)), waited_(other.waited_) {
  other.key_.reset();
}

JavaVersionLock::~JavaVersionLock() {
  if (key_) version_locks().release(*key_);
}

Task<JavaVersionLock> lock_java_version(fs::path data_dir, std::string version) {
  auto key = (data_dir / "java" / version).string();
  bool waited = co_await version_locks().acquire(key);
  co_return JavaVersionLock(std::move(key), waited);
}

Task<Result<void, JavaDownloadError>> download_java_archive(HttpBodyStream& body, fs::path path,
                                                            std::optional<TaskHandle> progress) {
  auto opened =
      co_await run_blocking([&path] { return platform::open_file(path, platform::for_writing()); });
  if (!opened) co_return Err(JavaDownloadError(std::move(opened.error())));
  platform::File file = std::move(*opened);
  if (progress) {
    uint64_t total = 0;
    auto encoding = body.header("Content-Encoding");
    bool decoded = encoding && !encoding->empty() && *encoding != "identity";
    if (auto length = body.header("Content-Length"); length && !decoded) {
      try {
        total = std::stoull(*length);
      } catch (...) {
        total = 0;
      }
    }
    progress->set_total(total);
  }
  for (;;) {
    auto chunk = co_await body.next();
    if (!chunk) co_return Err(JavaDownloadError(std::move(chunk.error())));
    if (!*chunk) break;
    const std::string& data = **chunk;
    auto wrote = co_await run_blocking([&file, &data] { return platform::write_all(file, data); });
    if (!wrote) co_return Err(JavaDownloadError(std::move(wrote.error())));
    if (progress) progress->add_progress(data.size());
  }
  auto closed = co_await run_blocking([&file] { return file.close(); });
  if (!closed) co_return Err(JavaDownloadError(std::move(closed.error())));
  co_return Result<void, JavaDownloadError>();
}

Task<Result<JavaInstallation, JavaDownloadError>> install_java_runtime(fs::path archive,
                                                                       std::string archive_type,
                                                                       std::string archive_name,
                                                                       std::string version,
                                                                       fs::path data_dir) {
  std::string suffix = "." + archive_type;
  if (!archive_name.ends_with(suffix)) {
    co_return Err(JavaDownloadError(JavaDownloadError::NoFileExtensionInName{}));
  }
  std::string stem = archive_name.substr(0, archive_name.size() - suffix.size());
  if (!is_plain_name(stem))
    co_return Err(JavaDownloadError(JavaDownloadError::NoFileExtensionInName{}));
  if (!is_plain_name(version)) co_return Err(io_error("Java version is not a directory name"));
  auto root = data_dir / "java";
  auto target = root / version;
  if (archive_type == "tar.gz") {
    auto unpacked = co_await run_blocking([&] { return extract_tar_gz(archive, root); });
    if (!unpacked) co_return Err(std::move(unpacked.error()));
  } else {
    auto unpacked = co_await extract_zip(archive, root, true);
    if (!unpacked) co_return Err(JavaDownloadError(std::move(unpacked.error())));
  }
  auto unpacked_dir = root / stem;
  auto moved = co_await run_blocking([&]() -> Result<bool, IoError> {
    std::error_code ec;
    auto bundle = unpacked_dir / "Contents" / "Home";
    auto home = fs::is_directory(bundle, ec) ? bundle : unpacked_dir;
    // A malformed archive leaves the installed runtime alone.
    if (!fs::is_directory(home, ec)) {
      return Err(IoError(std::make_error_code(std::errc::no_such_file_or_directory),
                         "archive has no directory " + stem));
    }
    fs::remove_all(target, ec);
    if (ec) return Err(IoError(ec));
    fs::rename(home, target, ec);
    if (ec) return Err(IoError(ec));
    if (home != unpacked_dir) {
      fs::remove_all(unpacked_dir, ec);
      if (ec) return Err(IoError(ec));
    }
    return true;
  });
  if (!moved) co_return Err(JavaDownloadError(std::move(moved.error())));
  auto exe = own_java_executable(data_dir, version);
  if (!exe || !co_await java_candidate_matches(exe->string(), version)) {
    co_return Err(JavaDownloadError(JavaDownloadError::InvalidDownloadedJava{}));
  }
  auto probed = co_await probe_java_candidate(exe->string());
  if (!probed) co_return Err(JavaDownloadError(JavaDownloadError::InvalidDownloadedJava{}));
  co_return std::move(*probed);
}

Task<Result<JavaInstallation, JavaDownloadError>> download_listed_java_runtime(
    HttpClient client, ListedJavaArchive runtime, std::string version, fs::path data_dir,
    std::optional<TaskHandle> progress, std::string unpack_label) {
  auto held = co_await lock_java_version(data_dir, version);
  if (held.waited()) {
    if (auto done = co_await installed_runtime(data_dir, version)) co_return std::move(*done);
  }
  co_return co_await download_listed_java_runtime(held, std::move(client), std::move(runtime),
                                                  version, data_dir, std::move(progress),
                                                  std::move(unpack_label));
}

Task<Result<JavaInstallation, JavaDownloadError>> download_listed_java_runtime(
    const JavaVersionLock&, HttpClient client, ListedJavaArchive runtime, std::string version,
    fs::path data_dir, std::optional<TaskHandle> progress, std::string unpack_label) {
  co_return co_await download_and_install(client, runtime.url, runtime.archive_type, runtime.name,
                                          version, data_dir, progress, unpack_label);
}

Task<Result<JavaInstallation, JavaDownloadError>> download_vendor_java_runtime(
    HttpClient client, Url base_url, std::string version, fs::path data_dir,
    std::optional<TaskHandle> progress, std::optional<std::string> unpack_label) {
  auto held = co_await lock_java_version(data_dir, version);
  if (held.waited()) {
    if (auto done = co_await installed_runtime(data_dir, version)) co_return std::move(*done);
  }
  co_return co_await download_vendor_java_runtime(held, std::move(client), std::move(base_url),
                                                  version, data_dir, std::move(progress),
                                                  std::move(unpack_label));
}

Task<Result<JavaInstallation, JavaDownloadError>> download_vendor_java_runtime(
    const JavaVersionLock&, HttpClient client, Url base_url, std::string version, fs::path data_dir,
    std::optional<TaskHandle> progress, std::optional<std::string> unpack_label) {
  auto [os, arch] = java_platform_tags();
  for (std::string archive_type : {"tar.gz", "zip"}) {
    auto row = find_java_package_platform(os, arch, archive_type);
    if (!row) continue;
    auto package = co_await query_java_package(client, base_url, version, *row);
    if (!package) co_return Err(std::move(package.error()));
    if (!*package) continue;
    co_return co_await download_and_install(client, (*package)->download_url, archive_type,
                                            (*package)->name, version, data_dir, progress,
                                            unpack_label);
  }
  co_return Err(JavaDownloadError(JavaDownloadError::NoJavaVersionsAvailable{}));
}

}  // namespace korvel
