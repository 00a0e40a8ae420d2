#include "instance/instance_libraries.hpp"

#include "instance/library_paths.hpp"

namespace korvel {

std::vector<Library> applicable_libraries(const InstanceMetadata& metadata,
                                          const GamePlatform& platform) {
  return applicable_libraries(metadata.versions, metadata.overrides_applied, platform);
}

Result<Arguments, InstanceMetadataError> merge_version_arguments(
    const std::vector<VersionMetadata>& versions) {
  if (versions.empty()) {
    return Err(InstanceMetadataError(InstanceMetadataError::MissingVersionMetadata{}));
  }
  auto first = version_arguments(versions.front());
  if (!first) return Err(InstanceMetadataError(std::move(first.error())));
  Arguments merged = std::move(*first);
  for (size_t i = 1; i < versions.size(); ++i) {
    const auto& version = versions[i];
    if (version.arguments) {
      merged.game.insert(merged.game.end(), version.arguments->game.begin(),
                         version.arguments->game.end());
      merged.jvm.insert(merged.jvm.end(), version.arguments->jvm.begin(),
                        version.arguments->jvm.end());
    } else if (version.minecraft_arguments) {
      merged = std::move(*version_arguments(version));
    }
  }
  return merged;
}

Result<std::optional<std::filesystem::path>, InstanceMetadataError> library_classpath_entry(
    const Library& library, const std::filesystem::path& base,
    const std::optional<std::string>& authlib_url) {
  using Out = std::optional<std::filesystem::path>;
  if (!authlib_url) return Out();
  if (library.downloads && !library.downloads->artifact) return Out();
  auto path = library_file_path(library.name, base);
  if (!path) return Err(InstanceMetadataError(std::move(path.error())));
  return Out(std::move(*path));
}

}  // namespace korvel
