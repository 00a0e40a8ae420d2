/*
 * Turns three embedded JSON texts into tables and uses them to rewrite a version's library list.
 * The Record specialisations map the structs to JSON keys, and parse_builtin reads a text through
 * them when its accessor is first called. apply_library_overrides runs apply_library_patches
 * whether or not the version is in the LWJGL table; a version that is found then loses the
 * libraries of the listed groups and gains the replacement set for its LWJGL version. Results are
 * built in new vectors, so the input list and the shared const tables stay unchanged.
 */
#include "instance/overrides.hpp"

#include <cstdio>
#include <cstdlib>

#include "utils/json.hpp"
#include "utils/json_url.hpp"
#include "utils/logging.hpp"

template <>
struct korvel::json::Record<korvel::Replacement> {
  static constexpr std::string_view name = "Replacement";
  static constexpr auto fields = std::tuple{json::required("libraries", &Replacement::libraries),
                                            json::required("version", &Replacement::version)};
};

// The group ids live in a hash set, so the field names StringSetCodec explicitly to read and write
// them as a JSON array.
template <>
struct korvel::json::Record<korvel::LibraryOverrides> {
  static constexpr std::string_view name = "LibraryOverrides";
  static constexpr auto fields = std::tuple{
      json::required("lwjgl_group_ids", &LibraryOverrides::lwjgl_group_ids).with<StringSetCodec>(),
      json::required("overrides", &LibraryOverrides::overrides)};
};

// A key that is absent leaves its optional empty, and apply_library_patches then keeps the
// library's own value for that field.
template <>
struct korvel::json::Record<korvel::LibraryPatch> {
  static constexpr std::string_view name = "LibraryPatch";
  static constexpr auto fields = std::tuple{json::optional("downloads", &LibraryPatch::downloads),
                                            json::optional("natives", &LibraryPatch::natives),
                                            json::optional("rules", &LibraryPatch::rules)};
};

// The JSON key is "override", while the member is override_ because override has a special meaning
// in C++. The number of fields shows in reader errors: an array of two given for this struct is
// reported as invalid length 2, expected 3 elements.
template <>
struct korvel::json::Record<korvel::LibraryPatches> {
  static constexpr std::string_view name = "LibraryPatches";
  static constexpr auto fields =
      std::tuple{json::required("match", &LibraryPatches::match).with<StringSetCodec>(),
                 json::optional("override", &LibraryPatches::override_),
                 json::optional("additionalLibraries", &LibraryPatches::additional_libraries)};
};

KORVEL_JSON_DEFINE_CODEC(korvel::Replacement, json::RecordCodec<korvel::Replacement>)
KORVEL_JSON_DEFINE_CODEC(korvel::LibraryOverrides, json::RecordCodec<korvel::LibraryOverrides>)
KORVEL_JSON_DEFINE_CODEC(korvel::LibraryPatch, json::RecordCodec<korvel::LibraryPatch>)
KORVEL_JSON_DEFINE_CODEC(korvel::LibraryPatches, json::RecordCodec<korvel::LibraryPatches>)
KORVEL_JSON_DEFINE_CODEC(std::vector<korvel::LibraryPatches>,
                         json::VectorCodec<korvel::LibraryPatches>)

namespace korvel::embedded {
// A const variable at namespace scope has internal linkage by default, so extern is needed to
// refer to definitions made elsewhere.
extern const std::string_view lwjgl_version_matches_json;
extern const std::string_view library_overrides_json;
extern const std::string_view library_patches_json;
}  // namespace korvel::embedded

namespace korvel {

namespace {

constexpr std::string_view kTarget = "instance::overrides";

// The text is part of the program, so a parse failure has no caller that could recover: the reason
// goes to stderr and the process aborts. An accessor therefore returns a complete table or does
// not return.
template <class T>
T parse_builtin(std::string_view text, const char* what) {
  auto parsed = json_read<T>(text);
  if (!parsed) {
    std::fprintf(stderr, "%s: %s\n", what, parsed.error().display().c_str());
    std::abort();
  }
  return std::move(*parsed);
}

// "org.lwjgl:lwjgl:3.2.2" gives "org.lwjgl". Without a colon, find returns npos and substr yields
// the whole name. The result is a view into the argument and must not outlive it.
std::string_view group_of(std::string_view name) { return name.substr(0, name.find(':')); }

}  // namespace

bool StringSetCodec::read(json::Reader& r, StringSet& out) {
  std::vector<std::string> items;
  // Reading into a temporary vector first leaves out untouched when the array is malformed.
  // Duplicates collapse on insertion, so ["a","a"] gives one element.
  if (!json::Codec<std::vector<std::string>>::read(r, items)) return false;
  out.clear();
  for (auto& item : items) out.insert(std::move(item));
  return true;
}

void StringSetCodec::write(json::Writer& w, const StringSet& value) {
  w.begin_array();
  // Hash set iteration order is unspecified, so the written order can differ from the order that
  // was read.
  for (const auto& item : value) w.string(item);
  w.end_array();
}

const StringMap& lwjgl_version_matches() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait for the parse to finish.
  static const StringMap table = parse_builtin<StringMap>(embedded::lwjgl_version_matches_json,
                                                          "Failed to parse lwjgl version matches");
  return table;
}

const LibraryOverrides& library_overrides() {
  // The message names patches, as it always has.
  static const LibraryOverrides table = parse_builtin<LibraryOverrides>(
      embedded::library_overrides_json, "Failed to parse library patches");
  return table;
}

const std::vector<LibraryPatches>& library_patches() {
  static const std::vector<LibraryPatches> table = parse_builtin<std::vector<LibraryPatches>>(
      embedded::library_patches_json, "Failed to parse library overrides");
  return table;
}

std::vector<Library> apply_library_patches(const std::vector<Library>& libraries) {
  std::vector<Library> out;
  // This is only a lower bound, since patches can add libraries.
  out.reserve(libraries.size());
  for (const auto& library : libraries) {
    Library working = library;
    for (const auto& entry : library_patches()) {
      // The comparison is on the full name, version included. Patches don't change the name, so
      // each entry is tested against the same key, and a later match overwrites fields set by an
      // earlier one.
      if (!entry.match.contains(working.name)) continue;
      if (entry.override_) {
        log_debug(kTarget, "Modifying library: {}", working.name);
        // A field present in the patch replaces the library's value whole; maps and rule lists are
        // not merged.
        if (entry.override_->downloads) working.downloads = entry.override_->downloads;
        if (entry.override_->natives) working.natives = entry.override_->natives;
        if (entry.override_->rules) working.rules = entry.override_->rules;
      }
      if (entry.additional_libraries) {
        log_debug(kTarget, "Adding additional libraries for {}", working.name);
        // Additions go straight to the output and are not run through the patch list themselves.
        // They aren't deduplicated either: two matching inputs each bring their own copy.
        out.insert(out.end(), entry.additional_libraries->begin(),
                   entry.additional_libraries->end());
      }
    }
    out.push_back(std::move(working));
  }
  log_debug(kTarget, "Processed {} libraries with mojang overrides", out.size());
  return out;
}

std::vector<Library> apply_library_overrides(const std::vector<Library>& libraries,
                                             std::string_view version_id) {
  const auto& matches = lwjgl_version_matches();
  auto found = matches.find(std::string(version_id));
  std::vector<Library> out;
  if (found != matches.end()) {
    const std::string& lwjgl = found->second;
    log_debug(kTarget, "Found main lwjgl version: {}", lwjgl);
    // Patching comes before the group filter, so a library added by a patch is also dropped if its
    // group is listed.
    auto patched = apply_library_patches(libraries);
    const auto& overrides = library_overrides();
    out.reserve(patched.size());
    for (auto& library : patched) {
      if (!overrides.lwjgl_group_ids.contains(std::string(group_of(library.name)))) {
        out.push_back(std::move(library));
      }
    }
    // The replacement libraries follow all the survivors. They are copied because the table is
    // shared by later calls.
    for (const auto& replacement : overrides.overrides) {
      if (replacement.version != lwjgl) continue;
      log_debug(kTarget, "Adding override libraries for version {}", lwjgl);
      out.insert(out.end(), replacement.libraries.begin(), replacement.libraries.end());
    }
  } else {
    log_debug(kTarget, "No main lwjgl version found");
    out = apply_library_patches(libraries);
  }
  log_debug(kTarget, "Processed {} libraries with overrides", out.size());
  return out;
}

}  // namespace korvel
