/*
 * Finds a mod's id in its jar, and failing that in the jar's file name. The search tries the
 * Fabric file, the TOML files, the old-style info files and then the nested jars, and stops at the
 * first id or the first error. Results have three states that callers must keep apart: an error,
 * success without an id, and an id. Only success without an id leads to the file name. Reading,
 * inflating and parsing run away from the calling coroutine, either one jar at a time or through
 * ModIdReads, which spreads a list of paths over workers.
 */
#include "utils/mod_id.hpp"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>
#include <variant>

#include "utils/bounded_parallel.hpp"
#include "utils/instance_id.hpp"
#include "utils/json_value.hpp"
#include "utils/logging.hpp"
#include "utils/read_file.hpp"
#include "utils/text.hpp"
#include "utils/toml.hpp"
#include "utils/utf8.hpp"

namespace korvel {

namespace {

constexpr std::string_view kTarget = "utils::mod_id";
constexpr std::string_view kJarJarDir = "META-INF/jarjar/";
constexpr std::string_view kJarSuffix = ".jar";

// The old-style names, tried in this order after the TOML files.
constexpr std::array<std::string_view, 4> kLegacyNames = {"mcmod.info", "META-INF/mcmod.info",
                                                          "cccmod.info", "neimod.info"};

// These two were written by tools that put raw line breaks into strings.
bool needs_line_break_repair(std::string_view name) {
  return name == "cccmod.info" || name == "neimod.info";
}

// A value that is no object, a missing key, a key of another type and an empty string all count as
// no id, not as an error, so the search can go on.
std::optional<std::string> non_empty_string(const JsonValue& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  const auto& s = it->get_ref<const std::string&>();
  if (s.empty()) return std::nullopt;
  return s;
}

class JarSearch {
 public:
  JarSearch(const ModIdLimits& limits) : limits_(limits) {}

  // Searches one jar, then calls itself for the jars inside it. The outermost jar has depth 0.
  ModIdResult search(std::string_view bytes, unsigned depth) {
    auto opened = ZipReader::open(bytes);
    if (!opened) return Err(ModIdError(std::move(opened.error())));
    ZipReader& zip = *opened;
    // Keyed by views of the reader's names: no copy of each name per jar.
    const auto index = index_zip_entries_by_name(zip.entries());
    auto lookup = [&](std::string_view name) -> std::optional<size_t> {
      auto it = index.find(name);
      if (it == index.end()) return std::nullopt;
      return it->second;
    };

    if (auto at = lookup("fabric.mod.json")) {
      auto id = json_step(zip, *at, false, fabric_mod_id);
      // Returns on an error as well as on an id, here and in the steps below. A broken
      // fabric.mod.json therefore fails the jar even if a good mods.toml lies beside it.
      if (!id || *id) return id;
    }
    for (std::string_view name : {"META-INF/neoforge.mods.toml", "META-INF/mods.toml"}) {
      if (auto at = lookup(name)) {
        auto id = read_toml_mod_id(zip, *at, limits_.max_metadata_size);
        if (!id || *id) return id;
      }
    }
    for (std::string_view name : kLegacyNames) {
      if (auto at = lookup(name)) {
        auto id = json_step(zip, *at, needs_line_break_repair(name), legacy_mod_info_id);
        if (!id || *id) return id;
      }
    }

    auto nested = nested_jarjar_entries(index);
    // The index is an unordered map, so without sorting the jar that supplies the id could vary.
    // The order is by bytes: "a10.jar" comes before "a2.jar".
    std::sort(nested.begin(), nested.end(),
              [](const NestedJar& a, const NestedJar& b) { return a.name < b.name; });
    for (const auto& jar : nested) {
      // Checked only once there is a nested jar to open, so a jar at the deepest level may still
      // hold an id of its own. With a limit of 2, depths 0, 1 and 2 are searched, and a jar found
      // inside one at depth 2 is an error.
      if (depth >= limits_.max_nesting) {
        return Err(ModIdError(ZipReaderError(
            fmt::format("jars nested more than {} levels deep", limits_.max_nesting))));
      }
      // Only the jars on the current path are held at any time.
      auto inner = read_entry_bytes(zip, jar.position, limits_.max_nested_jar_size);
      if (!inner) return Err(std::move(inner.error()));
      auto id = search(*inner, depth + 1);
      if (!id || *id) return id;
    }
    return std::optional<std::string>{};
  }

 private:
  template <class Rule>
  ModIdResult json_step(ZipReader& zip, size_t at, bool repair, Rule rule) {
    auto text = read_entry_text(zip, at, limits_.max_metadata_size);
    if (!text) return Err(std::move(text.error()));
    // Must come before parsing: the lenient parser would turn the raw line feeds inside strings
    // into spaces, and the intended breaks would be lost.
    if (repair) *text = repair_legacy_line_breaks(*text);
    auto value = parse_mod_metadata_json_lenient(*text);
    if (!value) return Err(ModIdError(std::move(value.error())));
    return rule(*value);
  }

  // A reference, so the caller's limits must outlive the search.
  const ModIdLimits& limits_;
};

}  // namespace

ModIdResult find_mod_id_in_jar(std::string_view jar_bytes, const ModIdLimits& limits) {
  return JarSearch(limits).search(jar_bytes, 0);
}

// The bytes are taken by value so that they live in the coroutine's frame; the blocking step
// refers to them while this coroutine is suspended.
Task<ModIdResult> read_mod_id_from_jar(std::string jar_bytes) {
  // Inflating and parsing stay off the backend's worker threads.
  co_return co_await run_blocking([&] { return find_mod_id_in_jar(jar_bytes); });
}

namespace {

// Turns an exception into an ordinary error result, so that callers have one way of failing to
// deal with.
ModIdResult background_task_failed() {
  return Err(
      ModIdError(IoError(std::make_error_code(std::errc::io_error), "background task failed")));
}

// What the caller gets for a jar that was read: the jar's own outcome, or
// for no id the file name's, logged.
ModIdResult with_file_name_fallback(const std::filesystem::path& path, ModIdResult result) {
  // An error is passed on as it is: a jar that could not be read or parsed does not get an id from
  // its name.
  if (!result || *result) return result;
  auto id = mod_id_from_file_name(path);
  if (id)
    log_warn(kTarget, "Using filename fallback for mod id '{}': {}", *id,
             utf8_lossy(path.native()));
  // May still be empty, when the file name yields no id either.
  return id;
}

}  // namespace

Task<ModIdResult> read_mod_id_with_fallback(std::filesystem::path path) {
  ModIdResult result;
  try {
    // One trip to the pool for the whole jar; its bytes never leave it.
    result = co_await run_blocking([&]() -> ModIdResult {
      auto bytes = read_file_to_string_blocking(path);
      if (!bytes) return Err(ModIdError(std::move(bytes.error())));
      return find_mod_id_in_jar(*bytes);
    });
  } catch (const std::exception&) {
    result = background_task_failed();
  }
  co_return with_file_name_fallback(path, std::move(result));
}

struct ModIdReads::Workers {
  template <class Work>
  Workers(const asio::any_io_executor& ex, size_t count, size_t limit, const Work& work)
      : pool(ex, count, limit, work) {}
  PoolWorkers<ModIdResult> pool;
};

ModIdReads::ModIdReads(std::vector<std::filesystem::path> paths, size_t limit)
    : paths_(std::make_shared<const std::vector<std::filesystem::path>>(std::move(paths))),
      limit_(limit) {}

// Defined here because destroying the workers needs their complete type.
ModIdReads::~ModIdReads() = default;

// The first call starts the workers on the caller's executor; nothing is read before that. Later
// calls only fetch results, and an empty optional means the pool has no more items.
Task<std::optional<ModIdReads::Read>> ModIdReads::next() {
  if (!workers_) {
    // The workers share the paths and the buffers: they may outlive this
    // object. The buffers are the process's, kept for the scans that follow.
    auto work = [paths = paths_, buffers = process_file_buffers().use()](
                    size_t i, std::monostate&) -> ModIdResult {
      // Caught inside the work, so a throwing jar becomes that jar's own error result.
      try {
        auto jar = buffers->read((*paths)[i]);
        if (!jar) return Err(ModIdError(std::move(jar.error())));
        return find_mod_id_in_jar(jar->bytes());
      } catch (const std::exception&) {
        return background_task_failed();
      }
    };
    auto ex = co_await asio::this_coro::executor;
    workers_ = std::make_unique<Workers>(ex, paths_->size(), limit_, work);
  }
  auto item = co_await workers_->pool.next();
  std::optional<Read> read;
  if (item) {
    // The index ties a result to its path, both for the file name fallback and for the caller. The
    // fallback and its warning run here, not in the worker.
    read.emplace(Read{item->index,
                      with_file_name_fallback((*paths_)[item->index], std::move(item->result))});
  }
  co_return read;
}

std::vector<NestedJar> nested_jarjar_entries(
    const std::unordered_map<std::string_view, size_t>& index) {
  std::vector<NestedJar> out;
  for (const auto& [name, position] : index) {
    // The match is case-sensitive and also takes jars in folders below the jarjar one. The output
    // has the map's order, so callers that need a fixed one must sort.
    if (name.starts_with(kJarJarDir) && name.ends_with(kJarSuffix)) {
      out.push_back({std::string(name), position});
    }
  }
  return out;
}

Result<std::string, ModIdError> read_entry_bytes(ZipReader& archive, size_t position,
                                                 uint64_t max_size) {
  auto bytes = archive.read_entry(position, max_size);
  if (!bytes) {
    // The reader's error is a variant; visit turns whichever kind it holds into a ModIdError.
    return Err(std::visit([](auto& e) { return ModIdError(std::move(e)); }, bytes.error()));
  }
  return std::move(*bytes);
}

Result<std::string, ModIdError> read_entry_text(ZipReader& archive, size_t position,
                                                uint64_t max_size) {
  auto bytes = read_entry_bytes(archive, position, max_size);
  if (!bytes) return Err(std::move(bytes.error()));
  // Bytes that are not UTF-8 do not fail the read, so metadata in an old encoding can still give
  // an id.
  std::string text = utf8_lossy(std::move(*bytes));
  if (std::string_view(text).starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

// Text that parses as it stands is not altered; blanking happens only for a second try. If that
// fails too, its error is the one returned, and positions in it refer to the blanked text, which
// is shorter where a two-byte control became one space.
Result<JsonValue, JsonError> parse_mod_metadata_json_lenient(std::string_view text) {
  auto first = json_parse_value(text);
  if (first) return first;
  // Character by character: C0 controls and DEL are one byte, C1 controls
  // two (C2 80-9F); each becomes one space.
  std::string blanked;
  blanked.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Tabs and line breaks are included. Between tokens a space means the same, and inside a
    // string it makes the text legal JSON.
    if (c < 0x20 || c == 0x7F) {
      blanked += ' ';
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      blanked += ' ';
      ++i;
    } else {
      blanked += static_cast<char>(c);
    }
  }
  return json_parse_value(blanked);
}

// Three line feeds in a row give one escape and the third is dropped; four give two escapes.
std::string repair_legacy_line_breaks(std::string_view text) {
  // Both passes in one scan: a pair of line feeds becomes "\n" (pairs do
  // not overlap), and a line feed left alone is dropped.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\n') {
      // Writes a backslash and the letter n, the JSON escape, not a real line feed.
      out += "\\n";
      ++i;
    }
  }
  return out;
}

std::optional<std::string> fabric_mod_id(const JsonValue& value) {
  return non_empty_string(value, "id");
}

// Accepts three shapes: a list of mods, an object with such a list under "modList", or one mod
// object. Only the first entry of a list is looked at.
std::optional<std::string> legacy_mod_info_id(const JsonValue& value) {
  const JsonValue* list = nullptr;
  if (value.is_array()) {
    list = &value;
  } else if (value.is_object()) {
    auto it = value.find("modList");
    if (it != value.end() && it->is_array()) list = &*it;
  }
  if (list == nullptr) return non_empty_string(value, "modid");
  // Has to precede front(), which is undefined on an empty array. An object whose modList is empty
  // gives no id, even if it has a "modid" itself.
  if (list->empty()) return std::nullopt;
  return non_empty_string(list->front(), "modid");
}

// Only text that is not valid TOML is an error. A missing or wrongly typed "mods" or "modId" gives
// a null pointer below and so counts as no id.
Result<std::optional<std::string>, TomlError> parse_toml_mod_id(std::string_view text) {
  auto parsed = parse_toml_document(text);
  if (!parsed) return Err(std::move(parsed.error()));
  const toml::table& doc = *parsed;
  const toml::array* mods = doc["mods"].as_array();
  if (mods == nullptr || mods->empty()) return std::optional<std::string>{};
  const toml::table* first = mods->get(0)->as_table();
  if (first == nullptr) return std::optional<std::string>{};
  const toml::value<std::string>* id = (*first)["modId"].as_string();
  if (id == nullptr || id->get().empty()) return std::optional<std::string>{};
  // Copied, because the document it points into ends with this function.
  return std::optional<std::string>(id->get());
}

Result<std::optional<std::string>, ModIdError> read_toml_mod_id(ZipReader& archive, size_t position,
                                                                uint64_t max_size) {
  auto text = read_entry_text(archive, position, max_size);
  if (!text) return Err(std::move(text.error()));
  auto id = parse_toml_mod_id(*text);
  if (!id) return Err(ModIdError(std::move(id.error())));
  return std::move(*id);
}

// ---- File names

bool is_version_or_loader_part(std::string_view part) {
  part = trim_white_space(part);
  if (part.empty()) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digit(part[0])) return true;
  // The digit is required, so "v2" is a version but "vein" is a name.
  if ((part[0] == 'v' || part[0] == 'V') && part.size() > 1 && digit(part[1])) return true;
  std::string lower(part);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Compared as a whole part: "Forge" matches, "forgelin" does not.
  return lower == "forge" || lower == "fabric" || lower == "neoforge";
}

// Cuts the extension and known suffixes, keeps the parts before the first version or loader word,
// and normalizes the rest. If no listed suffix applies, "Example-Mod-1.20.1-forge.jar" is cut to
// "Example-Mod" and becomes "example_mod".
std::optional<std::string> mod_id_from_file_name(const std::filesystem::path& path) {
  // The last component; trailing separators and "." do not count.
  std::optional<std::string> file_name;
  for (const auto& part : path) {
    const std::string& s = part.native();
    if (s.empty() || s == ".") continue;
    file_name = s;
  }
  if (!file_name || *file_name == ".." || *file_name == "/") return std::nullopt;
  if (!is_valid_utf8(*file_name)) return std::nullopt;

  std::string_view text = *file_name;
  // A dot in first place starts a hidden file's name and is not taken as the start of an
  // extension.
  if (size_t dot = text.rfind('.'); dot != std::string_view::npos && dot > 0) {
    text = text.substr(0, dot);
  }
  // Repeats until a whole pass removes nothing, so stacked suffixes go whatever their order. The
  // list must not contain an empty string, which would match without end.
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view suffix : MOD_FILE_NAME_SUFFIXES) {
      if (text.ends_with(suffix)) {
        text.remove_suffix(suffix.size());
        cut = true;
      }
    }
  }

  // Parts before the first version or loader word, empty ones included.
  size_t kept_end = text.size();
  for (size_t start = 0, index = 0;; ++index) {
    size_t end = text.find('-', start);
    std::string_view part = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (is_version_or_loader_part(part)) {
      // Nothing stands before the version, as in "1.20-foo.jar", so there is no name to use.
      if (index == 0) return std::nullopt;
      // Leaves out the hyphen before the part as well. It cannot underflow, since start is at
      // least 1 from the second part on.
      kept_end = start - 1;
      break;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string_view kept = text.substr(0, kept_end);

  std::string id;
  for (size_t i = 0; i < kept.size(); ++i) {
    char c = kept[i];
    if (c >= 'A' && c <= 'Z') {
      id += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      id += c;
    } else if (c == ' ' || c == '-' || c == '.' || c == '_') {
      // Runs of separators become one underscore, and none is put at the front: "My - Mod" gives
      // "my_mod".
      if (!id.empty() && id.back() != '_') id += '_';
    }
    // Anything else, every byte of a non-ASCII character included, is dropped.
  }
  // Only the end can have an underscore here, for example from "a--1.0", where "a-" is kept.
  std::string_view trimmed = trim_char_both_ends(id, '_');
  // An id must begin with a letter. "+3d" gets past the version check because of its plus sign,
  // but is "3d" by now and is refused.
  if (trimmed.empty() || trimmed[0] < 'a' || trimmed[0] > 'z') return std::nullopt;
  bool allowed = std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  if (!allowed) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace korvel
