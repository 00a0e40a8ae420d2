/*
 * Turns content rules into their published form: each path is checked, the files behind it are
 * hashed and given a URL, and a copy task is queued for each file. build_content_rules drives
 * this, taking rules in descending path order so that files and nested directories come before the
 * directory around them. Two sets of claimed paths, one per overwrite flag, record what earlier
 * rules cover, and directory listings leave those paths out. Claims compare native path strings,
 * so both sides must be spelled from the same source root. The first error ends the run, and copy
 * tasks queued by then stay in the caller's vector.
 */
#include "generate/include_objects.hpp"

#include <algorithm>
#include <system_error>

#include "generate/generator_helpers.hpp"
#include "utils/file_check.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"
#include "utils/utf8.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "generate::instance";

// The "/"-separated form of a path below the source root; "." pieces drop.
Result<std::string, IncludeRulesError> relative_text(const fs::path& relative) {
  std::string out;
  for (const auto& part : relative) {
    const std::string piece = part.string();
    if (piece.empty() || piece == ".") continue;
    if (part.has_root_name() || part.has_root_directory() || piece == "..") {
      return Err(IncludeRulesError(RelativePathError::NonRelative{}));
    }
    // A POSIX file name can be any bytes, but the path is published as text.
    if (!is_valid_utf8(piece)) return Err(IncludeRulesError(RelativePathError::NonUtf8{}));
    // A POSIX file name may contain a backslash. include_path_below refuses one with the same
    // error, so listed files and written rules follow one rule.
    if (piece.find('/') != piece.npos || piece.find('\\') != piece.npos) {
      return Err(IncludeRulesError(RelativePathError::ContainsPlatformSeparator{}));
    }
    out = join_rel(out, piece);
  }
  return out;
}

// Without ranks, plain byte order would put a name such as "-x" before ".", since "-" is 0x2D and
// "." is 0x2E.
int component_rank(std::string_view c) { return c == "." ? 0 : c == ".." ? 1 : 2; }

}  // namespace

// For "/data" and "instances/pack" this is "/data/instances/pack/minecraft". The last part has to
// agree with the "minecraft" that include_object_url writes, or copies and URLs would name
// different places.
fs::path GenerateLocation::game_dir() const {
  return instance_minecraft_dir(resolve_rel(data_dir, instance_path));
}

Result<void, IncludeRulesError> check_publish_base_url(const Url& base_url) {
  if (base_url.scheme() != "http" && base_url.scheme() != "https") {
    return Err(IncludeRulesError(UrlParseError(UrlParseError::UnsupportedScheme{})));
  }
  return {};
}

Result<fs::path, IncludeRulesError> include_path_below(const fs::path& root,
                                                       std::string_view relative) {
  if (relative.starts_with('/')) return Err(IncludeRulesError(RelativePathError::NonRelative{}));
  auto joined = safe_join(root, relative);
  if (joined) return std::move(*joined);
  if (joined.error().is<UnsafePathError::Backslash>()) {
    return Err(IncludeRulesError(RelativePathError::ContainsPlatformSeparator{}));
  }
  // The path is published as written, and installs refuse "." and empty
  // pieces: the author hears of it here, not every player later.
  if (joined.error().is<UnsafePathError::CurrentDir>() ||
      joined.error().is<UnsafePathError::Empty>()) {
    return Err(IncludeRulesError(IncludeRulesError::UnsafePath{std::move(joined.error())}));
  }
  // What remains, such as a ".." piece, is reported as not relative.
  return Err(IncludeRulesError(RelativePathError::NonRelative{}));
}

Result<Url, IncludeRulesError> include_object_url(const Url& base_url,
                                                  std::string_view instance_path,
                                                  std::string_view relative) {
  // With "instances/pack" and "config/a.json" the reference is
  // "instances/pack/minecraft/config/a.json".
  const std::string reference =
      join_rel(join_rel(join_rel("", instance_path), "minecraft"), relative);
  auto url = base_url.join(reference);
  if (!url) return Err(IncludeRulesError(std::move(url.error())));
  return std::move(*url);
}

// The parameters are taken by value so that they live in the coroutine frame across the hashing.
// `relative` is moved out only in the last statement, because the error branches and the URL still
// need it.
Task<Result<Object, IncludeRulesError>> include_file_object(fs::path source_root,
                                                            std::string relative, Url base_url,
                                                            std::string instance_path) {
  auto local = include_path_below(source_root, relative);
  if (!local) co_return Err(std::move(local.error()));
  std::error_code ec;
  const auto status = fs::status(*local, ec);
  // A status that can't be read is reported the same way as a missing file. Symlinks are followed,
  // so a dangling link also ends here.
  if (ec || !fs::exists(status)) {
    co_return Err(IncludeRulesError(IncludeRulesError::IncludeFileNotFound{relative}));
  }
  if (fs::is_directory(status)) {
    co_return Err(IncludeRulesError(IncludeRulesError::IncludeFileIsDirectory{relative}));
  }
  // Size and hash come from separate reads, so the source file must not change while it is being
  // published.
  const uint64_t size = fs::file_size(*local, ec);
  if (ec) co_return Err(IncludeRulesError(IoError(ec)));
  auto sha1 = co_await sha1_file_hex(*local);
  if (!sha1) co_return Err(IncludeRulesError(std::move(sha1.error())));
  auto url = include_object_url(base_url, instance_path, relative);
  if (!url) co_return Err(std::move(url.error()));
  co_return Object{std::move(relative), std::move(*sha1), size, std::move(*url)};
}

// `claimed` is the one parameter held by reference: the caller must keep the set alive and
// unchanged until the task is done.
Task<Result<std::vector<Object>, IncludeRulesError>> include_directory_objects(
    fs::path source_root, std::string relative, Url base_url, std::string instance_path,
    const ClaimedPaths& claimed) {
  auto dir = include_path_below(source_root, relative);
  if (!dir) co_return Err(std::move(dir.error()));
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_directory(*dir, ec)) {
    // A directory that cannot be listed yields no objects, as a missing one.
    auto listed = co_await list_files_recursive(*dir);
    if (listed) files = std::move(*listed);
  }
  // Claimed files go before hashing, so they are not read for nothing.
  std::erase_if(files, [&](const fs::path& f) { return claimed.contains(f.native()); });

  // The hashes are matched to `files` by index below, so `files` must not be reordered or trimmed
  // after this point.
  auto sha1s = co_await hash_files(files);
  if (!sha1s) co_return Err(IncludeRulesError(std::move(sha1s.error())));
  std::vector<Object> objects;
  objects.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    // The source root is stripped, not the rule's directory, so the object keeps its full path:
    // "config/sub/x.cfg", not "x.cfg".
    auto stripped = strip_path_prefix(files[i], source_root);
    if (!stripped) co_return Err(IncludeRulesError(std::move(stripped.error())));
    auto path = relative_text(*stripped);
    if (!path) co_return Err(std::move(path.error()));
    auto url = include_object_url(base_url, instance_path, *path);
    if (!url) co_return Err(std::move(url.error()));
    // `ec` may still hold an error from is_directory above, but a successful file_size clears it.
    const uint64_t size = fs::file_size(files[i], ec);
    if (ec) co_return Err(IncludeRulesError(IoError(ec)));
    objects.push_back(Object{std::move(*path), std::move((*sha1s)[i]), size, std::move(*url)});
  }
  co_return objects;
}

// Answers "less" in ascending order, and the caller swaps the arguments to sort descending. The
// first differing component decides; if there is none, the shorter path is less, so "config" comes
// before "config/a.json".
bool content_rule_path_less(std::string_view a, std::string_view b) {
  const auto ca = relative_path_components(a);
  const auto cb = relative_path_components(b);
  const size_t n = std::min(ca.size(), cb.size());
  for (size_t i = 0; i < n; ++i) {
    const int ra = component_rank(ca[i]);
    const int rb = component_rank(cb[i]);
    if (ra != rb) return ra < rb;
    if (ca[i] != cb[i]) return ca[i] < cb[i];
  }
  return ca.size() < cb.size();
}

// `copy_tasks` is held by reference and must outlive the task. The rules are taken by value, since
// they are sorted, filled in and moved to the result.
Task<Result<std::vector<ContentRule>, GenerateError>> build_content_rules(
    std::vector<ContentRule> rules, fs::path source_root, Url base_url, GenerateLocation location,
    std::vector<CopyTask>& copy_tasks) {
  std::map<bool, ClaimedPaths> claimed{{false, {}}, {true, {}}};
  // The sort is stable, so rules with equal paths keep their input order. Of two directory rules
  // with the same path and flag, the first gets the files and the second finds them claimed.
  std::stable_sort(rules.begin(), rules.end(), [](const ContentRule& a, const ContentRule& b) {
    return content_rule_path_less(b.path, a.path);
  });
  const fs::path game_dir = location.game_dir();
  // Both ends of a copy go through the same refusal of ".." and absolute
  // pieces as the rule itself.
  auto add_copy = [&](const std::string& path) -> Result<void, IncludeRulesError> {
    auto source = include_path_below(source_root, path);
    if (!source) return Err(std::move(source.error()));
    auto target = include_path_below(game_dir, path);
    if (!target) return Err(std::move(target.error()));
    // Queued only once both ends have passed, so a refused path adds no task.
    copy_tasks.push_back(CopyTask{std::move(*source), std::move(*target)});
    return {};
  };

  std::vector<ContentRule> out;
  out.reserve(rules.size());
  for (auto& rule : rules) {
    // Compared by components, so "mods/" is dropped too, before include_path_below could refuse
    // its trailing "/". "mods/extra" has two components and stays.
    if (relative_path_components(rule.path) == std::vector<std::string>{"mods"}) {
      log_warn(kTarget, "Skipping mods directory content rule, mods are now managed separately");
      continue;
    }
    // This runs for each kind of rule, so a config options rule with a ".." piece is refused
    // although its file is not read here. The result also serves as the key for claims.
    auto rule_path = include_path_below(source_root, rule.path);
    if (!rule_path) co_return Err(GenerateError(std::move(rule_path.error())));

    if (auto* file = std::get_if<FileRule>(&rule.kind)) {
      if (file->object) co_return Err(GenerateError(GenerateError::IncludeObjectsSet{}));
      auto object =
          co_await include_file_object(source_root, rule.path, base_url, location.instance_path);
      if (!object) co_return Err(GenerateError(std::move(object.error())));
      if (auto copied = add_copy(object->path); !copied) {
        co_return Err(GenerateError(std::move(copied.error())));
      }
      file->object = std::move(*object);
      // The claim counts only for directories with the same flag: a file rule with overwrite false
      // still leaves its file in a directory rule with overwrite true.
      claimed[file->overwrite].insert(rule_path->native());
    } else if (std::holds_alternative<ConfigOptionsRule>(rule.kind)) {
      // Claimed as overwriting, so an overwriting directory leaves this file out, while one with
      // overwrite false still lists it.
      claimed[true].insert(rule_path->native());
    } else {
      auto& dir = std::get<DirectoryRule>(rule.kind);
      if (!dir.objects.empty()) co_return Err(GenerateError(GenerateError::IncludeObjectsSet{}));
      // A reference into the map, read by the listing below. New claims are added only after that
      // listing has finished.
      ClaimedPaths& set = claimed[dir.overwrite];
      auto objects = co_await include_directory_objects(source_root, rule.path, base_url,
                                                        location.instance_path, set);
      if (!objects) co_return Err(GenerateError(std::move(objects.error())));
      if (objects->empty()) log_warn(kTarget, "No objects found for rule: {}", rule.path);
      for (const auto& object : *objects) {
        if (auto copied = add_copy(object.path); !copied) {
          co_return Err(GenerateError(std::move(copied.error())));
        }
        // Claiming each file keeps it out of outer directories handled later: "config/sub" claims
        // "config/sub/x.cfg", so "config" no longer lists it. The path has already passed this
        // same check in add_copy.
        auto below = include_path_below(source_root, object.path);
        if (below) set.insert(below->native());
      }
      dir.objects = std::move(*objects);
      set.insert(rule_path->native());
    }
    out.push_back(std::move(rule));
  }
  co_return out;
}

}  // namespace korvel
