/*
 * Strips quoted values from reader messages: redact_json_error runs the text through
 * redact_strings, then redact_variant, and keeps the position.
 */
#include "auth/redact.hpp"

#include <string>

namespace korvel {
namespace {

// Replaces every `string "..."` (escapes honoured) with `a string`.
std::string redact_strings(const std::string& text) {
  std::string out;
  size_t pos = 0;
  const std::string marker = "string \"";
  for (;;) {
    size_t at = text.find(marker, pos);
    if (at == std::string::npos) break;
    out.append(text, pos, at - pos);
    // A backslash skips two characters, so an escaped quote does not end the value: string "a\"b"
    // becomes a string.
    size_t i = at + marker.size();
    while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    out += "a string";
    // With no closing quote, the rest of the text is dropped with the value.
    pos = i < text.size() ? i + 1 : text.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::string redact_variant(const std::string& text) {
  const std::string marker = "unknown variant `";
  size_t at = text.find(marker);
  if (at == std::string::npos) return text;
  size_t end = text.find('`', at + marker.size());
  if (end == std::string::npos) return text;
  // The space, the backticks and the name between them go.
  return text.substr(0, at) + "unknown variant" + text.substr(end + 1);
}

}  // namespace

JsonError redact_json_error(const JsonError& error) {
  std::string message = redact_variant(redact_strings(error.message()));
  if (error.line() && error.column()) return JsonError(message, *error.line(), *error.column());
  return JsonError(message);
}

}  // namespace korvel
