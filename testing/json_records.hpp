#pragma once
// Records shaped like the documents that go through the JSON layer, read by
// its tests: a library entry, content rules with a flattened tagged kind,
// sign-in providers as a tagged variant, launch arguments as an untagged one,
// and classes that hold their variant. Their codecs are compiled once, in
// json_records.cpp, as a record used beyond one file keeps them; the tests
// read and write them through utils/json_codec.hpp like any document.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "utils/json_codec.hpp"

namespace korvel::testing::json_records {

struct Download {
  std::string sha1;
  std::string url;
  uint64_t size = 0;
  bool operator==(const Download&) const = default;
};

struct Library {
  std::string name;
  std::optional<Download> artifact;
  std::optional<std::map<std::string, std::string>> natives;
  std::vector<std::string> os;
  bool overwrite = true;
  std::optional<uint32_t> version;
  bool operator==(const Library&) const = default;
};

enum class ApplyOn { Update, Always };
enum class ConfigType { Json, Yaml, Toml, Properties };

struct FileRule {
  std::optional<Download> object;
  bool overwrite = true;
  bool operator==(const FileRule&) const = default;
};
struct OptionsRule {
  ConfigType config_type = ConfigType::Json;
  std::vector<std::string> options;
  bool operator==(const OptionsRule&) const = default;
};
struct DirRule {
  std::vector<Download> objects;
  bool delete_extra = true;
  bool operator==(const DirRule&) const = default;
};
using RuleKind = std::variant<FileRule, OptionsRule, DirRule>;

struct Rule {
  std::string path;
  ApplyOn apply_on = ApplyOn::Update;
  std::optional<uint32_t> version;
  RuleKind kind;
  bool operator==(const Rule&) const = default;
};

struct Microsoft {
  bool operator==(const Microsoft&) const = default;
};
struct Telegram {
  std::string auth_base_url;
  bool operator==(const Telegram&) const = default;
};
struct ElyBy {
  std::string client_id;
  std::string client_secret;
  std::string launcher_name = "Default Name";
  bool operator==(const ElyBy&) const = default;
};
using Provider = std::variant<Microsoft, Telegram, ElyBy>;

struct Complex {
  std::variant<std::string, std::vector<std::string>> value;
  std::vector<std::string> rules;
  bool operator==(const Complex&) const = default;
};
using Argument = std::variant<std::string, Complex>;

// Classes that hold their variant, as the document types do.
class Config {
 public:
  using Variant = std::variant<Microsoft, Telegram>;
  Config() = default;
  explicit Config(Variant v) : v_(std::move(v)) {}
  const Variant& value() const { return v_; }
  void set(Variant v) { v_ = std::move(v); }

 private:
  Variant v_;
};
class Text {
 public:
  using Variant = std::variant<std::string, std::map<std::string, std::string>>;
  const Variant& value() const { return v_; }
  void set(Variant v) { v_ = std::move(v); }

 private:
  Variant v_;
};

}  // namespace korvel::testing::json_records

KORVEL_JSON_CODEC(korvel::testing::json_records::Library);
KORVEL_JSON_CODEC(korvel::testing::json_records::ApplyOn);
KORVEL_JSON_CODEC(korvel::testing::json_records::ConfigType);
KORVEL_JSON_CODEC(korvel::testing::json_records::Rule);
KORVEL_JSON_CODEC(korvel::testing::json_records::Provider);
KORVEL_JSON_CODEC(korvel::testing::json_records::Argument);
KORVEL_JSON_CODEC(korvel::testing::json_records::Config);
KORVEL_JSON_CODEC(korvel::testing::json_records::Text);
