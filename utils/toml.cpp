#include "utils/toml.hpp"

#include <utility>

namespace korvel {

namespace toml_detail {

void check_failed(const char* /*what*/) {
  // What failed inside the parser says nothing to whoever wrote the file.
  throw toml::parse_error("malformed TOML", toml::source_position{});
}

}  // namespace toml_detail

Result<toml::table, TomlError> parse_toml_document(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return Err(TomlError::from_parse_error(e));
  }
}

}  // namespace korvel
