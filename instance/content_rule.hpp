#pragma once
// Content rules of an instance: what belongs at a path of the game directory
// (one file, a directory of files, or edits of a configuration file), and the
// downloadable file record shared with mod entries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "utils/json_codec.hpp"
#include "utils/json_value_box.hpp"
#include "utils/url.hpp"

namespace korvel {

// One downloadable file. `path` is "/"-separated and relative to the game
// directory; it is taken as read and must be joined with `safe_join`.
struct Object {
  std::string path;
  std::string sha1;
  uint64_t size = 0;
  Url url;

  bool operator==(const Object&) const = default;
};

enum class ApplyOn { Update, Always };
std::string_view apply_on_tag(ApplyOn value);

enum class ConfigType { Json, Yaml, Toml, Properties };
std::string_view config_type_tag(ConfigType value);

// One part of a configuration key path: a member name or a list index.
using KeyPart = std::variant<std::string, uint64_t>;

struct ConfigOption {
  std::vector<KeyPart> key;
  // Any JSON value; integers keep their unsigned/signed/float kind and
  // objects their member order.
  JsonValueBox value;

  bool operator==(const ConfigOption&) const = default;
};

struct FileRule {
  std::optional<Object> object;
  bool overwrite = true;
  bool operator==(const FileRule&) const = default;
};

struct ConfigOptionsRule {
  ConfigType config_type = ConfigType::Json;
  std::vector<ConfigOption> options;
  bool operator==(const ConfigOptionsRule&) const = default;
};

struct DirectoryRule {
  std::vector<Object> objects;
  bool delete_extra = true;
  bool skip_if_dir_exists = false;
  bool overwrite = true;
  bool operator==(const DirectoryRule&) const = default;
};

using RuleKind = std::variant<FileRule, ConfigOptionsRule, DirectoryRule>;
// "file", "config_options" or "directory".
std::string_view rule_kind_tag(const RuleKind& kind);

struct ContentRule {
  std::string path;
  ApplyOn apply_on = ApplyOn::Update;
  std::optional<uint32_t> version;
  RuleKind kind;

  bool operator==(const ContentRule&) const = default;
};

// Readers and writers of the records above, for the documents that carry
// them. A reader returns false with the error left in the reader.
bool de_content_rule(json::Reader& reader, ContentRule& out);
void ser_content_rule(json::Writer& writer, const ContentRule& rule);
bool de_object(json::Reader& reader, Object& out);
void ser_object(json::Writer& writer, const Object& object);
// A key path: a list of texts and non-negative integers, or one text.
bool de_config_option_key(json::Reader& reader, std::vector<KeyPart>& out);
void ser_config_option_key(json::Writer& writer, const std::vector<KeyPart>& key);

struct ConfigKeyCodec {
  static bool read(json::Reader& r, std::vector<KeyPart>& out) {
    return de_config_option_key(r, out);
  }
  static void write(json::Writer& w, const std::vector<KeyPart>& v) { ser_config_option_key(w, v); }
  static std::string expecting() { return "untagged enum VecOrSingle"; }
};

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::Object);
KORVEL_JSON_CODEC(korvel::ApplyOn);
KORVEL_JSON_CODEC(korvel::ConfigType);
KORVEL_JSON_CODEC(korvel::ConfigOption);
KORVEL_JSON_CODEC(std::vector<korvel::ConfigOption>);
KORVEL_JSON_CODEC(korvel::FileRule);
KORVEL_JSON_CODEC(korvel::ConfigOptionsRule);
KORVEL_JSON_CODEC(korvel::DirectoryRule);
KORVEL_JSON_CODEC(korvel::RuleKind);
KORVEL_JSON_CODEC(korvel::ContentRule);
