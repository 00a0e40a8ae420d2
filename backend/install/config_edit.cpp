#include "backend/install/config_edit.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "utils/debug_format.hpp"
#include "utils/files.hpp"
#include "utils/json.hpp"
#include "utils/json_value.hpp"
#include "utils/read_file.hpp"
#include "utils/text.hpp"
#include "utils/toml.hpp"
#include "utils/utf8.hpp"

namespace korvel {

namespace {

namespace fs = std::filesystem;
using Parts = std::span<const KeyPart>;

ContentConfigError structure(std::string message) {
  return ContentConfigError(ContentConfigError::ConfigStructure{std::move(message)});
}

tl::unexpected<std::string> fail(const char* message) {
  return tl::unexpected(std::string(message));
}

// ---- JSON and YAML: one value tree ----

Result<void, std::string> set_json_path(JsonValue& root, const std::vector<KeyPart>& key,
                                        const JsonValue& value) {
  JsonValue* current = &root;
  for (const KeyPart& part : key) {
    if (const auto* index = std::get_if<uint64_t>(&part)) {
      if (!current->is_array()) return fail("expected array");
      uint64_t n = current->size();
      if (*index > n) return fail("cannot access index");
      if (*index == n) current->push_back(nullptr);
      current = &(*current)[static_cast<size_t>(*index)];
    } else {
      // A null (a member just added) becomes an object, so that a key path
      // can build nested objects in a new file.
      if (current->is_null()) *current = JsonValue::object();
      if (!current->is_object()) return fail("expected object");
      // A missing member goes at the end, after the others in their order.
      current = &(*current)[std::get<std::string>(part)];
    }
  }
  *current = value;
  return {};
}

Result<void, ContentConfigError> set_tree_options(JsonValue& root,
                                                  const std::vector<ConfigOption>& options) {
  for (const auto& option : options) {
    auto set = set_json_path(root, option.key, *option.value);
    if (!set) return tl::unexpected(with_option_context(structure(set.error()), option.key));
  }
  return {};
}

// Plain YAML scalars resolve as the core schema says; quoted ones are texts.
JsonValue resolve_plain_scalar(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t sign = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
  const char* end = s.data() + s.size();
  if (sign < s.size() &&
      std::all_of(s.begin() + static_cast<std::ptrdiff_t>(sign), s.end(), digit)) {
    if (s[0] == '-') {
      int64_t v = 0;
      if (std::from_chars(begin, end, v).ec == std::errc()) return v;
    } else {
      uint64_t v = 0;
      if (std::from_chars(begin, end, v).ec == std::errc()) return v;
    }
    double d = 0;
    if (std::from_chars(begin, end, d).ec == std::errc()) return d;
    return s;
  }
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o')) {
    uint64_t v = 0;
    auto r = std::from_chars(s.data() + 2, end, v, s[1] == 'x' ? 16 : 8);
    if (r.ec == std::errc() && r.ptr == end) return v;
    return s;
  }
  // [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
  size_t i = sign, int_digits = 0, frac_digits = 0;
  while (i < s.size() && digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && digit(s[i])) ++i, ++frac_digits;
  }
  bool mantissa = int_digits > 0 || frac_digits > 0;
  if (mantissa && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1, exp_digits = 0;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
    while (j < s.size() && digit(s[j])) ++j, ++exp_digits;
    i = exp_digits > 0 ? j : s.size() + 1;
  }
  if (mantissa && i == s.size()) {
    double d = 0;
    auto r = std::from_chars(begin, end, d);
    if (r.ec == std::errc() && r.ptr == end && std::isfinite(d)) return d;
  }
  // Infinities and NaN have no JSON form; they stay texts.
  return s;
}

constexpr int kYamlDepthLimit = 128;

// yaml-cpp decodes the escapes "\N" and "\_" to one byte, 0x85 and 0xA0,
// where every other escape gives UTF-8. Such a byte stands alone, since all
// around it is whole UTF-8, and becomes the character it stands for. Any
// other byte that is not UTF-8 (a text with NUL bytes is taken for UTF-16,
// where a lone surrogate survives) leaves the text refused.
bool repair_yaml_text(std::string& s) {
  if (is_valid_utf8(s)) return true;
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    size_t subpart = 0;
    if (size_t len = utf8_sequence_at(s, i, subpart)) {
      out.append(s, i, len);
      i += len;
      continue;
    }
    auto c = static_cast<unsigned char>(s[i]);
    if (c != 0x85 && c != 0xA0) return false;
    append_utf8(out, c);
    ++i;
  }
  s = std::move(out);
  return true;
}

Result<std::string, YamlError> yaml_text(const YAML::Node& node, const fs::path& path) {
  std::string s = node.Scalar();
  if (repair_yaml_text(s)) return s;
  auto mark = node.Mark();
  return tl::unexpected(
      YamlError(path_display(path) + ": the document has a text that is not UTF-8",
                static_cast<size_t>(mark.line) + 1, static_cast<size_t>(mark.column) + 1));
}

Result<JsonValue, YamlError> yaml_to_json(const YAML::Node& node, const fs::path& path, int depth) {
  if (depth > kYamlDepthLimit) return tl::unexpected(YamlError("recursion limit exceeded"));
  switch (node.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null: return JsonValue(nullptr);
    case YAML::NodeType::Scalar: {
      auto text = yaml_text(node, path);
      if (!text) return tl::unexpected(std::move(text.error()));
      if (node.Tag() == "?") return resolve_plain_scalar(*text);
      return JsonValue(std::move(*text));
    }
    case YAML::NodeType::Sequence: {
      JsonValue out = JsonValue::array();
      for (const auto& item : node) {
        auto v = yaml_to_json(item, path, depth + 1);
        if (!v) return v;
        out.push_back(std::move(*v));
      }
      return out;
    }
    case YAML::NodeType::Map: {
      JsonValue out = JsonValue::object();
      for (const auto& entry : node) {
        if (!entry.first.IsScalar()) {
          auto mark = entry.first.Mark();
          return tl::unexpected(YamlError("mapping keys must be scalars",
                                          static_cast<size_t>(mark.line) + 1,
                                          static_cast<size_t>(mark.column) + 1));
        }
        auto key = yaml_text(entry.first, path);
        if (!key) return tl::unexpected(std::move(key.error()));
        auto v = yaml_to_json(entry.second, path, depth + 1);
        if (!v) return v;
        out[*key] = std::move(*v);
      }
      return out;
    }
  }
  return JsonValue(nullptr);
}

// yaml-cpp shares the node an alias names, but the value tree copies it at
// every alias, so ten lines of nested aliases can ask for billions of
// nodes. The reader's events are counted first, before any tree is built.
constexpr uint64_t kYamlAliasNodeLimit = 100'000;
constexpr uint64_t kYamlAliasLimit = 5'000;

class YamlAliasCount : public YAML::EventHandler {
 public:
  // Thrown from inside the reader to stop it at the first alias too many.
  struct TooMany {
    std::string message;
    YAML::Mark mark;
  };

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { leaf(anchor); }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                const std::string&) override {
    leaf(anchor);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    if (++aliases_ > kYamlAliasLimit) {
      throw TooMany{fmt::format("more than {} aliases", kYamlAliasLimit), mark};
    }
    // An alias of a node still open (a cycle) is refused later, when the
    // tree is walked.
    auto it = sizes_.find(anchor);
    uint64_t size = it == sizes_.end() ? 1 : it->second;
    nodes_ += size;
    alias_nodes_ += size;
    if (alias_nodes_ > kYamlAliasNodeLimit) {
      throw TooMany{fmt::format("aliases that expand to more than {} nodes", kYamlAliasNodeLimit),
                    mark};
    }
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(anchor);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  void leaf(YAML::anchor_t anchor) {
    ++nodes_;
    if (anchor != YAML::NullAnchor) sizes_[anchor] = 1;
  }
  void open(YAML::anchor_t anchor) { open_.emplace_back(anchor, nodes_++); }
  void close() {
    auto [anchor, start] = open_.back();
    open_.pop_back();
    // Every node the collection holds, those its aliases stand for included.
    if (anchor != YAML::NullAnchor) sizes_[anchor] = nodes_ - start;
  }

  uint64_t nodes_ = 0;
  uint64_t alias_nodes_ = 0;
  uint64_t aliases_ = 0;
  std::vector<std::pair<YAML::anchor_t, uint64_t>> open_;
  std::unordered_map<YAML::anchor_t, uint64_t> sizes_;
};

// The documents after the first are kept as their text, not as a value
// tree; what they read as is recorded event by event (positions aside) to
// check that the edit left them as they were.
class YamlEventLog : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override { log_ += 'D'; }
  void OnDocumentEnd() override { log_ += 'd'; }
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override {
    log_ += fmt::format("N{};", anchor);
  }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    log_ += fmt::format("A{};", anchor);
  }
  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    log_ += fmt::format("S{}:{}{};{}:{}", tag.size(), tag, anchor, value.size(), value);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    log_ += fmt::format("Q{}:{}{};", tag.size(), tag, anchor);
  }
  void OnSequenceEnd() override { log_ += 'q'; }
  void OnMapStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    log_ += fmt::format("M{}:{}{};", tag.size(), tag, anchor);
  }
  void OnMapEnd() override { log_ += 'm'; }

  std::string take() { return std::move(log_); }

 private:
  std::string log_;
};

struct YamlStream {
  JsonValue first;       // the first document's value, null when there is none
  size_t documents = 0;  // how many documents the text holds
  std::string rest;      // the events of the documents after the first
};

Result<YamlStream, YamlError> parse_yaml(std::string_view text, const fs::path& path) {
  YAML::Node root;
  YamlStream stream;
  try {
    std::istringstream in{std::string(text)};
    YAML::Parser parser(in);
    YamlAliasCount count;
    if (parser.HandleNextDocument(count)) ++stream.documents;
    // The loader reads the first document alone.
    root = YAML::Load(std::string(text));
    YamlEventLog rest;
    while (parser.HandleNextDocument(rest)) ++stream.documents;
    stream.rest = rest.take();
  } catch (const YamlAliasCount::TooMany& e) {
    return tl::unexpected(YamlError(path_display(path) + ": the document has " + e.message,
                                    static_cast<size_t>(e.mark.line) + 1,
                                    static_cast<size_t>(e.mark.column) + 1));
  } catch (const YAML::Exception& e) {
    return tl::unexpected(YamlError::from_exception(e));
  }
  auto first = yaml_to_json(root, path, 0);
  if (!first) return tl::unexpected(std::move(first.error()));
  stream.first = std::move(*first);
  return stream;
}

// Where the documents after the first begin: at the marker line ("---" or
// "...") that ends the first document. Markers stand at the start of a line
// and never inside a scalar; directives and comments before the first
// document's own "---" belong to it.
std::optional<size_t> rest_of_stream(std::string_view text) {
  size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  bool begun = false;
  while (at < text.size()) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    auto marker = [&](std::string_view m) {
      return line.starts_with(m) && (line.size() == m.size() || line[m.size()] == ' ' ||
                                     line[m.size()] == '\t' || line[m.size()] == '\r');
    };
    std::string_view rest = trim_leading_white_space(line);
    if (marker("---") || marker("...")) {
      if (begun) return at;
      begun = marker("---");
    } else if (!rest.empty() && rest[0] != '#' && !(line[0] == '%' && !begun)) {
      begun = true;
    }
    at = end + 1;
  }
  return std::nullopt;
}

// Whether a plain scalar of this text would read as another kind: in a
// YAML 1.2 core-schema reader (as this one reads it), or in a 1.1 reader,
// which most mods read their configs with and which also has the booleans
// y, n, yes, no, on and off, binary, sexagesimal and underscored numbers,
// timestamps, and the merge and value keys "<<" and "=". Errs towards
// quoting: a quoted text reads as itself in every reader.
bool plain_reads_as_other(const std::string& s) {
  if (!resolve_plain_scalar(s).is_string()) return true;
  // What a YAML 1.1 reader takes for a boolean, a merge or a value key beyond the
  // core schema's words, which the line above has caught.
  static constexpr std::string_view kWords[] = {"y",  "Y",   "yes", "Yes", "YES", "n",
                                                "N",  "no",  "No",  "NO",  "on",  "On",
                                                "ON", "off", "Off", "OFF", "<<",  "="};
  if (std::find(std::begin(kWords), std::end(kWords), s) != std::end(kWords)) return true;
  std::string_view t = s;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  static constexpr std::string_view kSpecial[] = {".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"};
  if (std::find(std::begin(kSpecial), std::end(kSpecial), t) != std::end(kSpecial)) return true;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto in = [](std::string_view v, std::string_view set) {
    return v.find_first_not_of(set) == std::string_view::npos;
  };
  // 0x1F, 0o17 and 0b101, underscores allowed.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'o' || t[1] == 'b') &&
      in(t.substr(2), "0123456789abcdefABCDEF_")) {
    return true;
  }
  // Decimal, octal, sexagesimal and float forms, such as 1_000, 017, 1:30,
  // 1.5e3 and 1:30.5.
  if (!t.empty() && (digit(t[0]) || t[0] == '.') && in(t, "0123456789_.:eE+-")) return true;
  // A date, alone or with a time after it.
  auto digits = [&](size_t from, size_t n) {
    return from + n <= s.size() &&
           std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from),
                       s.begin() + static_cast<std::ptrdiff_t>(from + n), digit);
  };
  if (digits(0, 4) && s.size() > 4 && s[4] == '-') {
    size_t at = 5;
    for (int part = 0; part < 2; ++part) {
      if (!digits(at, 1)) return false;
      at += digits(at, 2) ? 2 : 1;
      if (part == 0) {
        if (at >= s.size() || s[at] != '-') return false;
        ++at;
      }
    }
    return at == s.size() || s[at] == 'T' || s[at] == 't' || s[at] == ' ' || s[at] == '\t';
  }
  return false;
}

enum class TextForm { Plain, Quoted, Escaped };

// Quoted: a text that would read as another kind, one that starts like a
// document marker, and one with a control character (the writer leaves a
// carriage return raw in a plain text, and one at the end would join the
// line break after it). Escaped, with every character past ASCII written
// as an escape: one with a character that is not printable in YAML or that
// a 1.1 reader takes for a line break (U+0085, U+2028 and U+2029), which
// the writer would leave raw.
TextForm text_form(const std::string& s) {
  bool control = false;
  for (size_t i = 0; i < s.size();) {
    char32_t c = next_code_point(s, i);
    if ((c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE ||
        c == 0xFFFF) {
      return TextForm::Escaped;
    }
    if (c < 0x20 && c != '\t') control = true;
  }
  // At the start of a line, "---" and "..." would be document markers.
  bool marker = s.starts_with("---") || s.starts_with("...");
  return control || marker || plain_reads_as_other(s) ? TextForm::Quoted : TextForm::Plain;
}

void emit_text(YAML::Emitter& out, const std::string& s) {
  switch (text_form(s)) {
    case TextForm::Plain: break;
    case TextForm::Quoted: out << YAML::DoubleQuoted; break;
    case TextForm::Escaped: out << YAML::DoubleQuoted << YAML::EscapeNonAscii; break;
  }
  out << s;
}

void emit_yaml(YAML::Emitter& out, const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::value_t::boolean: out << (v.get<bool>() ? "true" : "false"); break;
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned:
    case JsonValue::value_t::number_float: out << json_write(v); break;
    case JsonValue::value_t::string: emit_text(out, v.get_ref<const std::string&>()); break;
    case JsonValue::value_t::array:
      out << YAML::BeginSeq;
      for (const auto& item : v) emit_yaml(out, item);
      out << YAML::EndSeq;
      break;
    case JsonValue::value_t::object:
      out << YAML::BeginMap;
      for (const auto& [k, item] : v.items()) {
        out << YAML::Key;
        emit_text(out, k);
        out << YAML::Value;
        emit_yaml(out, item);
      }
      out << YAML::EndMap;
      break;
    default: out << YAML::Null; break;
  }
}

Result<std::string, YamlWriteError> write_yaml(const JsonValue& v) {
  YAML::Emitter out;
  emit_yaml(out, v);
  if (!out.good()) return tl::unexpected(YamlWriteError(out.GetLastError()));
  std::string text(out.c_str(), out.size());
  text.push_back('\n');
  return text;
}

tl::unexpected<ContentConfigError> yaml_refusal(const fs::path& path, std::string_view message) {
  return tl::unexpected(
      ContentConfigError(YamlWriteError(fmt::format("{}: {}", path_display(path), message))));
}

// The new text of a YAML file: the edited first document, then the
// documents after it as they were. The text is read back before it is
// written, as the next install will read it; one that does not read as the
// edited value and the same documents after it is refused.
Result<std::string, ContentConfigError> edit_yaml(std::string_view text,
                                                  const std::vector<ConfigOption>& options,
                                                  const fs::path& path) {
  auto read = parse_yaml(text, path);
  if (!read) return tl::unexpected(ContentConfigError(std::move(read.error())));
  // An empty document (the text of a new file) is an empty mapping, so that
  // options can fill it.
  JsonValue root = read->first.is_null() ? JsonValue::object() : std::move(read->first);
  if (auto set = set_tree_options(root, options); !set) return tl::unexpected(set.error());
  auto written = write_yaml(root);
  if (!written) return tl::unexpected(ContentConfigError(std::move(written.error())));
  std::string out = std::move(*written);
  if (read->documents > 1) {
    auto rest = rest_of_stream(text);
    if (!rest) return yaml_refusal(path, "the documents after the first cannot be kept");
    out += text.substr(*rest);
  }
  auto again = parse_yaml(out, path);
  if (!again) {
    return yaml_refusal(path, "the edited document does not read back: " + again.error().display());
  }
  if (again->first != root) {
    return yaml_refusal(path, "the edited document reads back as another value");
  }
  if (again->documents != std::max<size_t>(read->documents, 1) || again->rest != read->rest) {
    return yaml_refusal(path, "the documents after the first cannot be kept");
  }
  return out;
}

Result<std::string, ContentConfigError> edit_json(std::string_view text,
                                                  const std::vector<ConfigOption>& options) {
  auto parsed = json_parse_value(text);
  if (!parsed) return tl::unexpected(ContentConfigError(std::move(parsed.error())));
  if (auto set = set_tree_options(*parsed, options); !set) return tl::unexpected(set.error());
  return json_write_pretty(*parsed);
}

// ---- Properties ----

// Lines without their "\n" (and a "\r" right before it); a final line break
// makes no extra empty line.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = nl + 1;
  }
  return lines;
}

Result<std::string, std::string> properties_value(const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::value_t::string: return v.get<std::string>();
    case JsonValue::value_t::boolean: return std::string(v.get<bool>() ? "true" : "false");
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned:
    case JsonValue::value_t::number_float: return json_write(v);
    default: return fail("properties config values must be strings, booleans, or numbers");
  }
}

// A line that ends in a carriage return of its own keeps it: a "\n" alone
// after it would read back as a "\r\n" line end, and the next edit would
// drop it.
std::string_view line_break(std::string_view line) {
  return !line.empty() && line.back() == '\r' ? "\r\n" : "\n";
}

Result<std::string, ContentConfigError> edit_properties(std::string_view text,
                                                        const std::vector<ConfigOption>& options) {
  std::vector<std::string> lines = split_lines(text);
  char default_separator = '=';
  for (const auto& line : lines) {
    if (auto parsed = parse_properties_line(line)) {
      default_separator = parsed->separator;
      break;
    }
  }
  for (const auto& option : options) {
    const std::string* key =
        option.key.size() == 1 ? std::get_if<std::string>(&option.key[0]) : nullptr;
    if (!key) {
      return tl::unexpected(with_option_context(
          structure("properties config keys must be a single string"), option.key));
    }
    auto value = properties_value(*option.value);
    if (!value) return tl::unexpected(with_option_context(structure(value.error()), option.key));
    // Readers of properties end a line at either byte: the text after one
    // would be a key line of its own.
    if (key->find_first_of("\r\n") != std::string::npos ||
        value->find_first_of("\r\n") != std::string::npos) {
      return tl::unexpected(with_option_context(
          structure("properties config keys and values cannot hold line breaks"), option.key));
    }
    bool replaced = false;
    for (auto& line : lines) {
      auto parsed = parse_properties_line(line);
      if (parsed && parsed->key == *key) {
        line = *key + parsed->separator + *value;
        replaced = true;
        break;
      }
    }
    if (!replaced) lines.push_back(*key + default_separator + *value);
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += line_break(lines[i - 1]);
    out += lines[i];
  }
  if (!out.empty()) out += line_break(lines.back());
  return out;
}

// ---- TOML: edits spliced into the text at byte offsets ----

bool is_bare_key(std::string_view k) {
  return !k.empty() && std::all_of(k.begin(), k.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

std::string toml_string(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string toml_key(std::string_view k) {
  return is_bare_key(k) ? std::string(k) : toml_string(k);
}

using Path = std::vector<std::string>;

std::string toml_dotted_key(std::span<const std::string> path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out.push_back('.');
    out += toml_key(path[i]);
  }
  return out;
}

bool is_prefix(std::span<const std::string> prefix, std::span<const std::string> path) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// One replacement of the byte range [begin, end); an insertion when equal.
struct Splice {
  size_t begin = 0;
  size_t end = 0;
  std::string text;
};

std::string apply_splices(std::string_view text, std::vector<Splice> splices) {
  std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
    if (a.begin != b.begin) return a.begin < b.begin;
    return (a.begin == a.end) && (b.begin != b.end);  // insertions first
  });
  std::string out;
  size_t pos = 0;
  for (const auto& s : splices) {
    if (s.begin > pos) out.append(text.substr(pos, s.begin - pos));
    out += s.text;
    pos = std::max(pos, s.end);
  }
  out.append(text.substr(pos));
  return out;
}

// An array written with [[...]] headers, as opposed to an array value.
bool is_array_of_tables(const toml::node& node) {
  const auto* arr = node.as_array();
  if (!arr || arr->empty()) return false;
  const auto* first = (*arr)[0].as_table();
  return first && !first->is_inline();
}

// A table written with a header, with dotted keys or implicitly.
bool is_standard_table(const toml::node& node) {
  const auto* t = node.as_table();
  return t && !t->is_inline();
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A parsed document's text with the places of its headers and key lines.
class TomlDoc {
 public:
  struct Section {
    Path path;
    bool array = false;
    size_t header_begin = 0;  // start of the header line
    size_t header_end = 0;    // past the header line's break
  };
  struct KeyLine {
    Path path;  // the full key from the root
    size_t begin = 0;
    size_t end = 0;  // past the break of the value's last line
  };

  TomlDoc(std::string_view text, const toml::table& root) : text_(text) {
    // A byte order mark belongs to no line: the first starts after it, as
    // the reader's first column does.
    line_starts_.push_back(text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') line_starts_.push_back(i + 1);
    }
    newline_ = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::vector<bool> inside_value(line_starts_.size() + 2, false);
    mark_value_lines(root, inside_value);
    find_headers(inside_value);
    Path path;
    collect_key_lines(root, path);
  }

  std::string_view text() const { return text_; }
  // Where the first line starts.
  size_t body_start() const { return line_starts_.front(); }
  const std::string& newline() const { return newline_; }
  const std::vector<Section>& sections() const { return sections_; }
  const std::vector<KeyLine>& key_lines() const { return key_lines_; }

  // The byte offset of a source position; columns count code points.
  size_t offset(const toml::source_position& pos) const {
    if (pos.line == 0) return body_start();
    size_t i = line_starts_[std::min<size_t>(pos.line, line_starts_.size()) - 1];
    for (size_t col = 1; col < pos.column && i < text_.size(); ++col) {
      ++i;
      while (i < text_.size() && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
  }
  size_t begin_of(const toml::node& n) const { return offset(n.source().begin); }
  size_t end_of(const toml::node& n) const { return offset(n.source().end); }

  size_t line_start(size_t at) const {
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), at);
    return it == line_starts_.begin() ? *it : *(it - 1);
  }
  // Past the line break of the line holding `at`, or the end of the text.
  size_t line_end(size_t at) const {
    size_t nl = text_.find('\n', at);
    return nl == std::string_view::npos ? text_.size() : nl + 1;
  }

  // The section holding `at`; none for the root's.
  const Section* section_at(size_t at) const {
    const Section* found = nullptr;
    for (const auto& s : sections_) {
      if (s.header_begin <= at) found = &s;
    }
    return found;
  }

  // A section reaches up to the next header, or to the end.
  size_t section_end(const Section& s) const {
    for (const auto& other : sections_) {
      if (other.header_begin > s.header_begin) return other.header_begin;
    }
    return text_.size();
  }

 private:
  void mark_value_lines(const toml::node& node, std::vector<bool>& inside) {
    if (is_standard_table(node)) {
      for (auto&& [k, v] : *node.as_table()) mark_value_lines(v, inside);
      return;
    }
    if (is_array_of_tables(node)) {
      for (auto&& v : *node.as_array()) mark_value_lines(v, inside);
      return;
    }
    // The lines after a value's first belong to it (multi-line strings and
    // arrays): a "[" there starts no header.
    auto r = node.source();
    for (size_t l = r.begin.line + 1; l <= r.end.line && l < inside.size(); ++l) inside[l] = true;
  }

  void find_headers(const std::vector<bool>& inside) {
    for (size_t l = 0; l < line_starts_.size(); ++l) {
      if (inside[l + 1]) continue;
      size_t start = line_starts_[l];
      size_t end = line_end(start);
      std::string_view line = text_.substr(start, end - start);
      size_t first = line.find_first_not_of(" \t");
      if (first == std::string_view::npos || line[first] != '[') continue;
      // The header line alone is a document naming just its table.
      auto parsed = parse_toml_document(line);
      if (!parsed) continue;
      Section s{{}, false, start, end};
      const toml::table* t = &*parsed;
      while (t && t->size() == 1) {
        auto it = t->begin();
        s.path.emplace_back(it->first.str());
        if (it->second.is_array()) {
          s.array = true;
          break;
        }
        t = it->second.as_table();
      }
      if (!s.path.empty()) sections_.push_back(std::move(s));
    }
  }

  void collect_key_lines(const toml::table& table, Path& path) {
    for (auto&& [k, v] : table) {
      path.emplace_back(k.str());
      if (is_standard_table(v)) {
        collect_key_lines(*v.as_table(), path);
      } else if (!is_array_of_tables(v)) {
        // A key, its "=" and the value's start share one line.
        size_t key_at = offset(k.source().begin);
        key_lines_.push_back(KeyLine{path, line_start(key_at), line_end(end_of(v))});
      }
      path.pop_back();
    }
  }

  std::string_view text_;
  std::vector<size_t> line_starts_;
  std::string newline_;
  std::vector<Section> sections_;
  std::vector<KeyLine> key_lines_;
};

using TomlEdit = Result<std::vector<Splice>, std::string>;

TomlEdit one(Splice s) { return std::vector<Splice>{std::move(s)}; }

// The value of a chain of new containers made by the parts that follow an
// array index: a text makes an inline table, an index an array, in which
// only index 0 (the end) can be reached.
Result<std::string, std::string> fresh_inline_value(Parts parts, const std::string& value) {
  if (parts.empty()) return value;
  auto inner = fresh_inline_value(parts.subspan(1), value);
  if (!inner) return inner;
  if (const auto* index = std::get_if<uint64_t>(&parts[0])) {
    if (*index != 0) return fail("cannot access index");
    return "[" + *inner + "]";
  }
  return "{ " + toml_key(std::get<std::string>(parts[0])) + " = " + *inner + " }";
}

// The same for parts that walk tables, where a new table takes no index.
Result<std::string, std::string> fresh_table_value(Parts parts, const std::string& value) {
  if (parts.empty()) return value;
  if (std::holds_alternative<uint64_t>(parts[0])) return fail("expected array");
  auto inner = fresh_table_value(parts.subspan(1), value);
  if (!inner) return inner;
  return "{ " + toml_key(std::get<std::string>(parts[0])) + " = " + *inner + " }";
}

Splice replace_value(const TomlDoc& doc, const toml::node& node, const std::string& value) {
  return Splice{doc.begin_of(node), doc.end_of(node), value};
}

// Past the last value inside an inline table, those of its dotted keys
// included.
size_t end_of_entries(const TomlDoc& doc, const toml::table& table) {
  size_t last = 0;
  for (auto&& [k, v] : table) {
    last =
        std::max(last, is_standard_table(v) ? end_of_entries(doc, *v.as_table()) : doc.end_of(v));
  }
  return last;
}

// `key` is the entry's key as written: one key, or dotted.
Splice insert_inline_entry(const TomlDoc& doc, const toml::table& table, const std::string& key,
                           const std::string& value) {
  std::string entry = key + " = " + value;
  if (table.empty()) return Splice{doc.begin_of(table), doc.end_of(table), "{ " + entry + " }"};
  size_t last = end_of_entries(doc, table);
  return Splice{last, last, ", " + entry};
}

Splice append_array_element(const TomlDoc& doc, const toml::array& array,
                            const std::string& value) {
  if (array.empty()) {
    size_t after_bracket = doc.begin_of(array) + 1;
    return Splice{after_bracket, after_bracket, value};
  }
  size_t last = doc.end_of(array.back());
  return Splice{last, last, ", " + value};
}

TomlEdit set_toml_inline_path(const TomlDoc& doc, const toml::node& node, Parts parts,
                              const std::string& value);

TomlEdit set_toml_array_element(const TomlDoc& doc, const toml::array& array, uint64_t index,
                                Parts rest, const std::string& value) {
  uint64_t n = array.size();
  if (index > n) return fail("cannot access index");
  if (index == n) {
    auto element = fresh_inline_value(rest, value);
    if (!element) return tl::unexpected(element.error());
    return one(append_array_element(doc, array, *element));
  }
  const toml::node& element = array[static_cast<size_t>(index)];
  if (rest.empty()) return one(replace_value(doc, element, value));
  return set_toml_inline_path(doc, element, rest, value);
}

// Inside the inline table `braced`, at the table `at` that its dotted keys
// `prefix` make (`braced` itself when there are none): every key of such a
// table is an entry between the braces, so a new one goes there with the
// prefix. `after_index` tells a walk that went through an array index.
TomlEdit set_inline_table_path(const TomlDoc& doc, const toml::table& braced, Path prefix,
                               const toml::table& at, Parts parts, const std::string& value,
                               bool after_index) {
  const auto& key = std::get<std::string>(parts[0]);
  Parts rest = parts.subspan(1);
  prefix.push_back(key);
  const toml::node* child = at.get(key);
  if (!child) {
    auto fresh = after_index ? fresh_inline_value(rest, value) : fresh_table_value(rest, value);
    if (!fresh) return tl::unexpected(fresh.error());
    return one(insert_inline_entry(doc, braced, toml_dotted_key(prefix), *fresh));
  }
  if (rest.empty()) {
    // Its keys are entries scattered between the braces, with no one place
    // for the value.
    if (is_standard_table(*child)) {
      return fail("cannot replace a table of dotted keys inside an inline table");
    }
    return one(replace_value(doc, *child, value));
  }
  if (const auto* index = std::get_if<uint64_t>(&rest[0])) {
    const auto* array = child->as_array();
    if (!array) return fail("expected array");
    return set_toml_array_element(doc, *array, *index, rest.subspan(1), value);
  }
  const auto* sub = child->as_table();
  if (!sub) return fail(after_index ? "expected inline table" : "expected table");
  if (sub->is_inline()) return set_inline_table_path(doc, *sub, {}, *sub, rest, value, after_index);
  return set_inline_table_path(doc, braced, std::move(prefix), *sub, rest, value, after_index);
}

// Inside a value: the parts that follow an array index.
TomlEdit set_toml_inline_path(const TomlDoc& doc, const toml::node& node, Parts parts,
                              const std::string& value) {
  if (const auto* index = std::get_if<uint64_t>(&parts[0])) {
    const auto* array = node.as_array();
    if (!array) return fail("expected array");
    return set_toml_array_element(doc, *array, *index, parts.subspan(1), value);
  }
  const auto* table = node.as_table();
  if (!table || !table->is_inline()) return fail("expected inline table");
  return set_inline_table_path(doc, *table, {}, *table, parts, value, true);
}

// A table (or an array of tables) that a value replaces loses its header
// sections, those of its sub-tables and its dotted key lines.
std::vector<Splice> remove_table_text(const TomlDoc& doc, const Path& path) {
  std::vector<Splice> out;
  for (const auto& s : doc.sections()) {
    if (is_prefix(path, s.path)) out.push_back(Splice{s.header_begin, doc.section_end(s), ""});
  }
  for (const auto& line : doc.key_lines()) {
    if (!is_prefix(path, line.path)) continue;
    const auto* section = doc.section_at(line.begin);
    if (section && is_prefix(path, section->path)) continue;  // gone with its section
    out.push_back(Splice{line.begin, line.end, ""});
  }
  return out;
}

// A new table with one key, at the end of the document.
Splice append_table(const TomlDoc& doc, const Path& header, const std::string& key,
                    const std::string& value) {
  const std::string& nl = doc.newline();
  std::string_view text = doc.text();
  std::string out;
  if (text.size() > doc.body_start()) {
    if (text.back() != '\n') out += nl;
    out += nl;
  }
  out += "[" + toml_dotted_key(header) + "]" + nl + toml_key(key) + " = " + value + nl;
  return Splice{text.size(), text.size(), std::move(out)};
}

// A new key of a table that is not inline: after the table's last key line
// (written with the same dotted prefix), else right below its header, else
// (the root) at the top; a table with neither gets a header of its own at
// the end. Lines inside `removed` do not count.
Splice insert_key_line(const TomlDoc& doc, const Path& table, const std::string& key,
                       const std::string& value, const std::vector<Splice>& removed) {
  auto is_removed = [&](size_t at) {
    return std::any_of(removed.begin(), removed.end(),
                       [&](const Splice& s) { return s.begin <= at && at < s.end; });
  };
  const TomlDoc::KeyLine* last = nullptr;
  size_t last_depth = 0;
  for (const auto& line : doc.key_lines()) {
    if (line.path.size() <= table.size() || !is_prefix(table, line.path)) continue;
    const auto* section = doc.section_at(line.begin);
    if (section && (section->array || !is_prefix(section->path, table))) continue;
    if (is_removed(line.begin)) continue;
    if (!last || line.end > last->end) {
      last = &line;
      last_depth = section ? section->path.size() : 0;
    }
  }
  auto line_at = [&](size_t at, Path rel) {
    rel.push_back(key);
    std::string entry = toml_dotted_key(rel) + " = " + value;
    const std::string& nl = doc.newline();
    bool after_open_line = at > doc.body_start() && doc.text()[at - 1] != '\n';
    return Splice{at, at, after_open_line ? nl + entry : entry + nl};
  };
  if (last) {
    return line_at(last->end,
                   Path(table.begin() + static_cast<std::ptrdiff_t>(last_depth), table.end()));
  }
  for (const auto& s : doc.sections()) {
    if (!s.array && s.path == table && !is_removed(s.header_begin)) {
      return line_at(s.header_end, {});
    }
  }
  if (table.empty()) return line_at(doc.body_start(), {});
  return append_table(doc, table, key, value);
}

// The walk through tables from the root, up to an inline table.
TomlEdit set_toml_path(const TomlDoc& doc, const toml::table& table, Path& table_path, Parts parts,
                       const std::string& value) {
  if (std::holds_alternative<uint64_t>(parts[0])) return fail("expected array");
  const auto& key = std::get<std::string>(parts[0]);
  Parts rest = parts.subspan(1);
  const toml::node* child = table.get(key);

  if (!child) {
    if (rest.empty()) return one(insert_key_line(doc, table_path, key, value, {}));
    // New tables: the innermost gets a header at the end.
    Path header = table_path;
    header.push_back(key);
    for (size_t i = 0; i < rest.size(); ++i) {
      if (std::holds_alternative<uint64_t>(rest[i])) return fail("expected array");
      if (i + 1 < rest.size()) header.push_back(std::get<std::string>(rest[i]));
    }
    return one(append_table(doc, header, std::get<std::string>(rest.back()), value));
  }

  if (rest.empty()) {
    if (is_standard_table(*child) || is_array_of_tables(*child)) {
      Path path = table_path;
      path.push_back(key);
      auto splices = remove_table_text(doc, path);
      splices.push_back(insert_key_line(doc, table_path, key, value, splices));
      return splices;
    }
    return one(replace_value(doc, *child, value));
  }

  if (is_array_of_tables(*child)) {
    return fail(std::holds_alternative<uint64_t>(rest[0]) ? "expected array" : "expected table");
  }
  if (const auto* sub = child->as_table()) {
    if (sub->is_inline()) return set_inline_table_path(doc, *sub, {}, *sub, rest, value, false);
    table_path.push_back(key);
    auto edit = set_toml_path(doc, *sub, table_path, rest, value);
    table_path.pop_back();
    return edit;
  }
  if (const auto* index = std::get_if<uint64_t>(&rest[0])) {
    const auto* array = child->as_array();
    if (!array) return fail("expected array");
    return set_toml_array_element(doc, *array, *index, rest.subspan(1), value);
  }
  return fail("expected table");
}

Result<std::string, ContentConfigError> edit_toml(std::string_view original,
                                                  const std::vector<ConfigOption>& options) {
  std::string text(original);
  auto parsed = parse_toml_document(text);
  if (!parsed) return tl::unexpected(ContentConfigError(std::move(parsed.error())));
  for (const auto& option : options) {
    auto converted = json_to_toml_value(*option.value);
    if (!converted) return tl::unexpected(structure(converted.error()));
    if (option.key.empty()) {
      // A document's root is a table; no value can take its place.
      return tl::unexpected(
          with_option_context(structure("TOML config keys cannot be empty"), option.key));
    }
    TomlEdit edit = [&] {
      TomlDoc doc(text, *parsed);
      Path root_path;
      return set_toml_path(doc, *parsed, root_path, option.key, *converted);
    }();
    if (!edit) return tl::unexpected(with_option_context(structure(edit.error()), option.key));
    text = apply_splices(text, std::move(*edit));
    // The next option walks the edited document.
    parsed = parse_toml_document(text);
    if (!parsed) {
      return tl::unexpected(with_option_context(
          structure("the edited document does not read back: " + parsed.error().display()),
          option.key));
    }
  }
  return text;
}

Result<std::string, IoError> read_config_blocking(const fs::path& path, ConfigType type) {
  std::error_code ec;
  (void)fs::status(path, ec);
  if (ec) return std::string(default_config_text(type));
  auto text = read_file_to_string_blocking(path);
  if (!text) return text;
  if (!is_valid_utf8(*text)) {
    return tl::unexpected(IoError(std::make_error_code(std::errc::illegal_byte_sequence),
                                  "stream did not contain valid UTF-8"));
  }
  return text;
}

}  // namespace

std::string_view config_type_display_name(ConfigType type) {
  switch (type) {
    case ConfigType::Json: return "Json";
    case ConfigType::Yaml: return "Yaml";
    case ConfigType::Toml: return "Toml";
    case ConfigType::Properties: return "Properties";
  }
  return "Json";
}

std::string_view default_config_text(ConfigType type) {
  switch (type) {
    case ConfigType::Json: return "{}";
    case ConfigType::Yaml: return "---\n";
    case ConfigType::Toml:
    case ConfigType::Properties: return "";
  }
  return "";
}

ContentConfigError with_option_context(ContentConfigError error, const std::vector<KeyPart>& key) {
  const auto* s = error.get<ContentConfigError::ConfigStructure>();
  if (!s) return error;
  JsonValue parts = JsonValue::array();
  for (const auto& part : key) {
    if (const auto* index = std::get_if<uint64_t>(&part)) {
      parts.push_back(*index);
    } else {
      parts.push_back(std::get<std::string>(part));
    }
  }
  return structure(s->value + " while applying option " + json_write(parts));
}

ContentConfigError with_file_context(ContentConfigError error, ConfigType type,
                                     const fs::path& path) {
  const auto* s = error.get<ContentConfigError::ConfigStructure>();
  if (!s) return error;
  return structure(fmt::format("{} config {}: {}", config_type_display_name(type),
                               path_display(path), s->value));
}

Result<std::string, std::string> json_to_toml_value(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::boolean: return std::string(value.get<bool>() ? "true" : "false");
    case JsonValue::value_t::number_unsigned:
      if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return fail("TOML integer is too large");
      }
      return json_write(value);
    case JsonValue::value_t::number_integer: return json_write(value);
    case JsonValue::value_t::number_float: {
      std::string text = json_write(value);
      // TOML wants a fraction or an exponent in every float.
      if (text.find_first_of(".eE") == std::string::npos) text += ".0";
      return text;
    }
    case JsonValue::value_t::string: return toml_string(value.get_ref<const std::string&>());
    case JsonValue::value_t::array: {
      std::string out = "[";
      for (size_t i = 0; i < value.size(); ++i) {
        auto item = json_to_toml_value(value[i]);
        if (!item) return item;
        if (i > 0) out += ", ";
        out += *item;
      }
      return out + "]";
    }
    case JsonValue::value_t::object: {
      if (value.empty()) return std::string("{}");
      std::string out = "{ ";
      bool first = true;
      for (const auto& [k, item] : value.items()) {
        auto converted = json_to_toml_value(item);
        if (!converted) return converted;
        if (!first) out += ", ";
        first = false;
        out += toml_key(k) + " = " + *converted;
      }
      return out + " }";
    }
    default: return fail("TOML config values cannot be null");
  }
}

std::optional<PropertiesLine> parse_properties_line(std::string_view line) {
  size_t start = line.size() - trim_leading_white_space(line).size();
  if (start == line.size()) return std::nullopt;
  if (line[start] == '#' || line[start] == '!') return std::nullopt;
  size_t sep = line.find_first_of("=:");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view key = sep > start ? line.substr(start, sep - start) : std::string_view{};
  return PropertiesLine{trim_trailing_white_space(key), line[sep]};
}

Result<std::string, ContentConfigError> edit_config_text(ConfigType type, std::string_view text,
                                                         const std::vector<ConfigOption>& options,
                                                         const fs::path& path) {
  Result<std::string, ContentConfigError> edited = [&] {
    switch (type) {
      case ConfigType::Toml: return edit_toml(text, options);
      case ConfigType::Properties: return edit_properties(text, options);
      case ConfigType::Json: return edit_json(text, options);
      case ConfigType::Yaml: break;
    }
    return edit_yaml(text, options, path);
  }();
  if (!edited) return tl::unexpected(with_file_context(std::move(edited.error()), type, path));
  return edited;
}

Task<Result<void, ContentConfigError>> run_config_task(ConfigTask task) {
  auto text =
      co_await run_blocking([&]() { return read_config_blocking(task.path, task.config_type); });
  if (!text) {
    co_return tl::unexpected(ContentConfigError(ContentConfigError::ReadConfig{text.error()}));
  }
  auto edited = edit_config_text(task.config_type, *text, task.options, task.path);
  if (!edited) co_return tl::unexpected(std::move(edited.error()));
  // The file is replaced whole through a temporary, so that a crash or a
  // full disk cannot leave it cut short. Its directory is not made here.
  bool parent_missing = co_await run_blocking([&]() {
    std::error_code ec;
    fs::path parent = task.path.parent_path();
    return !parent.empty() && !fs::is_directory(parent, ec);
  });
  if (parent_missing) {
    co_return tl::unexpected(ContentConfigError(ContentConfigError::WriteConfig{
        IoError(std::make_error_code(std::errc::no_such_file_or_directory))}));
  }
  // A run killed mid-write left its temporary here, deeper than the
  // start-up sweep looks.
  co_await sweep_stale_siblings(task.path);
  auto written = co_await write_atomic(task.path, std::move(*edited));
  if (!written) {
    co_return tl::unexpected(ContentConfigError(ContentConfigError::WriteConfig{written.error()}));
  }
  co_return Result<void, ContentConfigError>{};
}

}  // namespace korvel
