/*
 * Builds the file names and URLs used in the data directory and turns names into platform paths.
 * Most names are put together as "/" text through nested join_rel calls, while the instance
 * helpers append to a std::filesystem::path. Text becomes a path by one of two routes:
 * resolve_rel, which keeps dot components, or safe_join, which refuses them with an error naming
 * the reason. asset_object_task joins the two halves, testing a hash before it forms the URL and
 * the target path from it.
 */
#include "utils/paths.hpp"

#include "utils/fatal.hpp"
#include "utils/logging.hpp"

#include <mutex>
#include <system_error>

namespace korvel {

namespace {
// The game vendor's public asset object host.
constexpr std::string_view kResourcesBaseUrl = "https://resources.download.minecraft.net/";
}  // namespace

std::string join_rel(std::string_view rel, std::string_view segment) {
  if (segment.starts_with('/')) segment.remove_prefix(1);
  std::string out(rel);
  if (!out.empty() && !out.ends_with('/')) out.push_back('/');
  out += segment;
  return out;
}

// Takes the separator as an argument, so the result does not depend on the host. The separator is
// added without looking at the end of root: a root that already ends with one gets a second.
std::string resolve_rel_text(std::string_view root, std::string_view rel, char separator) {
  std::string out(root);
  size_t start = 0;
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    // The end of the text counts as a last slash, so the final component is handled like the
    // others; start then becomes rel.size() + 1, which ends the loop.
    if (slash == rel.npos) slash = rel.size();
    std::string_view comp = rel.substr(start, slash - start);
    if (!comp.empty()) {
      if (!out.empty()) out.push_back(separator);
      out += comp;
    }
    start = slash + 1;
  }
  return out;
}

std::filesystem::path resolve_rel(const std::filesystem::path& root, std::string_view rel) {
  return std::filesystem::path(
      resolve_rel_text(root.native(), rel, platform::path_separator(platform::host_os())));
}

namespace {

// Matches "C:" and "c:x" but not "1:x", and does so on every host. On Windows, appending a path
// with another drive replaces the path on the left instead of extending it.
bool is_drive_prefix(std::string_view comp) {
  return comp.size() >= 2 && comp[1] == ':' &&
         ((comp[0] >= 'a' && comp[0] <= 'z') || (comp[0] >= 'A' && comp[0] <= 'Z'));
}

}  // namespace

bool is_safe_segment(std::string_view piece) {
  if (piece.empty() || piece == "." || piece == ".." || is_drive_prefix(piece)) return false;
  // The explicit length 3 keeps the NUL in the searched set; a view made from the bare literal
  // would stop before it.
  return piece.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The whole text is tested before its components, and components from left to right, so the first
// match decides the error: "a\." is Backslash, "a/./../b" is CurrentDir. No path is returned
// unless every component passes.
Result<std::filesystem::path, UnsafePathError> safe_join(const std::filesystem::path& root,
                                                         std::string_view relative) {
  std::string text(relative);
  if (relative.find('\0') != relative.npos) return Err(UnsafePathError(UnsafePathError::Nul{text}));
  if (relative.find('\\') != relative.npos)
    return Err(UnsafePathError(UnsafePathError::Backslash{text}));
  // Tested before the loop, where the empty text in front of the slash would be reported as Empty
  // instead.
  if (relative.starts_with('/')) return Err(UnsafePathError(UnsafePathError::Absolute{text}));
  std::filesystem::path out = root;
  size_t start = 0;
  // The loop ends only after a component without a following slash. For "a/" the second pass
  // starts at 2, the end of the text, gets an empty component and refuses it; an empty input fails
  // the same way on the first pass.
  for (;;) {
    size_t slash = relative.find('/', start);
    std::string_view comp =
        relative.substr(start, slash == relative.npos ? relative.npos : slash - start);
    if (comp.empty()) return Err(UnsafePathError(UnsafePathError::Empty{text}));
    if (comp == ".") return Err(UnsafePathError(UnsafePathError::CurrentDir{text}));
    if (comp == "..") return Err(UnsafePathError(UnsafePathError::ParentDir{text}));
    if (is_drive_prefix(comp)) return Err(UnsafePathError(UnsafePathError::DrivePrefix{text}));
    // The component has no slash and no drive by now, so this extends the path and cannot replace
    // the root.
    out /= std::filesystem::path(std::string(comp));
    if (slash == relative.npos) break;
    start = slash + 1;
  }
  return out;
}

std::filesystem::path instances_dir(const std::filesystem::path& data_dir) {
  return data_dir / "instances";
}
std::filesystem::path instance_dir(const std::filesystem::path& data_dir, std::string_view id) {
  return instances_dir(data_dir) / std::string(id);
}
std::filesystem::path instance_minecraft_dir(const std::filesystem::path& instance_dir) {
  return instance_dir / "minecraft";
}
std::filesystem::path instance_settings_path(const std::filesystem::path& instance_dir) {
  return instance_dir / "settings.json";
}
std::filesystem::path instance_optional_mods_dir(const std::filesystem::path& instance_dir) {
  return instance_dir / "optional_mods";
}
std::filesystem::path local_instance_file_path(const std::filesystem::path& instance_dir) {
  return instance_dir / "local_instance.json";
}
std::filesystem::path instance_meta_path(const std::filesystem::path& instance_dir) {
  return instance_dir / "meta.json";
}

Result<void, GeneralError> ensure_dir(const std::filesystem::path& instance_dir) {
  std::error_code ec;
  // The overload with an error code reports failure through ec instead of throwing; a directory
  // that already exists leaves ec clear.
  std::filesystem::create_directories(instance_dir, ec);
  if (ec) {
    return Err(general_error_msg("Failed to create directory {}: {}", path_display(instance_dir),
                                 IoError(ec).display()));
  }
  return {};
}

std::string logs_dir_name() { return "logs"; }
std::string data_dir_lock_name() { return "launcher.lock"; }
std::string libraries_dir_name() { return "libraries"; }
std::string natives_dir(std::string_view name) { return join_rel("natives", name); }

std::string version_json_path(std::string_view base, std::string_view id) {
  return join_rel(join_rel(base, id), std::string(id) + ".json");
}
std::string version_jar_path(std::string_view base, std::string_view id) {
  return join_rel(join_rel(base, id), std::string(id) + ".jar");
}
std::string asset_index_path(std::string_view base, std::string_view id) {
  return join_rel(join_rel(base, "indexes"), std::string(id) + ".json");
}

std::string asset_object_url_ref(std::string_view hash) {
  return std::string(hash.substr(0, 2)) + "/" + std::string(hash);
}
std::string asset_object_rel_path(std::string_view hash) {
  return join_rel(join_rel("assets", "objects"), asset_object_url_ref(hash));
}

namespace {
// The first two characters name a directory, hence the minimum of two. The ranges are spelled out
// so that the locale plays no part. The length of a SHA-1 is not required: "0a1b" passes.
bool usable_asset_hash(std::string_view hash) {
  if (hash.size() < 2) return false;
  for (char c : hash) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}
}  // namespace

// An empty optional is a success that means "no task for this object", while an error means the
// URL could not be formed. The hash test must stay first, since both the URL and the path are
// built from the hash.
Result<std::optional<FileCheckTask>, UrlParseError> asset_object_task(
    std::string_view name, std::string_view hash, std::optional<uint64_t> size,
    const std::filesystem::path& root, const Url& base, bool with_hash) {
  if (!usable_asset_hash(hash)) {
    log_warn("utils::paths", "Skipping asset {} with unusable hash {:?}", name, hash);
    return std::optional<FileCheckTask>();
  }
  auto url = base.join(asset_object_url_ref(hash));
  if (!url) return Err(std::move(url.error()));
  auto path = safe_join(root, asset_object_rel_path(hash));
  if (!path) return std::optional<FileCheckTask>();  // cannot happen for an alphanumeric hash
  std::optional<std::string> sha1;
  if (with_hash) sha1 = std::string(hash);
  return std::optional<FileCheckTask>(
      FileCheckTask{size, std::move(*url), std::move(*path), std::move(sha1)});
}

std::string java_executable_path(std::string_view runtime_dir, platform::Os os) {
  return join_rel(join_rel(runtime_dir, "bin"),
                  std::string("java") + std::string(platform::executable_suffix(os)));
}

Result<Url, UrlParseError> url_join(const Url& base, std::string_view relative) {
  Url dir = base;
  if (!dir.has_opaque_path()) {
    std::string path = dir.path();
    if (path.empty() || !path.ends_with('/')) dir.set_path(path + "/");
  }
  return dir.join(relative);
}

Url url_join_expect(const Url& base, std::string_view relative) {
  auto url = url_join(base, relative);
  // Relies on fatal_error not returning, since the next line reads the value.
  if (!url) fatal_error("valid url join");
  return *url;
}

Url url_resolve_expect(const Url& base, std::string_view reference) {
  auto url = base.join(reference);
  if (!url) fatal_error("valid url join");
  return *url;
}

Url resources_base_url() {
  // The language runs this initializer once, even when several threads make the first call
  // together.
  static const Url base = [] {
    auto url = Url::parse(kResourcesBaseUrl);
    if (!url) fatal_error("built-in asset server URL does not parse");
    return *url;
  }();
  return base;
}

Result<std::filesystem::path, IoError> long_path_name(const std::filesystem::path& path) {
  return platform::long_path_name(path);
}

}  // namespace korvel
