#pragma once
// The metadata document of one game or loader version: its id, main class,
// libraries, launch arguments, Java requirement, client jar and asset index.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "instance/library.hpp"
#include "instance/rules.hpp"
#include "utils/url.hpp"

namespace korvel {

// One text, or several texts used together.
using ArgumentValue = std::variant<std::string, std::vector<std::string>>;

struct ComplexArgument {
  ArgumentValue value;
  std::vector<Rule> rules;

  bool operator==(const ComplexArgument&) const = default;
};

// A plain argument (always used) or a rule-guarded one.
using VariableArgument = std::variant<std::string, ComplexArgument>;

struct Arguments {
  std::vector<VariableArgument> game;
  std::vector<VariableArgument> jvm;

  bool operator==(const Arguments&) const = default;
};

struct JavaVersion {
  uint64_t major_version = 0;

  bool operator==(const JavaVersion&) const = default;
};

struct Downloads {
  std::optional<Download> client;

  bool operator==(const Downloads&) const = default;
};

struct AssetIndex {
  std::string id;
  std::string sha1;
  Url url;

  bool operator==(const AssetIndex&) const = default;
};

// The vendor's logging configuration for the client: the JVM argument that
// names the configuration file ("${path}" stands for its local path) and
// the file itself.
struct LoggingFile {
  std::string id;
  std::string sha1;
  uint64_t size = 0;
  Url url;

  bool operator==(const LoggingFile&) const = default;
};

struct LoggingConfig {
  std::string argument;
  LoggingFile file;
  std::optional<std::string> type;

  bool operator==(const LoggingConfig&) const = default;
};

struct Logging {
  std::optional<LoggingConfig> client;

  bool operator==(const Logging&) const = default;
};

struct VersionMetadata {
  std::optional<Arguments> arguments;
  std::optional<AssetIndex> asset_index;
  std::optional<Downloads> downloads;
  std::string id;
  std::optional<JavaVersion> java_version;
  std::vector<Library> libraries;
  std::string main_class;
  std::optional<std::string> inherits_from;
  std::optional<std::string> minecraft_arguments;
  // Kept so that install and launch can apply the vendor's logging
  // configuration; written only when present.
  std::optional<Logging> logging;

  bool operator==(const VersionMetadata&) const = default;
};

}  // namespace korvel

namespace korvel {

// Reads a whole document; only blanks may follow it.
Result<VersionMetadata, JsonError> parse_version_metadata_json(std::string_view bytes);
// Reads one record at the reader's position.
bool de_version_metadata(json::Reader& r, VersionMetadata& out);
// Appends the compact form.
void ser_version_metadata(std::string& out, const VersionMetadata& version);

// The libraries of a version chain (base version first) that apply to the
// platform, one version per library key, the later versions' first. The
// built-in overrides are applied first unless `overrides_applied`.
std::vector<Library> applicable_libraries(const std::vector<VersionMetadata>& versions,
                                          bool overrides_applied, const GamePlatform& platform);

// Reads a value that, when it does not fit T, counts as absent (a syntax
// error still fails the read).
template <class T>
struct LenientOptionalCodec {
  static bool read(json::Reader& r, std::optional<T>& out) {
    json::Reader::Mark start = r.mark();
    if (!r.skip_value()) return false;
    json::Reader::Mark end = r.mark();
    r.reset(start);
    if (!json::Codec<std::optional<T>>::read(r, out) || r.offset() != end.pos) {
      r.clear_error();
      out.reset();
    }
    r.reset(end);
    return true;
  }
  static void write(json::Writer& w, const std::optional<T>& value) {
    json::Codec<std::optional<T>>::write(w, value);
  }
};

// The array form of a version record: its nine documented values.
struct VersionMetadataArrayForm : VersionMetadata {};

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

template <>
struct korvel::json::Untagged<korvel::VariableArgument> {
  static constexpr std::string_view name = "VariableArgument";
};

template <>
struct korvel::json::Record<korvel::Arguments> {
  static constexpr std::string_view name = "Arguments";
  static constexpr auto fields =
      std::tuple{json::required("game", &Arguments::game), json::required("jvm", &Arguments::jvm)};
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

template <>
struct korvel::json::Record<korvel::VersionMetadataArrayForm> {
  static constexpr std::string_view name = "VersionMetadata";
  static constexpr auto fields = std::tuple{KORVEL_VERSION_METADATA_FIELDS};
};

template <>
struct korvel::json::Record<korvel::VersionMetadata> {
  static constexpr std::string_view name = "VersionMetadata";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{KORVEL_VERSION_METADATA_FIELDS,
                                            json::defaulted("logging", &VersionMetadata::logging)
                                                .with<LenientOptionalCodec<Logging>>()
                                                .skip_if_none()};
};

#undef KORVEL_VERSION_METADATA_FIELDS

// The object form holds `logging` beside the nine values; the array form
// holds the nine alone.
template <>
struct korvel::json::Codec<korvel::VersionMetadata> {
  static bool read(Reader& r, VersionMetadata& out) {
    if (r.peek() == '[') {
      VersionMetadataArrayForm nine;
      if (!Codec<VersionMetadataArrayForm>::read(r, nine)) return false;
      out = std::move(static_cast<VersionMetadata&>(nine));
      return true;
    }
    return detail::read_record(r, out);
  }
  static void write(Writer& w, const VersionMetadata& v) { detail::write_record(w, v); }
  static std::string expecting() { return detail::struct_expecting("VersionMetadata"); }
};
