#include "instance/instance_metadata.hpp"

#include "utils/json.hpp"
#include "utils/json_file.hpp"
#include "utils/json_url.hpp"
#include "utils/paths.hpp"

template <>
struct korvel::json::Record<korvel::InstanceMetadata> {
  using M = InstanceMetadata;
  static constexpr std::string_view name = "InstanceMetadata";
  static constexpr auto fields =
      std::tuple{json::defaulted("id", &M::id),
                 json::optional("display_name", &M::display_name),
                 json::optional("auth_backend", &M::auth_backend),
                 json::defaulted("content_rules", &M::content_rules),
                 json::defaulted("mod_entries", &M::mod_entries),
                 json::required("mod_sync", &M::mod_sync),
                 json::required("resource_sync", &M::resource_sync),
                 json::defaulted("resources_url_base", &M::resources_url_base)
                     .with<json::UrlMessageOnlyCodec>()
                     .default_from(&resources_base_url),
                 json::defaulted("extra_forge_libs", &M::extra_forge_libs),
                 json::defaulted("authlib_injector", &M::authlib_injector)
                     .default_from(&default_authlib_injector),
                 json::defaulted("java_runtimes", &M::java_runtimes),
                 json::optional("default_xmx", &M::default_xmx),
                 json::defaulted("versions", &M::versions),
                 json::required("overrides_applied", &M::overrides_applied)};
};

KORVEL_JSON_DEFINE_CODEC(korvel::InstanceMetadata, json::RecordCodec<korvel::InstanceMetadata>)

namespace korvel {

InstanceMetadata::InstanceMetadata() = default;
InstanceMetadata::InstanceMetadata(const InstanceMetadata&) = default;
InstanceMetadata::InstanceMetadata(InstanceMetadata&&) noexcept = default;
InstanceMetadata& InstanceMetadata::operator=(const InstanceMetadata&) = default;
InstanceMetadata& InstanceMetadata::operator=(InstanceMetadata&&) noexcept = default;
InstanceMetadata::~InstanceMetadata() = default;
bool InstanceMetadata::operator==(const InstanceMetadata&) const = default;

Result<InstanceMetadata, JsonError> parse_instance_metadata_json(std::string_view bytes) {
  return json_read<InstanceMetadata>(bytes);
}

Result<std::string, JsonError> ser_instance_metadata(const InstanceMetadata& metadata) {
  return json_write(metadata);
}

Task<Result<InstanceMetadata, InstanceMetadataError>> read_instance_metadata(
    std::filesystem::path instance_dir) {
  auto read = co_await read_json<InstanceMetadata>(instance_meta_path(instance_dir));
  if (!read) co_return Err(InstanceMetadataError(std::move(read.error())));
  co_return std::move(*read);
}

namespace {
// Takes the record by value: the task runs when awaited, and the caller's
// borrowed record need not live that long.
Task<Result<void, InstanceMetadataError>> write_owned(std::filesystem::path path,
                                                      InstanceMetadata metadata) {
  // Installs and launches store the record again, mostly unchanged: the
  // same bytes would wait for their flush to disk before every launch.
  auto written = co_await write_json_if_changed(std::move(path), metadata);
  if (!written) co_return Err(InstanceMetadataError(std::move(written.error())));
  co_return Result<void, InstanceMetadataError>{};
}
}  // namespace

Task<Result<void, InstanceMetadataError>> write_instance_metadata(
    std::filesystem::path instance_dir, const InstanceMetadata& metadata) {
  return write_owned(instance_meta_path(instance_dir), metadata);
}

}  // namespace korvel
