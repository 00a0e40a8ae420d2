// Fuzzes every read of TOML text: the document reader, the mod id rule on a
// mods.toml, and the config editor, which must refuse what does not read and
// leave a document that reads back with the edited value in place, the same
// bytes when the edit is applied again.
//
// The first two bytes of an input pick the edit (its kind, its value and
// which key of the document it starts from); the rest is the document.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "backend/install/config_edit.hpp"
#include "utils/json_value.hpp"
#include "utils/mod_id.hpp"
#include "utils/toml.hpp"
#include "utils/utf8.hpp"

namespace korvel {
namespace {

using Key = std::vector<KeyPart>;

[[noreturn]] void finding(const char* what, std::string_view detail) {
  std::fprintf(stderr, "finding: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Key paths to every table, value and array in the document, in order.
void collect_keys(const toml::node& node, Key& path, std::vector<Key>& out) {
  if (const auto* table = node.as_table()) {
    for (auto&& [k, v] : *table) {
      path.emplace_back(std::string(k.str()));
      out.push_back(path);
      collect_keys(v, path, out);
      path.pop_back();
    }
  } else if (const auto* array = node.as_array()) {
    for (size_t i = 0; i < array->size(); ++i) {
      path.emplace_back(uint64_t{i});
      out.push_back(path);
      collect_keys((*array)[i], path, out);
      path.pop_back();
    }
  }
}

// The edit the byte picks: a key of the document, a new key below one, the
// next element of an array, or a new key at the root.
Key pick_key(uint8_t pick, uint8_t which, const toml::table& doc) {
  std::vector<Key> keys;
  Key path;
  collect_keys(doc, path, keys);
  if (keys.empty() || (pick & 3) == 0) return Key{std::string("fuzz_new")};
  Key key = keys[which % keys.size()];
  const toml::node* at = doc.at_path(toml::path{}).node();
  for (const auto& part : key) {
    if (const auto* index = std::get_if<uint64_t>(&part)) {
      at = at->as_array()->get(static_cast<size_t>(*index));
    } else {
      at = at->as_table()->get(std::get<std::string>(part));
    }
  }
  if ((pick & 3) == 2 && at->is_table()) key.emplace_back(std::string("fuzz_new"));
  if ((pick & 3) == 3 && at->is_array()) key.emplace_back(uint64_t{at->as_array()->size()});
  return key;
}

const toml::node* find(const toml::table& doc, const Key& key) {
  const toml::node* at = &doc;
  for (const auto& part : key) {
    if (at == nullptr) return nullptr;
    if (const auto* index = std::get_if<uint64_t>(&part)) {
      const auto* array = at->as_array();
      at = array ? array->get(static_cast<size_t>(*index)) : nullptr;
    } else {
      const auto* table = at->as_table();
      at = table ? table->get(std::get<std::string>(part)) : nullptr;
    }
  }
  return at;
}

// A value of each kind, and whether a node holds it.
JsonValue pick_value(uint8_t pick) {
  switch ((pick >> 2) & 3) {
    case 0: return JsonValue(7);
    case 1: return JsonValue("q\"\\\n\xC3\xA9");
    case 2: return JsonValue::array({7, JsonValue::array()});
    default: return JsonValue::object({{"k", 7}, {"a b", JsonValue::object()}});
  }
}

bool holds(const toml::node* node, uint8_t pick) {
  if (node == nullptr) return false;
  switch ((pick >> 2) & 3) {
    case 0: return node->value<int64_t>() == 7;
    case 1: return node->value<std::string>() == "q\"\\\n\xC3\xA9";
    case 2: {
      const auto* array = node->as_array();
      return array && array->size() == 2 && (*array)[0].value<int64_t>() == 7 &&
             (*array)[1].is_array();
    }
    default: {
      const auto* table = node->as_table();
      return table && table->size() == 2 && (*table)["k"].value<int64_t>() == 7 &&
             (*table)["a b"].is_table();
    }
  }
}

void run(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const uint8_t pick = data[0];
  const uint8_t which = data[1];
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  auto doc = parse_toml_document(text);
  auto mod_id = parse_toml_mod_id(text);
  if (static_cast<bool>(doc) != static_cast<bool>(mod_id)) finding("readers disagree", text);
  // The editor reads only files that are UTF-8.
  if (!is_valid_utf8(text)) return;

  const Key key = doc ? pick_key(pick, which, *doc) : Key{std::string("fuzz_new")};
  const std::vector<ConfigOption> options{ConfigOption{key, pick_value(pick)}};
  auto edited = edit_config_text(ConfigType::Toml, text, options, "fuzz.toml");
  if (!doc) {
    if (edited) finding("an unreadable document was edited", text);
    if (!edited.error().get<ContentConfigError::ParseTomlConfig>()) {
      finding("an unreadable document gave no parse error", edited.error().display());
    }
    return;
  }
  if (!edited) {
    const auto* structure = edited.error().get<ContentConfigError::ConfigStructure>();
    if (!structure) finding("an edit failed other than by the document's shape", text);
    if (structure->value.find("does not read back") != std::string::npos) {
      finding("the edit broke the document", structure->value);
    }
    return;
  }
  auto reread = parse_toml_document(*edited);
  if (!reread) finding("the edited document does not read", *edited);
  if (!holds(find(*reread, key), pick)) finding("the value is not in place", *edited);
  auto again = edit_config_text(ConfigType::Toml, *edited, options, "fuzz.toml");
  if (!again || *again != *edited) finding("a second edit changed the document", *edited);
}

}  // namespace
}  // namespace korvel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvel::run(data, size);
  return 0;
}
