#include "instance/version_metadata.hpp"

namespace korvel {

Result<VersionMetadata, JsonError> parse_version_metadata_json(std::string_view bytes) {
  return json_read<VersionMetadata>(bytes);
}

bool de_version_metadata(json::Reader& r, VersionMetadata& out) {
  return json::Codec<VersionMetadata>::read(r, out);
}

void ser_version_metadata(std::string& out, const VersionMetadata& version) {
  json_write_to(out, version);
}

}  // namespace korvel
