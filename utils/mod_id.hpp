#pragma once
// The mod id a mod jar declares: its metadata files in a fixed order, then
// the jars nested under "META-INF/jarjar/", then (for the entry point) the
// jar's file name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utils/error.hpp"
#include "utils/json_codec.hpp"
#include "utils/json_error.hpp"
#include "utils/mod_id_errors.hpp"
#include "utils/runtime.hpp"
#include "utils/toml_error.hpp"
#include "utils/zip_reader.hpp"

namespace korvel {

// An id (never empty), no id, or the reason the jar could not be read.
using ModIdResult = Result<std::optional<std::string>, ModIdError>;

// Guards against archives built to exhaust memory: an entry inflating to
// gigabytes, a jar nested in itself. Declared and inflated sizes both count.
struct ModIdLimits {
  uint64_t max_metadata_size = uint64_t{16} << 20;
  uint64_t max_nested_jar_size = uint64_t{256} << 20;
  // Levels of jars below the outer one.
  unsigned max_nesting = 8;
};

// Reads the file whole, then `read_mod_id_from_jar`; when the jar gives no
// id, the file-name rule, logged as a warning under "utils::mod_id". No
// fallback after an error. The whole jar is one job on the blocking pool.
Task<ModIdResult> read_mod_id_with_fallback(std::filesystem::path path);

// `read_mod_id_with_fallback` for many jars, at most `limit` at once (at
// least one): that many jobs on the blocking pool read one jar after
// another, in list order, each into a buffer of its own that grows to the
// largest jar it meets. The buffers are the process's (`process_file_buffers`),
// kept for a scan that follows soon after. Dropping the object stops further
// reads.
class ModIdReads {
 public:
  struct Read {
    size_t index;
    ModIdResult result;
  };

  ModIdReads(std::vector<std::filesystem::path> paths, size_t limit);
  ~ModIdReads();
  ModIdReads(const ModIdReads&) = delete;
  ModIdReads& operator=(const ModIdReads&) = delete;

  // The next finished read, in the order reads finish, after the file-name
  // fallback and its warning; none once every jar was handed out. The reads
  // start with the first call.
  Task<std::optional<Read>> next();

 private:
  struct Workers;
  std::shared_ptr<const std::vector<std::filesystem::path>> paths_;
  size_t limit_;
  std::unique_ptr<Workers> workers_;
};

// The id declared by the jar's metadata or, failing that, by its nested
// jars (searched depth first, by name in byte order). Runs on the blocking
// pool; writes no log line.
Task<ModIdResult> read_mod_id_from_jar(std::string jar_bytes);

// The same search, on the calling thread.
ModIdResult find_mod_id_in_jar(std::string_view jar_bytes, const ModIdLimits& limits = {});

// ---- Pieces of the search, public for tests and other readers of jars.

struct NestedJar {
  std::string name;
  size_t position;
};

// Every indexed name under "META-INF/jarjar/" (sub-folders too) ending in
// ".jar", both compared exactly; unsorted.
std::vector<NestedJar> nested_jarjar_entries(
    const std::unordered_map<std::string_view, size_t>& index);

// The entry's whole content: `Zip` when it cannot be opened or exceeds
// `max_size`, `Io` when its data cannot be read or inflated.
Result<std::string, ModIdError> read_entry_bytes(ZipReader& archive, size_t position,
                                                 uint64_t max_size);

// The entry as text: invalid UTF-8 replaced, one leading BOM removed.
Result<std::string, ModIdError> read_entry_text(ZipReader& archive, size_t position,
                                                uint64_t max_size);

// Strict JSON first; when that fails, once more with every control
// character (U+0000-001F, U+007F, U+0080-009F) turned into a space.
Result<JsonValue, JsonError> parse_mod_metadata_json_lenient(std::string_view text);

// For two legacy files written with raw line breaks in their strings: each
// pair of line feeds becomes the escape "\n", every other line feed goes.
std::string repair_legacy_line_breaks(std::string_view text);

// The "id" string of a top-level object, when not empty.
std::optional<std::string> fabric_mod_id(const JsonValue& value);

// The first mod's "modid" of an old-style mod list (an array, or an object
// with a "modList" array), else a top-level "modid".
std::optional<std::string> legacy_mod_info_id(const JsonValue& value);

// The first [[mods]] table's "modId" of a TOML 1.1 document.
Result<std::optional<std::string>, TomlError> parse_toml_mod_id(std::string_view text);

// `read_entry_text` and `parse_toml_mod_id` on one entry.
Result<std::optional<std::string>, ModIdError> read_toml_mod_id(ZipReader& archive, size_t position,
                                                                uint64_t max_size);

// ---- The id a file name stands for, when the jar declares none.

// Variant and loader words cut from the end of a name, in this order.
inline constexpr std::array<std::string_view, 13> MOD_FILE_NAME_SUFFIXES = {
    "-all",      "-full",     "-universal", "-client", "-server", "-slim",   "-NeoForge",
    "-neoforge", "-NEOFORGE", "-Forge",     "-forge",  "-Fabric", "-fabric",
};

// A lower-case identifier from the file name: extension, variant suffixes
// and everything from the first version or loader part on removed.
std::optional<std::string> mod_id_from_file_name(const std::filesystem::path& path);

// A part that starts a version ("1.2", "v2") or is a loader word.
bool is_version_or_loader_part(std::string_view part);

}  // namespace korvel
