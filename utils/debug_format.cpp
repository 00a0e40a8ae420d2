/*
 * Builds debug text for values and printable text for paths. The tuple and struct builders collect
 * fields that are already formatted, and `finish` joins them on one line or one per line. Nesting
 * works because each pretty level indents the whole text of its fields again.
 */
#include "utils/debug_format.hpp"

#include <fmt/format.h>

namespace korvel {

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  // Unsigned, so bytes from 0x80 up don't compare as below 0x20: UTF-8 sequences pass through
  // unescaped.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string debug_indent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    // Inner levels were indented by their own builder, so a line two levels deep ends up with
    // eight blanks.
    if (c == '\n') out += "    ";
  }
  return out;
}

DebugTuple& DebugTuple::raw(std::string text) {
  fields_.push_back(std::move(text));
  return *this;
}

std::string DebugTuple::finish() const {
  // Without fields the bare name stands, with no parentheses in either form.
  if (fields_.empty()) return name_;
  std::string out = name_;
  if (pretty_) {
    out += "(\n";
    for (const auto& f : fields_) out += "    " + debug_indent(f) + ",\n";
    out += ")";
  } else {
    out += "(";
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (i) out += ", ";
      out += fields_[i];
    }
    out += ")";
  }
  return out;
}

DebugStruct& DebugStruct::raw(std::string_view key, std::string text) {
  fields_.emplace_back(std::string(key), std::move(text));
  return *this;
}

std::string DebugStruct::finish() const {
  if (fields_.empty()) return name_;
  std::string out = name_;
  if (pretty_) {
    out += " {\n";
    for (const auto& [k, v] : fields_) out += "    " + k + ": " + debug_indent(v) + ",\n";
    out += "}";
  } else {
    out += " { ";
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (i) out += ", ";
      out += fields_[i].first + ": " + fields_[i].second;
    }
    out += " }";
  }
  return out;
}

std::string debug_list(const std::vector<std::string>& items, bool pretty) {
  if (items.empty()) return "[]";
  std::string out;
  if (pretty) {
    out = "[\n";
    for (const auto& i : items) out += "    " + debug_indent(i) + ",\n";
    out += "]";
  } else {
    out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) out += ", ";
      out += items[i];
    }
    out += "]";
  }
  return out;
}

std::string path_display(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[i]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte such as 0x82 gets 0 and is invalid.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Checked before the loop below, which relies on it to stay within the text.
    bool ok = len > 0 && i + len <= bytes.size();
    for (size_t k = 1; ok && k < len; ++k) {
      ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    }
    if (ok && len > 1) {
      // Reject overlong forms and surrogates.
      uint32_t cp = c & (0xFF >> (len + 1));
      // C3 A9 starts with 3 from the lead byte, then (3 << 6) | 0x29 gives 0xE9.
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
      // C0 80 decodes to 0, which fits in one byte, so it is refused; ED A0 80 gives the surrogate
      // 0xD800.
      ok = !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) && !(len == 4 && cp < 0x10000) &&
           !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
    }
    if (ok) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Skips just the bad byte, so a valid character after it survives: E2 82 41 yields two
      // replacement characters and then "A".
      ++i;
    }
  }
  return out;
}

}  // namespace korvel
