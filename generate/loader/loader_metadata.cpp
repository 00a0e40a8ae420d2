/*
 * Response bodies become typed records along two paths. The JSON documents are read by the shared
 * codec, driven by the field tables below. The XML document is first cut just past its root
 * element, then parsed by pugixml, and a small reader walks from the root through `versioning` and
 * `versions` to the version texts. Each stage returns at its first fault, and XML faults are
 * placed by offset into the same cut text that was parsed.
 */
#include "generate/loader/loader_metadata.hpp"

#include <fmt/format.h>

#include <pugixml.hpp>

#include "utils/json.hpp"

// The struct name appears in shape errors such as "expected struct FabricVersionLoader", and the
// order of the fields is also the order of the positional array form.
template <>
struct korvel::json::Record<korvel::FabricVersionLoader> {
  static constexpr std::string_view name = "FabricVersionLoader";
  static constexpr auto fields =
      std::tuple{json::required("version", &FabricVersionLoader::version)};
};

template <>
struct korvel::json::Record<korvel::FabricVersionMeta> {
  static constexpr std::string_view name = "FabricVersionMeta";
  static constexpr auto fields = std::tuple{json::required("loader", &FabricVersionMeta::loader)};
};

template <>
struct korvel::json::Record<korvel::ForgePromotions> {
  static constexpr std::string_view name = "ForgePromotions";
  static constexpr auto fields = std::tuple{json::required("promos", &ForgePromotions::promos)};
};

// The codecs use the Record specialisations, so these lines have to follow them.
KORVEL_JSON_DEFINE_CODEC(korvel::FabricVersionLoader,
                         json::RecordCodec<korvel::FabricVersionLoader>)
KORVEL_JSON_DEFINE_CODEC(korvel::FabricVersionMeta, json::RecordCodec<korvel::FabricVersionMeta>)
KORVEL_JSON_DEFINE_CODEC(korvel::ForgePromotions, json::RecordCodec<korvel::ForgePromotions>)

namespace korvel {

Result<std::vector<FabricVersionMeta>, JsonError> parse_fabric_loader_versions(
    std::string_view bytes) {
  return json_read<std::vector<FabricVersionMeta>>(bytes);
}

Result<ForgeMavenMetadata, JsonError> parse_forge_maven_metadata(std::string_view bytes) {
  return json_read<ForgeMavenMetadata>(bytes);
}

Result<ForgePromotions, JsonError> parse_forge_promotions(std::string_view bytes) {
  return json_read<ForgePromotions>(bytes);
}

namespace {

// Where the first element of the document ends (just past its closing
// '>'), so that whatever follows it is never read; npos when the text ends
// first (the parser then reports what is missing).
size_t root_element_end(std::string_view text) {
  size_t i = 0;
  // Counts open elements. In `<m><a/></m><junk` it is 1 after `<m>`, stays 1 over `<a/>`, and
  // falls to 0 at `</m>`, so the result is 11 and the junk is left out.
  int depth = 0;
  const size_t n = text.size();
  auto skip_past = [&](std::string_view end) -> bool {
    size_t at = text.find(end, i);
    if (at == text.npos) return false;
    i = at + end.size();
    return true;
  };
  while (i < n) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      if (!skip_past("-->")) return text.npos;
    } else if (rest.starts_with("<![CDATA[")) {
      // CDATA has to be tested before the general `<!` case, which shares its prefix; markup
      // inside it must not change the depth.
      if (!skip_past("]]>")) return text.npos;
    } else if (rest.starts_with("<?")) {
      if (!skip_past("?>")) return text.npos;
    } else if (rest.starts_with("<!")) {
      // A document type declaration, possibly with an internal subset.
      int brackets = 0;
      // Holds the quote character that is open, or 0. A '>' or bracket inside a quoted identifier
      // or entity value then does not count.
      char quote = 0;
      for (++i; i < n; ++i) {
        char c = text[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          ++brackets;
        } else if (c == ']') {
          --brackets;
        } else if (c == '>' && brackets <= 0) {
          break;
        }
      }
      if (i >= n) return text.npos;
      ++i;
    } else {
      const bool closing = rest.starts_with("</");
      char quote = 0;
      size_t close = text.npos;
      // A '>' inside a quoted attribute value does not end the tag, as in `<a b="x>y">`.
      for (size_t j = i + 1; j < n; ++j) {
        char c = text[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          close = j;
          break;
        }
      }
      if (close == text.npos) return text.npos;
      const bool self_closing = !closing && text[close - 1] == '/';
      i = close + 1;
      if (closing) {
        // A closing tag with nothing open also stops here, which leaves the mismatch for the
        // parser to report.
        if (--depth <= 0) return i;
      } else if (self_closing) {
        // A self-closed element at depth 0 is the whole root, as in `<metadata/>`; deeper ones
        // leave the depth alone.
        if (depth == 0) return i;
      } else {
        ++depth;
      }
    }
  }
  return text.npos;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_xml_space(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}

// Looks up fields in a parsed tree and builds positioned errors. It keeps only a view, so the text
// must outlive the reader and be the same bytes pugixml parsed, or the offsets would give wrong
// lines and columns.
class XmlRecordReader {
 public:
  explicit XmlRecordReader(std::string_view text) : text_(text) {}

  XmlError at(const pugi::xml_node& node, std::string message) const {
    // The node's offset is that of its name; the element starts at its '<'.
    std::ptrdiff_t offset = node.offset_debug();
    if (offset > 0 && node.type() == pugi::node_element) --offset;
    return XmlError::at_offset(std::move(message), offset, text_);
  }
  XmlError duplicate(const pugi::xml_node& node, std::string_view field) const {
    return at(node, fmt::format("Custom: duplicate field `{}`", field));
  }
  XmlError missing(const pugi::xml_node& record, std::string_view field) const {
    return at(record, fmt::format("Custom: missing field `{}`", field));
  }

  // The one child element named `field` (prefixed names never match, as a
  // prefix and its ':' are part of the name compared).
  Result<pugi::xml_node, XmlError> field(const pugi::xml_node& record,
                                         std::string_view field) const {
    pugi::xml_node found;
    for (pugi::xml_node child = record.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element || field != child.name()) continue;
      if (found) return Err(duplicate(child, field));
      // The loop goes on after the first match, because only a full pass can show a duplicate.
      found = child;
    }
    if (!found) return Err(missing(record, field));
    return found;
  }

  // Trimmed text pieces and CDATA, joined; an element inside is a fault.
  Result<std::string, XmlError> text_of(const pugi::xml_node& element) const {
    // For ` a <![CDATA[ b ]]><!-- x -->c` the pieces are "a", " b " and "c", giving "a b c". An
    // element without content gives an empty string, not an error.
    std::string out;
    bool seen_text = false;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
      switch (child.type()) {
        case pugi::node_pcdata: {
          auto piece = trim_xml_space(child.value());
          if (!piece.empty()) {
            out += piece;
            seen_text = true;
          }
          break;
        }
        case pugi::node_cdata:
          out += child.value();
          seen_text = true;
          break;
        case pugi::node_element:
          // The wording depends on what was already read: `<b/>` straight after the start tag was
          // met where text was due, and after text or CDATA where the end tag was due.
          return Err(at(child, fmt::format("Expected {} but got start of element <{}>",
                                           seen_text ? "end of element" : "text", child.name())));
        default: break;
      }
    }
    return out;
  }

  // One run of consecutive `version` elements; a `version` after the run
  // was interrupted is a second occurrence of the field.
  Result<NeoforgeVersions, XmlError> versions(const pugi::xml_node& record) const {
    NeoforgeVersions out;
    enum class Run { Before, In, After } run = Run::Before;
    for (pugi::xml_node child = record.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      if (std::string_view("version") != child.name()) {
        if (run == Run::In) run = Run::After;
        continue;
      }
      if (run == Run::After) return Err(duplicate(child, "version"));
      run = Run::In;
      auto text = text_of(child);
      if (!text) return Err(std::move(text.error()));
      out.version.push_back(std::move(*text));
    }
    // An empty `<version/>` still adds an entry, so an empty list means there was no such element.
    if (out.version.empty()) return Err(missing(record, "version"));
    return out;
  }

 private:
  std::string_view text_;
};

}  // namespace

Result<NeoforgeMavenMetadata, XmlError> parse_neoforge_maven_metadata(std::string_view text) {
  size_t end = root_element_end(text);
  std::string_view document = end == text.npos ? text : text.substr(0, end);
  pugi::xml_document doc;
  // Comments, processing instructions and the declaration are skipped,
  // blank-only text is dropped and CDATA is kept as its own text.
  auto parsed =
      doc.load_buffer(document.data(), document.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) return Err(XmlError::from_parse_result(parsed, document));

  XmlRecordReader reader(document);
  // A successful parse has a root element, and its name is not checked; only direct children are
  // searched from here.
  pugi::xml_node root = doc.document_element();
  auto versioning = reader.field(root, "versioning");
  if (!versioning) return Err(std::move(versioning.error()));
  auto versions = reader.field(*versioning, "versions");
  if (!versions) return Err(std::move(versions.error()));
  auto list = reader.versions(*versions);
  if (!list) return Err(std::move(list.error()));
  return NeoforgeMavenMetadata{NeoforgeVersioning{std::move(*list)}};
}

}  // namespace korvel
