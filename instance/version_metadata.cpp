#include "instance/version_metadata.hpp"

#include <unordered_map>

#include "instance/overrides.hpp"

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

namespace {

// The key (the name without its version piece) and the version of a library.
bool library_key(std::string_view name, std::string& key, std::string& version) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t pos = name.find(':', start);
    pieces.push_back(name.substr(start, pos == std::string_view::npos ? pos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  if (pieces.size() != 4) pieces.emplace_back();
  if (pieces.size() < 3) return false;
  version.assign(pieces[2]);
  key.clear();
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i == 2) continue;
    if (i > 0) key += ':';
    key += pieces[i];
  }
  return true;
}

}  // namespace

std::vector<Library> applicable_libraries(const std::vector<VersionMetadata>& versions,
                                          bool overrides_applied, const GamePlatform& platform) {
  std::vector<Library> result;
  std::unordered_map<std::string, std::string> seen;
  std::string key;
  std::string version;
  for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
    std::vector<Library> candidates =
        overrides_applied ? it->libraries : apply_library_overrides(it->libraries, it->id);
    for (auto& candidate : candidates) {
      if (candidate.rules && !rules_allow_platform(*candidate.rules, platform)) continue;
      // A name without any ":" has no version to compare; it is kept.
      if (library_key(candidate.name, key, version)) {
        auto [entry, inserted] = seen.try_emplace(key, version);
        if (!inserted && entry->second != version) continue;
      }
      result.push_back(std::move(candidate));
    }
  }
  return result;
}

}  // namespace korvel
