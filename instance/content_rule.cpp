/*
 * Describes the content rule types to the JSON codecs through tables, and exposes those codecs as
 * plain functions. The Record, Enum and Tagged specialisations list members and tags; the
 * KORVEL_JSON_DEFINE_CODEC lines bind each type to the codec that walks its table. The
 * specialisations must come before those lines, because C++ requires them to be declared before
 * their first use. Configuration keys have two JSON forms, so they are read and written by hand
 * and plugged in through ConfigKeyCodec.
 */
#include "instance/content_rule.hpp"
#include "utils/json.hpp"
#include "utils/json_url.hpp"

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
  // One table serves both directions: the reader looks a tag up in it, and apply_on_tag goes from
  // value to tag.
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
  // Accepts a tag written as an object with an empty object inside, such as {"toml":{}}.
  static constexpr bool empty_object_unit = true;
};

template <>
struct korvel::json::Record<korvel::ConfigOption> {
  static constexpr std::string_view name = "ConfigOption";
  // The key may be a list or a single text, which the usual vector codec would not cover.
  static constexpr auto fields =
      std::tuple{json::required("key", &ConfigOption::key).with<ConfigKeyCodec>(),
                 json::required("value", &ConfigOption::value)};
};

template <>
struct korvel::json::Record<korvel::FileRule> {
  // A missing "object" gives none, while a missing "overwrite" keeps the struct's initial value,
  // true.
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
  // Must follow the order of the alternatives in RuleKind, because rule_kind_tag uses the
  // variant's index to pick from this array: a ConfigOptionsRule has index 1 and gives
  // "config_options".
  static constexpr std::array<std::string_view, 3> tags{"file", "config_options", "directory"};
  // Lets "type" be a number as well, so 2 selects "directory". This makes the tag order part of
  // the accepted input.
  static constexpr bool tag_index = true;
  static constexpr bool array_form = false;
};

template <>
struct korvel::json::Record<korvel::ContentRule> {
  static constexpr std::string_view name = "ContentRule";
  // Flattening puts the tag and the members of the rule kind beside "path" instead of in a nested
  // object. An absent version is left out when writing, not written as null.
  static constexpr auto fields =
      std::tuple{json::required("path", &ContentRule::path),
                 json::defaulted("apply_on", &ContentRule::apply_on),
                 json::defaulted("version", &ContentRule::version).skip_if_none(),
                 json::flatten(&ContentRule::kind)};
};

KORVEL_JSON_DEFINE_CODEC(korvel::Object, json::RecordCodec<korvel::Object>)
KORVEL_JSON_DEFINE_CODEC(korvel::ApplyOn, json::EnumCodec<korvel::ApplyOn>)
KORVEL_JSON_DEFINE_CODEC(korvel::ConfigType, json::EnumCodec<korvel::ConfigType>)
KORVEL_JSON_DEFINE_CODEC(korvel::ConfigOption, json::RecordCodec<korvel::ConfigOption>)
KORVEL_JSON_DEFINE_CODEC(std::vector<korvel::ConfigOption>, json::VectorCodec<korvel::ConfigOption>)
KORVEL_JSON_DEFINE_CODEC(korvel::FileRule, json::RecordCodec<korvel::FileRule>)
KORVEL_JSON_DEFINE_CODEC(korvel::ConfigOptionsRule, json::RecordCodec<korvel::ConfigOptionsRule>)
KORVEL_JSON_DEFINE_CODEC(korvel::DirectoryRule, json::RecordCodec<korvel::DirectoryRule>)
KORVEL_JSON_DEFINE_CODEC(korvel::RuleKind, json::TaggedCodec<korvel::RuleKind>)
KORVEL_JSON_DEFINE_CODEC(korvel::ContentRule, json::RecordCodec<korvel::ContentRule>)

namespace korvel {

std::string_view apply_on_tag(ApplyOn value) { return json::EnumCodec<ApplyOn>::tag_of(value); }

std::string_view config_type_tag(ConfigType value) {
  return json::EnumCodec<ConfigType>::tag_of(value);
}

std::string_view rule_kind_tag(const RuleKind& kind) {
  return json::Tagged<RuleKind>::tags[kind.index()];
}

bool de_content_rule(json::Reader& reader, ContentRule& out) {
  return json::Codec<ContentRule>::read(reader, out);
}

void ser_content_rule(json::Writer& writer, const ContentRule& rule) {
  json::Codec<ContentRule>::write(writer, rule);
}

bool de_object(json::Reader& reader, Object& out) { return json::Codec<Object>::read(reader, out); }

void ser_object(json::Writer& writer, const Object& object) {
  json::Codec<Object>::write(writer, object);
}

namespace {

// The list form: every element a text or a non-negative integer.
bool read_key_list(json::Reader& r, std::vector<KeyPart>& out) {
  json::Reader::Scope s;
  if (!r.begin_array(s, "a sequence")) return false;
  // Drops parts left by an earlier use of the vector.
  out.clear();
  while (r.next_element(s)) {
    int c = r.peek();
    if (c == '"') {
      std::string text;
      if (!r.read_string(text)) return false;
      out.emplace_back(std::move(text));
    } else {
      json::Number n;
      if (!r.read_number(n, "u64")) return false;
      // Refuses negative numbers and fractions. The text of this error does not reach the user,
      // since de_config_option_key replaces it with its own.
      if (n.kind != json::Number::Kind::Unsigned) return r.fail("not an index");
      out.emplace_back(n.u);
    }
  }
  // The loop also ends when next_element fails, so the reader's state decides between the end of
  // the list and an error.
  return !r.failed();
}

}  // namespace

bool de_config_option_key(json::Reader& r, std::vector<KeyPart>& out) {
  // Forms are tried in order on the same value: the list, then one text.
  auto start = r.mark();
  // Skipping the value first finds its end and lets malformed JSON fail with the reader's own
  // error, before any form is tried.
  if (!r.skip_value()) return false;
  auto end = r.mark();
  r.reset(start);
  if (r.peek() == '[') {
    // The list counts only if it ends exactly where the skipped value did.
    if (read_key_list(r, out) && r.offset() == end.pos) return true;
    // Both the error and the position must be undone, or the next attempt would start from a
    // failed reader.
    r.clear_error();
    r.reset(start);
  }
  if (r.peek() == '"') {
    std::string text;
    if (r.read_string(text)) {
      out.clear();
      out.emplace_back(std::move(text));
      return true;
    }
    r.clear_error();
  }
  // Moves past the whole value before failing. On failure out may hold parts already read, such as
  // "a" from ["a",-1], so callers may use it only after true.
  r.reset(end);
  return r.fail("data did not match any variant of untagged enum VecOrSingle");
}

void ser_config_option_key(json::Writer& w, const std::vector<KeyPart>& key) {
  // A list of one text is written as that text, so ["fov"] becomes "fov". A lone index stays a
  // list, [7], because a bare number is not a readable key; an empty key stays [].
  if (key.size() == 1 && std::holds_alternative<std::string>(key[0])) {
    w.string(std::get<std::string>(key[0]));
    return;
  }
  w.begin_array();
  for (const auto& part : key) {
    if (const auto* text = std::get_if<std::string>(&part)) {
      w.string(*text);
    } else {
      w.u64(std::get<uint64_t>(part));
    }
  }
  w.end_array();
}

}  // namespace korvel
