/*
 * Reads and writes version documents through field tables, and picks the libraries of a version
 * chain that apply to a platform. The Record and Untagged specialisations describe each type, the
 * codec definitions further down bind the types to generic codecs, and the parse, de and ser
 * functions go through those bindings. VersionMetadata alone has a handwritten codec, because its
 * array form and object form hold different fields. The library selection works on records already
 * read and shares no state with the JSON part.
 */
#include "instance/version_metadata.hpp"

#include <unordered_map>

#include "instance/overrides.hpp"
#include "utils/json.hpp"
#include "utils/json_url.hpp"

namespace korvel {

bool VersionMetadata::operator==(const VersionMetadata&) const = default;

// Reads a value that, when it does not fit T, counts as absent (a syntax
// error still fails the read).
template <class T>
struct LenientOptionalCodec {
  static bool read(json::Reader& r, std::optional<T>& out) {
    // The value is read twice. The first pass only skips it, which finds its end and lets a syntax
    // error fail before `out` is touched; the second starts again from the mark and reads it as T.
    json::Reader::Mark start = r.mark();
    if (!r.skip_value()) return false;
    json::Reader::Mark end = r.mark();
    r.reset(start);
    // A typed read that succeeds but stops short of the skipped end counts as a misfit too. The
    // error must be cleared because this read reports success, and the reset drops whatever was
    // filled in before the failure.
    if (!json::Codec<std::optional<T>>::read(r, out) || r.offset() != end.pos) {
      r.clear_error();
      out.reset();
    }
    // A failed typed read may stop inside the value, so the reader is moved to the end found by
    // the first pass. Otherwise the next member would be read from the middle of this one.
    r.reset(end);
    return true;
  }
  static void write(json::Writer& w, const std::optional<T>& value) {
    json::Codec<std::optional<T>>::write(w, value);
  }
};

}  // namespace korvel

template <>
struct korvel::json::Untagged<korvel::ArgumentValue> {
  static constexpr std::string_view name = "ArgumentValue";
};

template <>
struct korvel::json::Record<korvel::ComplexArgument> {
  static constexpr std::string_view name = "ComplexArgument";
  static constexpr auto fields = std::tuple{json::required("value", &ComplexArgument::value),
                                            json::required("rules", &ComplexArgument::rules)};
};

// This name appears in the error text when no variant fits. A fault inside a ComplexArgument, such
// as missing `rules`, is reported under this name as well, not as a missing field.
template <>
struct korvel::json::Untagged<korvel::VariableArgument> {
  static constexpr std::string_view name = "VariableArgument";
};

// Either list may be missing and then reads as empty, but an explicit null is an error. Both are
// written even when empty.
template <>
struct korvel::json::Record<korvel::Arguments> {
  static constexpr std::string_view name = "Arguments";
  static constexpr auto fields = std::tuple{json::defaulted("game", &Arguments::game),
                                            json::defaulted("jvm", &Arguments::jvm)};
};

template <>
struct korvel::json::Record<korvel::JavaVersion> {
  static constexpr std::string_view name = "JavaVersion";
  static constexpr auto fields =
      std::tuple{json::required("majorVersion", &JavaVersion::major_version)};
};

template <>
struct korvel::json::Record<korvel::Downloads> {
  static constexpr std::string_view name = "Downloads";
  static constexpr auto fields = std::tuple{json::optional("client", &Downloads::client)};
};

template <>
struct korvel::json::Record<korvel::AssetIndex> {
  static constexpr std::string_view name = "AssetIndex";
  static constexpr auto fields =
      std::tuple{json::required("id", &AssetIndex::id), json::required("sha1", &AssetIndex::sha1),
                 json::required("url", &AssetIndex::url)};
};

template <>
struct korvel::json::Record<korvel::LoggingFile> {
  static constexpr std::string_view name = "LoggingFile";
  static constexpr auto fields = std::tuple{
      json::required("id", &LoggingFile::id), json::required("sha1", &LoggingFile::sha1),
      json::required("size", &LoggingFile::size), json::required("url", &LoggingFile::url)};
};

// An absent `type` is left out of the written text, while an absent `client` in Downloads or
// Logging is written as null.
template <>
struct korvel::json::Record<korvel::LoggingConfig> {
  static constexpr std::string_view name = "LoggingConfig";
  static constexpr auto fields =
      std::tuple{json::required("argument", &LoggingConfig::argument),
                 json::required("file", &LoggingConfig::file),
                 json::optional("type", &LoggingConfig::type).skip_if_none()};
};

template <>
struct korvel::json::Record<korvel::Logging> {
  static constexpr std::string_view name = "Logging";
  static constexpr auto fields = std::tuple{json::optional("client", &Logging::client)};
};

// The order of the entries is part of the format: the array form is read by position, and the
// writer emits the keys in this order. Both records expand the same list so that they cannot drift
// apart. An entry added here also changes the number of elements the array form demands, now nine.
#define KORVEL_VERSION_METADATA_FIELDS                                 \
  json::optional("arguments", &VersionMetadata::arguments),            \
      json::optional("assetIndex", &VersionMetadata::asset_index),     \
      json::optional("downloads", &VersionMetadata::downloads),        \
      json::required("id", &VersionMetadata::id),                      \
      json::optional("javaVersion", &VersionMetadata::java_version),   \
      json::required("libraries", &VersionMetadata::libraries),        \
      json::required("mainClass", &VersionMetadata::main_class),       \
      json::optional("inheritsFrom", &VersionMetadata::inherits_from), \
      json::optional("minecraftArguments", &VersionMetadata::minecraft_arguments)

// Carries the name of the base record, so a wrong array length is reported as "expected struct
// VersionMetadata with 9 elements".
template <>
struct korvel::json::Record<korvel::VersionMetadataArrayForm> {
  static constexpr std::string_view name = "VersionMetadata";
  static constexpr auto fields = std::tuple{KORVEL_VERSION_METADATA_FIELDS};
};

template <>
struct korvel::json::Record<korvel::VersionMetadata> {
  static constexpr std::string_view name = "VersionMetadata";
  static constexpr bool array_form = false;
  // `logging` stays outside the shared list so that it does not become a tenth array element. A
  // missing key and a value of the wrong shape both leave it empty, and an empty one is not
  // written.
  static constexpr auto fields = std::tuple{KORVEL_VERSION_METADATA_FIELDS,
                                            json::defaulted("logging", &VersionMetadata::logging)
                                                .with<LenientOptionalCodec<Logging>>()
                                                .skip_if_none()};
};

#undef KORVEL_VERSION_METADATA_FIELDS

// The object form holds `logging` beside the nine values; the array form
// holds the nine alone.
namespace korvel {
struct VersionMetadataCodec {
  static bool read(json::Reader& r, VersionMetadata& out) {
    // The first character picks the form. Anything but '[' goes to the object reader, which also
    // produces the type error for input such as null or a string.
    if (r.peek() == '[') {
      VersionMetadataArrayForm nine;
      if (!json::Codec<VersionMetadataArrayForm>::read(r, nine)) return false;
      // The array form adds no members to its base, so moving the base part loses nothing. The
      // assignment replaces all of `out`, which leaves `logging` empty.
      out = std::move(static_cast<VersionMetadata&>(nine));
      return true;
    }
    return json::detail::read_record(r, out);
  }
  // A record read from the array form is written as an object too.
  static void write(json::Writer& w, const VersionMetadata& v) { json::detail::write_record(w, v); }
  static std::string expecting() { return json::detail::struct_expecting("VersionMetadata"); }
};
}  // namespace korvel

KORVEL_JSON_DEFINE_CODEC(korvel::ArgumentValue, json::UntaggedCodec<korvel::ArgumentValue>)
KORVEL_JSON_DEFINE_CODEC(korvel::ComplexArgument, json::RecordCodec<korvel::ComplexArgument>)
KORVEL_JSON_DEFINE_CODEC(korvel::VariableArgument, json::UntaggedCodec<korvel::VariableArgument>)
KORVEL_JSON_DEFINE_CODEC(korvel::Arguments, json::RecordCodec<korvel::Arguments>)
KORVEL_JSON_DEFINE_CODEC(korvel::JavaVersion, json::RecordCodec<korvel::JavaVersion>)
KORVEL_JSON_DEFINE_CODEC(korvel::Downloads, json::RecordCodec<korvel::Downloads>)
KORVEL_JSON_DEFINE_CODEC(korvel::AssetIndex, json::RecordCodec<korvel::AssetIndex>)
KORVEL_JSON_DEFINE_CODEC(korvel::LoggingFile, json::RecordCodec<korvel::LoggingFile>)
KORVEL_JSON_DEFINE_CODEC(korvel::LoggingConfig, json::RecordCodec<korvel::LoggingConfig>)
KORVEL_JSON_DEFINE_CODEC(korvel::Logging, json::RecordCodec<korvel::Logging>)
KORVEL_JSON_DEFINE_CODEC(korvel::VersionMetadataArrayForm,
                         json::RecordCodec<korvel::VersionMetadataArrayForm>)
KORVEL_JSON_DEFINE_CODEC(korvel::VersionMetadata, VersionMetadataCodec)

namespace korvel {

Result<VersionMetadata, JsonError> parse_version_metadata_json(std::string_view bytes) {
  return json_read<VersionMetadata>(bytes);
}

bool de_version_metadata(json::Reader& r, VersionMetadata& out) {
  return json::Codec<VersionMetadata>::read(r, out);
}

void ser_version_metadata(std::string& out, const VersionMetadata& version) {
  json_write_to(out, version);
}

namespace {

// The key (the name without its version piece) and the version of a library.
bool library_key(std::string_view name, std::string& key, std::string& version) {
  // Splits the name at each ':' and joins all pieces but the third into the key. "g:a:1" gives key
  // "g:a:" and version "1"; "g:a:1:n" gives key "g:a:n", so a library and its classifier variant
  // never compete.
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t pos = name.find(':', start);
    pieces.push_back(name.substr(start, pos == std::string_view::npos ? pos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  // Pads a name that does not have four pieces with an empty one. "g:a" thus becomes three pieces
  // with an empty version and passes the next test, while "g" has only two and is refused with
  // `key` and `version` left as they were.
  if (pieces.size() != 4) pieces.emplace_back();
  if (pieces.size() < 3) return false;
  version.assign(pieces[2]);
  key.clear();
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i == 2) continue;
    if (i > 0) key += ':';
    key += pieces[i];
  }
  return true;
}

}  // namespace

std::vector<Library> applicable_libraries(const std::vector<VersionMetadata>& versions,
                                          bool overrides_applied, const GamePlatform& platform) {
  std::vector<Library> result;
  std::unordered_map<std::string, std::string> seen;
  std::string key;
  std::string version;
  // Goes from the last version back to the base, so the later version claims a key first. With
  // g:a:1 in the base and g:a:2 in a loader version, only g:a:2 is returned.
  for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
    // Both branches give a separate vector, so moving candidates out of it below leaves the
    // caller's versions unchanged.
    std::vector<Library> candidates =
        overrides_applied ? it->libraries : apply_library_overrides(it->libraries, it->id);
    for (auto& candidate : candidates) {
      // Must come before the key is claimed: a library ruled out on this platform would otherwise
      // shut out another version of it that does apply.
      if (candidate.rules && !rules_allow_platform(*candidate.rules, platform)) continue;
      // A name without any ":" has no version to compare; it is kept.
      if (library_key(candidate.name, key, version)) {
        // The first version seen for a key stays in the map. A different version is dropped, but a
        // further entry with the same key and version is kept, so the result may hold equal names.
        auto [entry, inserted] = seen.try_emplace(key, version);
        if (!inserted && entry->second != version) continue;
      }
      result.push_back(std::move(candidate));
    }
  }
  return result;
}

}  // namespace korvel
