/*
 * Describes the test records to the JSON layer and compiles their codecs. Each type gets a
 * specialisation of a trait: Record for structs, Enum for enumerations, Tagged or Untagged for
 * variants. The macros at the end then define codecs for the types that the header declares with
 * KORVEL_JSON_CODEC. Helper types such as Download get a description but no codec line, since they
 * occur inside other records. The specialisations must stay above the macros, because a template
 * may not be specialised after it has been instantiated.
 */
#include "testing/json_records.hpp"

#include "utils/json.hpp"

namespace jr = korvel::testing::json_records;

// Each entry ties a JSON key to a member pointer. Renaming the C++ member leaves documents as they
// are, while changing the string changes the format.
template <>
struct korvel::json::Record<jr::Download> {
  using R = jr::Download;
  static constexpr std::string_view name = "Download";
  static constexpr auto fields =
      std::tuple{json::required("sha1", &R::sha1), json::required("url", &R::url),
                 json::required("size", &R::size)};
};
// No default value is written in this table; the starting values are the struct's own, such as
// true for `overwrite` and none for `version`.
template <>
struct korvel::json::Record<jr::Library> {
  using R = jr::Library;
  static constexpr std::string_view name = "Library";
  static constexpr auto fields = std::tuple{json::required("name", &R::name),
                                            json::optional("artifact", &R::artifact),
                                            json::optional("natives", &R::natives),
                                            json::defaulted("os", &R::os).skip_if_empty(),
                                            json::defaulted("overwrite", &R::overwrite),
                                            json::optional("version", &R::version).skip_if_none()};
};
// Each name is paired with its enumerator, so the order of the entries need not follow the enum's.
template <>
struct korvel::json::Enum<jr::ApplyOn> {
  static constexpr std::string_view name = "ApplyOn";
  static constexpr std::array<std::pair<std::string_view, jr::ApplyOn>, 2> values{
      {{"update", jr::ApplyOn::Update}, {"always", jr::ApplyOn::Always}}};
};
template <>
struct korvel::json::Enum<jr::ConfigType> {
  static constexpr std::string_view name = "ConfigType";
  // The size must match the number of entries. With 5 here and four entries, the last pair would
  // be value-initialised to an empty name and Json, the enumerator with value 0.
  static constexpr std::array<std::pair<std::string_view, jr::ConfigType>, 4> values{
      {{"json", jr::ConfigType::Json},
       {"yaml", jr::ConfigType::Yaml},
       {"toml", jr::ConfigType::Toml},
       {"properties", jr::ConfigType::Properties}}};
  static constexpr bool empty_object_unit = true;
};
template <>
struct korvel::json::Record<jr::FileRule> {
  using R = jr::FileRule;
  static constexpr std::string_view name = "FileRule";
  static constexpr auto fields =
      std::tuple{json::optional("object", &R::object), json::defaulted("overwrite", &R::overwrite)};
};
template <>
struct korvel::json::Record<jr::OptionsRule> {
  using R = jr::OptionsRule;
  static constexpr std::string_view name = "OptionsRule";
  static constexpr auto fields = std::tuple{json::required("config_type", &R::config_type),
                                            json::required("options", &R::options)};
};
// The struct starts with an empty `objects` and with `delete_extra` true, so the deleting
// behaviour is what a rule has unless it is set otherwise.
template <>
struct korvel::json::Record<jr::DirRule> {
  using R = jr::DirRule;
  static constexpr std::string_view name = "DirRule";
  static constexpr auto fields = std::tuple{json::defaulted("objects", &R::objects),
                                            json::defaulted("delete_extra", &R::delete_extra)};
};
template <>
struct korvel::json::Tagged<jr::RuleKind> {
  static constexpr std::string_view name = "RuleKind";
  static constexpr std::string_view tag_key = "type";
  // The tags name no types, so position alone links them to the alternatives of RuleKind: "file"
  // is index 0, FileRule, and "directory" is index 2, DirRule. Reorder the two lists together.
  static constexpr std::array<std::string_view, 3> tags{"file", "config_options", "directory"};
  static constexpr bool tag_index = true;
};
// The kind is flattened, so its tag and fields sit beside `path`, as in {"path": "a", "type":
// "file", "overwrite": false}. A key added to one of the kinds must therefore differ from "path",
// "apply_on", "version" and "type".
template <>
struct korvel::json::Record<jr::Rule> {
  using R = jr::Rule;
  static constexpr std::string_view name = "Rule";
  static constexpr auto fields =
      std::tuple{json::required("path", &R::path), json::defaulted("apply_on", &R::apply_on),
                 json::optional("version", &R::version).skip_if_none(), json::flatten(&R::kind)};
};
// With no fields, the tag alone carries the information: {"type": "microsoft"}.
template <>
struct korvel::json::Record<jr::Microsoft> {
  static constexpr std::string_view name = "Microsoft";
  static constexpr auto fields = std::tuple{};
};
template <>
struct korvel::json::Record<jr::Telegram> {
  using R = jr::Telegram;
  static constexpr std::string_view name = "Telegram";
  static constexpr auto fields = std::tuple{json::required("auth_base_url", &R::auth_base_url)};
};
template <>
struct korvel::json::Record<jr::ElyBy> {
  using R = jr::ElyBy;
  static constexpr std::string_view name = "ElyBy";
  static constexpr auto fields = std::tuple{json::required("client_id", &R::client_id),
                                            json::required("client_secret", &R::client_secret),
                                            json::defaulted("launcher_name", &R::launcher_name)};
};
template <>
struct korvel::json::Tagged<jr::Provider> {
  static constexpr std::string_view name = "Provider";
  static constexpr std::string_view tag_key = "type";
  // In the order of Provider's alternatives. The third tag has a dot, so it cannot be derived from
  // the type's name.
  static constexpr std::array<std::string_view, 3> tags{"microsoft", "telegram", "ely.by"};
};
// This specialises a variant of standard types only, so it applies to any variant of this exact
// shape that uses the JSON layer. A differing definition in another source file would break the
// one-definition rule.
template <>
struct korvel::json::Untagged<std::variant<std::string, std::vector<std::string>>> {
  static constexpr std::string_view name = "ArgumentValue";
};
template <>
struct korvel::json::Record<jr::Complex> {
  using R = jr::Complex;
  static constexpr std::string_view name = "Complex";
  static constexpr auto fields =
      std::tuple{json::required("value", &R::value), json::required("rules", &R::rules)};
};
// The alternatives need no tag because their JSON forms differ: a string against the object of
// Complex. Inside it, `value` is again untagged, a string or an array.
template <>
struct korvel::json::Untagged<jr::Argument> {
  static constexpr std::string_view name = "Argument";
};
// Config is a class around its variant, not a variant itself, so the trait also names the Variant
// type and supplies access to it. It holds two of the providers, hence two tags.
template <>
struct korvel::json::Tagged<jr::Config> {
  using Variant = jr::Config::Variant;
  // Returns a reference into `c`, so it must not outlive the object.
  static const Variant& get(const jr::Config& c) { return c.value(); }
  static void set(jr::Config& c, Variant&& v) { c.set(std::move(v)); }
  static constexpr std::string_view name = "Config";
  static constexpr std::string_view tag_key = "type";
  static constexpr std::array<std::string_view, 2> tags{"microsoft", "telegram"};
};
// Wrapped like Config, but told apart by form: a JSON string or an object of strings. A
// default-constructed Text holds the empty string, the first alternative.
template <>
struct korvel::json::Untagged<jr::Text> {
  using Variant = jr::Text::Variant;
  static const Variant& get(const jr::Text& t) { return t.value(); }
  static void set(jr::Text& t, Variant&& v) { t.set(std::move(v)); }
  static constexpr std::string_view name = "Text";
};

// The codec template has to fit the trait specialised above: RecordCodec for a Record, EnumCodec
// for an Enum, and likewise for the variants. A new type needs its trait, a line here and one in
// the header.
KORVEL_JSON_DEFINE_CODEC(jr::Library, json::RecordCodec<jr::Library>)
KORVEL_JSON_DEFINE_CODEC(jr::ApplyOn, json::EnumCodec<jr::ApplyOn>)
KORVEL_JSON_DEFINE_CODEC(jr::ConfigType, json::EnumCodec<jr::ConfigType>)
KORVEL_JSON_DEFINE_CODEC(jr::Rule, json::RecordCodec<jr::Rule>)
KORVEL_JSON_DEFINE_CODEC(jr::Provider, json::TaggedCodec<jr::Provider>)
KORVEL_JSON_DEFINE_CODEC(jr::Argument, json::UntaggedCodec<jr::Argument>)
KORVEL_JSON_DEFINE_CODEC(jr::Config, json::TaggedCodec<jr::Config>)
KORVEL_JSON_DEFINE_CODEC(jr::Text, json::UntaggedCodec<jr::Text>)
