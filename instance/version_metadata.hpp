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
#include "utils/json_codec.hpp"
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

  // Defined once: comparing every nested record is costly to compile.
  bool operator==(const VersionMetadata&) const;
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

// The array form of a version record: its nine documented values.
struct VersionMetadataArrayForm : VersionMetadata {};

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::ArgumentValue);
KORVEL_JSON_CODEC(korvel::ComplexArgument);
KORVEL_JSON_CODEC(korvel::VariableArgument);
KORVEL_JSON_CODEC(korvel::Arguments);
KORVEL_JSON_CODEC(korvel::JavaVersion);
KORVEL_JSON_CODEC(korvel::Downloads);
KORVEL_JSON_CODEC(korvel::AssetIndex);
KORVEL_JSON_CODEC(korvel::LoggingFile);
KORVEL_JSON_CODEC(korvel::LoggingConfig);
KORVEL_JSON_CODEC(korvel::Logging);
KORVEL_JSON_CODEC(korvel::VersionMetadataArrayForm);
KORVEL_JSON_CODEC(korvel::VersionMetadata);
