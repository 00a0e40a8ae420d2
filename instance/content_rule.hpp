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

#include "utils/json_url.hpp"
#include "utils/json_value.hpp"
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
  JsonValue value;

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

template <>
struct korvel::json::Record<korvel::Object> {
  static constexpr std::string_view name = "Object";
  static constexpr auto fields =
      std::tuple{json::required("path", &Object::path), json::required("sha1", &Object::sha1),
                 json::required("size", &Object::size),
                 json::required("url", &Object::url).with<json::UrlMessageOnlyCodec>()};
};

template <>
struct korvel::json::Enum<korvel::ApplyOn> {
  static constexpr std::string_view name = "ApplyOn";
  static constexpr std::array<std::pair<std::string_view, ApplyOn>, 2> values{
      {{"update", ApplyOn::Update}, {"always", ApplyOn::Always}}};
};

template <>
struct korvel::json::Enum<korvel::ConfigType> {
  static constexpr std::string_view name = "ConfigType";
  static constexpr std::array<std::pair<std::string_view, ConfigType>, 4> values{
      {{"json", ConfigType::Json},
       {"yaml", ConfigType::Yaml},
       {"toml", ConfigType::Toml},
       {"properties", ConfigType::Properties}}};
  static constexpr bool empty_object_unit = true;
};

template <>
struct korvel::json::Record<korvel::ConfigOption> {
  static constexpr std::string_view name = "ConfigOption";
  static constexpr auto fields =
      std::tuple{json::required("key", &ConfigOption::key).with<ConfigKeyCodec>(),
                 json::required("value", &ConfigOption::value)};
};

template <>
struct korvel::json::Record<korvel::FileRule> {
  static constexpr std::string_view name = "FileRule";
  static constexpr auto fields = std::tuple{json::optional("object", &FileRule::object),
                                            json::defaulted("overwrite", &FileRule::overwrite)};
};

template <>
struct korvel::json::Record<korvel::ConfigOptionsRule> {
  static constexpr std::string_view name = "ConfigOptionsRule";
  static constexpr auto fields =
      std::tuple{json::required("config_type", &ConfigOptionsRule::config_type),
                 json::required("options", &ConfigOptionsRule::options)};
};

template <>
struct korvel::json::Record<korvel::DirectoryRule> {
  static constexpr std::string_view name = "DirectoryRule";
  static constexpr auto fields =
      std::tuple{json::defaulted("objects", &DirectoryRule::objects),
                 json::defaulted("delete_extra", &DirectoryRule::delete_extra),
                 json::defaulted("skip_if_dir_exists", &DirectoryRule::skip_if_dir_exists),
                 json::defaulted("overwrite", &DirectoryRule::overwrite)};
};

template <>
struct korvel::json::Tagged<korvel::RuleKind> {
  static constexpr std::string_view name = "RuleKind";
  static constexpr std::string_view tag_key = "type";
  static constexpr std::array<std::string_view, 3> tags{"file", "config_options", "directory"};
  static constexpr bool tag_index = true;
  static constexpr bool array_form = false;
};

template <>
struct korvel::json::Record<korvel::ContentRule> {
  static constexpr std::string_view name = "ContentRule";
  static constexpr auto fields =
      std::tuple{json::required("path", &ContentRule::path),
                 json::defaulted("apply_on", &ContentRule::apply_on),
                 json::defaulted("version", &ContentRule::version).skip_if_none(),
                 json::flatten(&ContentRule::kind)};
};
