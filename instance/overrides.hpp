#pragma once
// The built-in library tables (the LWJGL version of each game version, the
// LWJGL replacement sets, and the library patch list) and their application
// to a version's libraries.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "instance/library.hpp"
#include "utils/json_codec.hpp"

namespace korvel {

using StringSet = std::unordered_set<std::string>;

struct Replacement {
  std::vector<Library> libraries;
  std::string version;

  bool operator==(const Replacement&) const = default;
};

struct LibraryOverrides {
  StringSet lwjgl_group_ids;
  std::vector<Replacement> overrides;

  bool operator==(const LibraryOverrides&) const = default;
};

struct LibraryPatch {
  std::optional<LibraryDownloads> downloads;
  std::optional<StringMap> natives;
  std::optional<std::vector<Rule>> rules;

  bool operator==(const LibraryPatch&) const = default;
};

struct LibraryPatches {
  StringSet match;  // full library names
  std::optional<LibraryPatch> override_;
  std::optional<std::vector<Library>> additional_libraries;

  bool operator==(const LibraryPatches&) const = default;
};

// Each table is read from its built-in text on first use and kept for the
// life of the process.
const StringMap& lwjgl_version_matches();
const LibraryOverrides& library_overrides();
const std::vector<LibraryPatches>& library_patches();

// The patch-list pass: matching libraries get the patch's fields, and the
// patch's additional libraries are inserted before them.
std::vector<Library> apply_library_patches(const std::vector<Library>& libraries);

// The patch list, then, when the version has an LWJGL version, the game's
// LWJGL, JInput and JUtils libraries replaced by that version's set.
std::vector<Library> apply_library_overrides(const std::vector<Library>& libraries,
                                             std::string_view version_id);

// A JSON array of texts read into a hash set.
struct StringSetCodec {
  static bool read(json::Reader& r, StringSet& out);
  static void write(json::Writer& w, const StringSet& value);
};

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::Replacement);
KORVEL_JSON_CODEC(korvel::LibraryOverrides);
KORVEL_JSON_CODEC(korvel::LibraryPatch);
KORVEL_JSON_CODEC(korvel::LibraryPatches);
KORVEL_JSON_CODEC(std::vector<korvel::LibraryPatches>);
