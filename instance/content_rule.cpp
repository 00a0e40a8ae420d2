#include "instance/content_rule.hpp"

namespace korvel {

std::string_view apply_on_tag(ApplyOn value) { return json::Codec<ApplyOn>::tag_of(value); }

std::string_view config_type_tag(ConfigType value) {
  return json::Codec<ConfigType>::tag_of(value);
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
      if (n.kind != json::Number::Kind::Unsigned) return r.fail("not an index");
      out.emplace_back(n.u);
    }
  }
  return !r.failed();
}

}  // namespace

bool de_config_option_key(json::Reader& r, std::vector<KeyPart>& out) {
  // Forms are tried in order on the same value: the list, then one text.
  auto start = r.mark();
  if (!r.skip_value()) return false;
  auto end = r.mark();
  r.reset(start);
  if (r.peek() == '[') {
    if (read_key_list(r, out) && r.offset() == end.pos) return true;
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
  r.reset(end);
  return r.fail("data did not match any variant of untagged enum VecOrSingle");
}

void ser_config_option_key(json::Writer& w, const std::vector<KeyPart>& key) {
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
