#include "utils/debug_format.hpp"

#include <fmt/format.h>

namespace korvel {

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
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
    if (c == '\n') out += "    ";
  }
  return out;
}

DebugTuple& DebugTuple::raw(std::string text) {
  fields_.push_back(std::move(text));
  return *this;
}

std::string DebugTuple::finish() const {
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

}  // namespace korvel
