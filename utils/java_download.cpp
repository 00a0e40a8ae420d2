#include "utils/java_download.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <asio/post.hpp>
#include <atomic>
#include <charconv>
#include <deque>
#include <memory>

#include "utils/files.hpp"
#include "utils/java.hpp"
#include "utils/json.hpp"
#include "utils/json_value.hpp"
#include "utils/keyed_lock.hpp"
#include "utils/platform/dir_walk.hpp"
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
  std::string arch = platform::host_arch() == platform::Arch::Aarch64 ? "aarch64" : "x64";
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

using Parts = std::vector<std::string>;

Parts split_at_slashes(std::string_view text) {
  Parts out;
  size_t start = 0;
  for (;;) {
    auto cut = text.find('/', start);
    out.emplace_back(text.substr(start, cut - start));
    if (cut == std::string_view::npos) return out;
    start = cut + 1;
  }
}

// The directory `parts` below `root`, reached without following a link.
Result<platform::File, IoError> open_dir_below(const platform::File& root, const Parts& parts,
                                               size_t count) {
  auto cur = platform::duplicate(root);
  if (!cur) return cur;
  for (size_t i = 0; i < count; ++i) {
    auto next = platform::open_dir_at(*cur, parts[i]);
    if (!next) return next;
    *cur = std::move(*next);
  }
  return cur;
}

// What `parts` below `root` is; every part but the last a real directory.
Result<platform::EntryKind, IoError> kind_below(const platform::File& root, const Parts& parts) {
  auto dir = open_dir_below(root, parts, parts.size() - 1);
  if (!dir) return Err(dir.error());
  return platform::entry_kind_at(*dir, parts.back());
}

Result<std::string, IoError> link_below(const platform::File& root, const Parts& parts) {
  auto dir = open_dir_below(root, parts, parts.size() - 1);
  if (!dir) return Err(dir.error());
  return platform::read_link_at(*dir, parts.back());
}

// Where a link in the directory `at` (parts below `root`) with the text
// `target` leads, following the links already written below `root` part by
// part as the system would. None when the target is absolute, when it
// climbs above the first `floor` parts of the way (the directory the link
// must stay in), or when it cannot be followed. Below a part that is no
// directory the rest is taken as text alone, which never leads further up
// than the system would go.
std::optional<Parts> follow_inside(const platform::File& root, Parts at, size_t floor,
                                   std::string_view target) {
  constexpr int kMaxLinks = 40;
  if (target.empty() || target.front() == '/') return std::nullopt;
  // How many leading parts of `at` are real directories.
  size_t real = 0;
  while (real < at.size()) {
    Parts prefix(at.begin(), at.begin() + static_cast<std::ptrdiff_t>(real) + 1);
    auto kind = kind_below(root, prefix);
    if (!kind) return std::nullopt;
    if (*kind == platform::EntryKind::Link) return std::nullopt;
    if (*kind != platform::EntryKind::Directory) break;
    ++real;
  }
  auto rest_parts = split_at_slashes(target);
  std::deque<std::string> rest(rest_parts.begin(), rest_parts.end());
  int links = 0;
  while (!rest.empty()) {
    auto part = std::move(rest.front());
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (at.size() <= floor) return std::nullopt;
      at.pop_back();
      real = std::min(real, at.size());
      continue;
    }
    at.push_back(std::move(part));
    if (real + 1 != at.size()) continue;
    auto kind = kind_below(root, at);
    if (!kind) return std::nullopt;
    if (*kind == platform::EntryKind::Directory) {
      real = at.size();
    } else if (*kind == platform::EntryKind::Link) {
      if (++links > kMaxLinks) return std::nullopt;
      auto text = link_below(root, at);
      if (!text || text->empty() || text->front() == '/') return std::nullopt;
      at.pop_back();
      auto more = split_at_slashes(*text);
      rest.insert(rest.begin(), more.begin(), more.end());
    }
  }
  return at;
}

Parts parts_of(const fs::path& rel) {
  Parts out;
  for (const auto& part : rel) out.push_back(part.string());
  return out;
}

// A hard link's target: a regular file reached without a link.
bool is_plain_file_below(const platform::File& root, const Parts& parts) {
  auto kind = kind_below(root, parts);
  return kind && *kind == platform::EntryKind::File;
}

// Unpacks a gzip tar archive into the unpack directory `root`. Skipped:
// entries whose names would leave it, links at its top, links that lead
// out of their top directory or are absolute (followed through the links
// written before them), hard links to anything but a plain file, and
// entries that are neither files, directories nor links. Execute
// bits are kept, setuid and setgid dropped.
Result<void, JavaDownloadError> extract_tar_gz(const fs::path& archive_path, const fs::path& root) {
  auto root_dir = platform::open_dir(root);
  if (!root_dir) return Err(JavaDownloadError(std::move(root_dir.error())));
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
    // A runtime holds no devices, pipes or sockets.
    auto type = archive_entry_filetype(entry);
    bool plain = type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK;
    if (!plain && archive_entry_hardlink(entry) == nullptr) continue;
    auto parts = parts_of(*rel);
    if (const char* hard = archive_entry_hardlink(entry)) {
      auto target = safe_entry_path(hard);
      if (!target || !is_plain_file_below(*root_dir, parts_of(*target))) continue;
      archive_entry_copy_hardlink(entry, (root / *target).c_str());
    }
    if (archive_entry_filetype(entry) == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (parts.size() < 2 || target == nullptr) continue;
      Parts dir(parts.begin(), parts.end() - 1);
      if (!follow_inside(*root_dir, std::move(dir), 1, target)) continue;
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

// Removes every link below `home` (parts below `root`) that leads out of
// it, now that the whole archive is written: a later link can turn an
// earlier one outward, and a bundle's home is moved without its parents.
// Removing a link can do the same to another, so this goes on until no
// link is left to remove.
Result<void, IoError> drop_outward_links(const platform::File& root, const fs::path& root_path,
                                         const Parts& home) {
  auto home_path = root_path;
  for (const auto& part : home) home_path /= part;
  auto walked = platform::walk_dir(home_path.string());
  if (!walked) return Err(walked.error());
  std::vector<Parts> links;
  auto prefix = root_path.string() + "/";
  for (const auto& e : *walked) {
    if (e.kind != platform::EntryKind::Link || !e.path.starts_with(prefix)) continue;
    links.push_back(split_at_slashes(std::string_view(e.path).substr(prefix.size())));
  }
  for (bool removed = true; removed;) {
    removed = false;
    for (auto it = links.begin(); it != links.end();) {
      auto text = link_below(root, *it);
      Parts dir(it->begin(), it->end() - 1);
      if (text && follow_inside(root, std::move(dir), home.size(), *text)) {
        ++it;
        continue;
      }
      auto parent = open_dir_below(root, *it, it->size() - 1);
      if (!parent) return Err(parent.error());
      if (auto gone = platform::remove_file_at(*parent, it->back()); !gone) return gone;
      it = links.erase(it);
      removed = true;
    }
  }
  return {};
}

// The data directory's java directory, created when missing, with every
// link on its way resolved once: the unpacker refuses to write through a
// link, and a player who moved java/ to another disk leaves one in its
// place. Everything below it is still guarded as if it were the root.
Result<fs::path, IoError> resolved_java_root(const fs::path& data_dir) {
  auto root = data_dir / "java";
  if (auto made = create_dir_all_now(root); !made) return Err(made.error());
  std::error_code ec;
  auto real = fs::canonical(root, ec);
  if (ec) return Err(IoError(ec));
  return real;
}

constexpr std::string_view kUnpackPrefix = ".unpack.";

// A fresh directory below the Java root that only this install writes to,
// named ".unpack.<pid>.<n>". Those that ended processes left are removed
// first.
Result<fs::path, IoError> make_unpack_dir(const fs::path& java_root) {
  static std::atomic<uint64_t> counter{0};
  if (auto made = create_dir_all_now(java_root); !made) return Err(made.error());
  std::vector<platform::DirEntry> entries;
  if (platform::read_dir(java_root.string(), entries)) {
    for (const auto& e : entries) {
      auto name = std::string_view(e.path).substr(e.path.rfind('/') + 1);
      if (e.kind != platform::EntryKind::Directory || !name.starts_with(kUnpackPrefix)) continue;
      name.remove_prefix(kUnpackPrefix.size());
      uint32_t pid = 0;
      auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
      bool named = ec == std::errc() && end != name.data() && end != name.data() + name.size() &&
                   *end == '.';
      if (!named || platform::process_exists(pid)) continue;
      std::error_code ignored;
      fs::remove_all(e.path, ignored);
    }
  }
  for (int attempt = 0; attempt < 1000; ++attempt) {
    auto dir = java_root / fmt::format("{}{}.{}", kUnpackPrefix, platform::current_process_id(),
                                       counter.fetch_add(1));
    auto made = platform::make_fresh_dir(dir, 0700);
    if (!made) return Err(made.error());
    if (*made) return dir;
  }
  return Err(IoError(std::make_error_code(std::errc::file_exists), "no free unpack directory"));
}

// The unpack directory of one install: removed with all it holds when the
// install ends, however it ends.
class UnpackDir {
 public:
  explicit UnpackDir(fs::path path) : path_(std::move(path)) {}
  UnpackDir(const UnpackDir&) = delete;
  UnpackDir& operator=(const UnpackDir&) = delete;
  ~UnpackDir() {
    // Dropped unfinished: removed on the blocking pool.
    if (path_) asio::post(blocking_pool(), [path = std::move(*path_)] { (void)remove_tree(path); });
  }
  const fs::path& path() const { return *path_; }
  Task<Result<void, IoError>> remove() {
    auto path = std::move(*path_);
    path_.reset();
    co_return co_await run_blocking([&path] { return remove_tree(path); });
  }

 private:
  static Result<void, IoError> remove_tree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return Err(IoError(ec));
    return {};
  }

  std::optional<fs::path> path_;
};

// Moves the single top directory `stem` of the unpack directory (or its
// Contents/Home, for a bundle) to `target`. Whatever else the archive
// held, nothing outside the unpack directory but `target` changes; an
// older runtime at `target` is set aside in the unpack directory, to go
// with it, and put back when the move fails.
Result<void, IoError> move_runtime_home(const fs::path& unpack, const std::string& stem,
                                        const fs::path& target) {
  std::vector<platform::DirEntry> top;
  if (auto listed = platform::read_dir(unpack.string(), top); !listed) return listed;
  auto missing = [&] {
    return Err(IoError(std::make_error_code(std::errc::no_such_file_or_directory),
                       "archive has no directory " + stem));
  };
  if (top.empty()) return missing();
  if (top.size() > 1) {
    return Err(IoError(std::make_error_code(std::errc::invalid_argument),
                       fmt::format("archive holds {} top-level entries, not only the directory {}",
                                   top.size(), stem)));
  }
  if (top[0].kind != platform::EntryKind::Directory || top[0].path != (unpack / stem).string()) {
    return missing();
  }
  auto root = platform::open_dir(unpack);
  if (!root) return Err(root.error());
  Parts home{stem};
  Parts bundle{stem, "Contents", "Home"};
  auto contents = kind_below(*root, Parts{stem, "Contents"});
  if (contents && *contents == platform::EntryKind::Directory) {
    auto kind = kind_below(*root, bundle);
    if (kind && *kind == platform::EntryKind::Directory) home = bundle;
  }
  if (auto kept = drop_outward_links(*root, unpack, home); !kept) return kept;
  auto home_path = unpack;
  for (const auto& part : home) home_path /= part;

  auto old_kind = platform::entry_kind(target.string());
  if (!old_kind) return Err(old_kind.error());
  bool had_old = *old_kind != platform::EntryKind::Missing;
  // Never the top directory's own name.
  auto aside = unpack / (stem + ".previous");
  if (had_old) {
    if (auto set = platform::rename_path(target, aside); !set) return set;
  }
  auto moved = platform::rename_if_free(home_path, target);
  if (moved && *moved) return {};
  if (had_old) (void)platform::rename_path(aside, target);
  if (!moved) return Err(moved.error());
  return Err(IoError(std::make_error_code(std::errc::file_exists), target.string()));
}

// Unpacks the archive into `unpack` and moves its runtime home to `target`.
Task<Result<void, JavaDownloadError>> unpack_and_place(const fs::path& archive,
                                                       const std::string& archive_type,
                                                       const std::string& stem,
                                                       const fs::path& unpack,
                                                       const fs::path& target) {
  if (archive_type == "tar.gz") {
    auto unpacked = co_await run_blocking([&] { return extract_tar_gz(archive, unpack); });
    if (!unpacked) co_return Err(std::move(unpacked.error()));
  } else {
    auto unpacked = co_await extract_zip(archive, unpack, true);
    if (!unpacked) co_return Err(JavaDownloadError(std::move(unpacked.error())));
  }
  auto moved = co_await run_blocking([&] { return move_runtime_home(unpack, stem, target); });
  if (!moved) co_return Err(JavaDownloadError(std::move(moved.error())));
  co_return Result<void, JavaDownloadError>();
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
                                                            std::optional<TaskHandle> progress,
                                                            uint64_t max_bytes) {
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
    auto chunk = co_await body.next_capped(max_bytes);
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
  // A name starting with a dot could be an unpack directory's.
  if (!is_plain_name(version) || version.front() == '.') {
    co_return Err(io_error("Java version is not a directory name"));
  }
  auto made_root = co_await run_blocking([&data_dir] { return resolved_java_root(data_dir); });
  if (!made_root) co_return Err(JavaDownloadError(std::move(made_root.error())));
  auto root = std::move(*made_root);
  auto made = co_await run_blocking([&root] { return make_unpack_dir(root); });
  if (!made) co_return Err(JavaDownloadError(std::move(made.error())));
  UnpackDir unpack(std::move(*made));
  auto placed =
      co_await unpack_and_place(archive, archive_type, stem, unpack.path(), root / version);
  auto removed = co_await unpack.remove();
  if (!placed) co_return Err(std::move(placed.error()));
  if (!removed) co_return Err(JavaDownloadError(std::move(removed.error())));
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
